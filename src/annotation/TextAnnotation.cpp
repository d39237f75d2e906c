/*
 * Keeps the font settings of text box and typewriter annotations in step with the rich text stored
 * in the PDF annotation. readFont copies the stored attributes into member fields, and each font
 * setter changes one field and calls updateRichText, which writes all of them back. Both
 * directions go through loadRichText, which opens the layout and prepares a body with one
 * paragraph and one span. Because a setter writes every font field and not only its own, the
 * fields should be loaded before one is changed. The subclasses fix the annotation type and its
 * appearance, and the text box can also save its look as a default style and apply it again.
 */
#include "annotation/TextAnnotation.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/TextAppearance.h"
#include "annotation/VariableTextObjects.h"
#include "document/PdfConversions.h"

using namespace nsKestrum;
using namespace nsPdfProtocol;

const QString BaseTextAnnotation::DefaultFontFamily = QStringLiteral("Microsoft Sans Serif");

BaseTextAnnotation::BaseTextAnnotation(const PageAnnotation::Ptr& pageAnnotation) : Annotation(pageAnnotation) {}

BaseTextAnnotation::~BaseTextAnnotation() = default;

std::shared_ptr<BaseTextAnnotation> BaseTextAnnotation::create(const PageAnnotation::Ptr& pageAnnotation)
{
    return std::make_shared<BaseTextAnnotation>(pageAnnotation);
}

// A base object can stand for either type, so m_type decides which wrapper is made. Each call
// makes a new one, and the result is null for another type or when the annotation has no matching
// appearance. shared_from_this needs the object to be owned by a shared_ptr already, as create
// arranges, so this must not be called from a constructor.
std::shared_ptr<IAnnotationAppearance> BaseTextAnnotation::appearance()
{
    if (m_type == AnnotationType::TypeWriter) {
        const auto ap = typedAP<IPDFAPWriter>();
        return ap ? std::make_shared<TypeWriterAppearance>(shared_from_this(), ap) : nullptr;
    }
    if (m_type == AnnotationType::TextBox) {
        const auto ap = typedAP<IPDFAPFreeText>();
        return ap ? std::make_shared<TextBoxAppearance>(shared_from_this(), ap) : nullptr;
    }
    return nullptr;
}

// The two numberings pair up as 1 and 0, 2 and 2, 3 and 1, 4 and 3, with our value first.
// fromVariableTextAlignment is the exact inverse for these four, so a value survives being written
// and read back. Other values fall to the first pair. Change both switches together.
int BaseTextAnnotation::toVariableTextAlignment(int alignment)
{
    switch (alignment) {
    case 2:
        return 2;
    case 3:
        return 1;
    case 4:
        return 3;
    default:
        return 0;
    }
}

int BaseTextAnnotation::fromVariableTextAlignment(int alignment)
{
    switch (alignment) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 3:
        return 4;
    default:
        return 1;
    }
}

