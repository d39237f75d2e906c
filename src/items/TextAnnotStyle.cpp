/*
 * Turns an annotation type's stored JSON style into a font and colour, and gives these to a Qt
 * item or an annotation. load puts defaults in place of absent values, so its results can be used
 * directly.
 */
#include "items/TextAnnotStyle.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/TextAnnotation.h"
#include "document/PdfConversions.h"

TextAnnotStyle TextAnnotStyle::load(int type)
{
    const QJsonObject stored = AnnotationStyles::load(type);
    TextAnnotStyle style;
    style.family = stored.value(QStringLiteral("FontFamily")).toString();
    // A missing value and one that is not a string both read as empty.
    if (style.family.isEmpty())
        style.family = BaseTextAnnotation::DefaultFontFamily;
    style.pixelSize = AnnotationStyles::integer(stored, QStringLiteral("FontSize"), 26);
    style.italic = stored.value(QStringLiteral("FontItalic")).toBool(false);
    style.bold = stored.value(QStringLiteral("FontBold")).toBool(false);
    style.color = AnnotationStyles::color(stored, QStringLiteral("FontColor"), 0xFF000000);
    return style;
}

QFont TextAnnotStyle::font() const
{
    QFont font(family);
    // QFont accepts only sizes above 0; otherwise its default stays.
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setItalic(italic);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

void TextAnnotStyle::applyTo(BaseTextAnnotation& annotation) const
{
    annotation.setFontFamily(family);
    if (pixelSize > 0)
        annotation.setFontSize(static_cast<float>(pixelSize));
    // Bit 1 is bold and bit 2 italic, so both give 3.
    annotation.setBoldItalic((bold ? 1 : 0) | (italic ? 2 : 0));
    annotation.setFontColor(toPdfColor(color));
}