// Fills objects owned by the caller: attribute receives the layout's default attribute, and body
// is given a single paragraph holding span. The attribute is not attached to the span here;
// updateRichText does that once it has set the values. When no layout can be made the result is
// null and the three objects are left as they came.
PdfAutoPtr<IPDFTextLayout> BaseTextAnnotation::loadRichText(CPdfVariableTextBody_Realize* body,
                                                            CPdfVariableTextSpan_Realize* span,
                                                            CPdfVariableTextAttribute_Realize* attribute) const
{
    const PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    PdfAutoPtr<IPDFTextLayout> layout(factory ? factory->CreateTextLayout() : nullptr);
    if (!layout)
        return layout;
    layout->ReadFromAnnot(pdfAnnot().get());
    const PdfAutoPtr<IPDFVariableTextBody> engineBody(layout->GetBody());
    const PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextParagraph*>> paragraphs(
        engineBody ? engineBody->GetParagraphs() : nullptr);
    // Copies the default attribute of the layout, not that of a particular span, which is why
    // updateRichText has to store its values as the default too.
    const auto copyDefault = [&] {
        attribute->copyFrom(PdfAutoPtr<IPDFVariableTextAttribute>(layout->GetDefaultAttribute()).get());
    };
    if (paragraphs && paragraphs->GetCount() > 0) {
        bool copied = false;
        PdfAutoPtr<IPDFIterator<IPDFVariableTextParagraph*>> p(paragraphs->Begin());
        // Looks only for the first paragraph that has a span. If there are paragraphs but none has
        // a span, the attribute keeps the values it came with.
        while (!copied && p && p->MoveNext()) {
            const PdfAutoPtr<IPDFVariableTextParagraph> paragraph(p->Current());
            const PdfAutoPtr<IPDFReadOnlyCollection<IPDFVariableTextSpan*>> spans(
                paragraph ? paragraph->GetSpans() : nullptr);
            PdfAutoPtr<IPDFIterator<IPDFVariableTextSpan*>> s(spans ? spans->Begin() : nullptr);
            if (s && s->MoveNext()) {
                copyDefault();
                copied = true;
            }
        }
    } else {
        copyDefault();
    }
    auto* paragraph = new CPdfVariableTextParagraph_Realize;
    // The caller's pointer and the one made below each release the span, so it needs a second
    // reference. The new paragraph needs none, because its first reference passes straight to its
    // pointer.
    span->AddRef();
    paragraph->setSpans({PdfAutoPtr<IPDFVariableTextSpan>(span)});
    body->setParagraphs({PdfAutoPtr<IPDFVariableTextParagraph>(paragraph)});
    return layout;
}

void BaseTextAnnotation::loadFont()
{
    readFont();
}

// Only reads: the body and span are there because loadRichText needs them, and the layout is
// dropped without being written back.
void BaseTextAnnotation::readFont()
{
    const PdfAutoPtr<CPdfVariableTextBody_Realize> body(new CPdfVariableTextBody_Realize);
    const PdfAutoPtr<CPdfVariableTextSpan_Realize> span(new CPdfVariableTextSpan_Realize);
    const PdfAutoPtr<CPdfVariableTextAttribute_Realize> attribute(new CPdfVariableTextAttribute_Realize);
    loadRichText(body.get(), span.get(), attribute.get());
    const QString family = toQString(attribute->fontName);
    // An empty font name means no usable attribute was found. All five fields then take defaults
    // together, so that none is left over from an earlier load.
    if (!family.isEmpty()) {
        m_fontFamily = family;
        m_fontSize = attribute->fontSize;
        m_alignment = fromVariableTextAlignment(attribute->alignment);
        m_fontColor = attribute->color;
        // Bit 1 stands for bold and bit 2 for italic, so 3 means both.
        m_boldItalic = (attribute->bold ? 1 : 0) | (attribute->italic ? 2 : 0);
    } else {
        m_fontFamily = DefaultFontFamily;
        m_alignment = 1;
        m_fontSize = DefaultFontSize;
        m_fontColor = toPdfColor(QColor(Qt::black));
        m_boldItalic = IPDFChar::Regular;
    }
}

void BaseTextAnnotation::setFontFamily(const QString& family)
{
    m_fontFamily = family;
    updateRichText();
}

void BaseTextAnnotation::setFontColor(const PdfAutoPtr<IPDFColor>& color)
{
    m_fontColor = color;
    updateRichText();
}

void BaseTextAnnotation::setFontSize(float size)
{
    m_fontSize = size;
    updateRichText();
}

void BaseTextAnnotation::setBoldItalic(int kind)
{
    m_boldItalic = kind;
    updateRichText();
}

// Reads the layout afresh before writing, so attribute values that have no field here are carried
// over from the annotation. The body is replaced by one span with the whole of contents(), so text
// that had several formats ends up with one, and contents() must be current when this runs.
// Without a layout nothing is written.
void BaseTextAnnotation::updateRichText()
{
    const PdfAutoPtr<CPdfVariableTextBody_Realize> body(new CPdfVariableTextBody_Realize);
    const PdfAutoPtr<CPdfVariableTextSpan_Realize> span(new CPdfVariableTextSpan_Realize);
    const PdfAutoPtr<CPdfVariableTextAttribute_Realize> attribute(new CPdfVariableTextAttribute_Realize);
    const PdfAutoPtr<IPDFTextLayout> layout = loadRichText(body.get(), span.get(), attribute.get());
    if (!layout)
        return;
    attribute->fontName = toPdfWideString(m_fontFamily);
    attribute->fontSize = m_fontSize;
    attribute->alignment = toVariableTextAlignment(m_alignment);
    attribute->color = m_fontColor;
    attribute->bold = isBoldKind(m_boldItalic);
    attribute->italic = isItalicKind(m_boldItalic);
    attribute->extraOptions = 0;
    span->attribute = attribute;
    span->text = toPdfWideString(contents());
    // The default attribute is what loadRichText reads back. If only the body were set, the next
    // readFont would return the old font.
    layout->SetDefaultAttribute(attribute.get());
    layout->SetBody(body.get());
    // Until this call the changes exist only in the layout object.
    layout->WriteToAnnot(pdfAnnot().get());
}

// ---- text box

TextBoxAnnotation::TextBoxAnnotation(const PageAnnotation::Ptr& pageAnnotation) : BaseTextAnnotation(pageAnnotation)
{
    setAnnotationType(AnnotationType::TextBox);
}

std::shared_ptr<IAnnotationAppearance> TextBoxAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPFreeText>();
    return ap ? std::make_shared<TextBoxAppearance>(shared_from_this(), ap) : nullptr;
}

// Reads the font from the annotation first, so the saved style reflects the document and not
// fields that may be out of date. Without an appearance nothing is saved. The key names for fill,
// opacity and border effect are repeated in loadDefault and must stay the same in both.
void TextBoxAnnotation::saveAsDefault()
{
    loadFont();
    const auto base = appearance();
    if (!base)
        return;
    const auto box = base->asTextBoxAppearance();
    const auto border = box->border();
    QJsonObject style{{QStringLiteral("FillColor"), AnnotationStyles::colorValue(box->fillColor())},
                      {QStringLiteral("Opacity"), double(box->opacity())}};
    AnnotationStyles::writeBorderEffect(style, *border, QStringLiteral("EffectKind"), QStringLiteral("CloudIntent"));
    AnnotationStyles::writeBorder(style, *border);
    style.insert(QStringLiteral("FontColor"), AnnotationStyles::colorValue(toQColor(fontColor())));
    style.insert(QStringLiteral("FontFamily"), fontFamily());
    style.insert(QStringLiteral("FontSize"), double(fontSize()));
    style.insert(QStringLiteral("FontItalic"), isItalicKind(boldItalic()));
    style.insert(QStringLiteral("FontBold"), isBoldKind(boldItalic()));
    saveStyle(style);
}

// Applies the saved fill, opacity and border through the appearance object, and does nothing when
// there is none.
void TextBoxAnnotation::loadDefault()
{
    const QJsonObject style = loadStyle();
    const auto base = appearance();
    if (!base)
        return;
    const auto box = base->asTextBoxAppearance();
    box->setFillColor(AnnotationStyles::color(style, QStringLiteral("FillColor"), 0));
    box->setOpacity(static_cast<float>(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0)));
    const auto border = box->border();
    AnnotationStyles::readBorderEffect(style, *border, QStringLiteral("EffectKind"), 1, QStringLiteral("CloudIntent"),
                                       1);
    AnnotationStyles::readBorder(style, *border, 0xFFFF0000, false);
}

// ---- typewriter

TypeWriterAnnotation::TypeWriterAnnotation(const PageAnnotation::Ptr& pageAnnotation)
    : BaseTextAnnotation(pageAnnotation)
{
    setAnnotationType(AnnotationType::TypeWriter);
}

// Needs no check of m_type, unlike the base version, since the constructor fixed the type.
std::shared_ptr<IAnnotationAppearance> TypeWriterAnnotation::appearance()
{
    const auto ap = typedAP<IPDFAPWriter>();
    return ap ? std::make_shared<TypeWriterAppearance>(shared_from_this(), ap) : nullptr;
}
