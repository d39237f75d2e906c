/*
 * Reads and writes an annotation's border through the engine's border, style and effect objects,
 * converting colours and dash collections to and from Qt types. AnnotationBorder fetches the style
 * or effect anew for each call that needs it and, after a change, stores it back into the border;
 * AnnotationBorderStyle holds one style object and changes only that. Both normalize style kinds
 * on reading and on writing. Over a null object the getters answer defaults and the setters do
 * nothing.
 */
#include "annotation/AnnotationBorder.h"

#include "document/PdfConversions.h"

using namespace nsKestrum;

QVector<int> toQIntVector(const PdfAutoPtr<IPDFIntCollection>& values)
{
    QVector<int> result;
    if (!values)
        return result;
    // The iterator starts before the first value, so MoveNext comes before the first Current. A
    // null iterator gives an empty vector.
    PdfAutoPtr<IPDFIterator<int>> it(values->Begin());
    while (it && it->MoveNext())
        result.append(it->Current());
    return result;
}

int normalizedBorderStyle(int style)
{
    // Both ends are valid: 0 and 4 pass unchanged, while -1 and 5 give 3.
    return style >= 0 && style <= 4 ? style : 3;
}

// The engine always gives a border its style and effect; the null checks guard wrappers made
// over nothing.

AnnotationBorder::AnnotationBorder(PdfAutoPtr<IPDFAPBorder> border) : m_border(std::move(border)) {}

PdfAutoPtr<IPDFAPBorderStyle> AnnotationBorder::borderStyle() const
{
    return m_border ? PdfAutoPtr<IPDFAPBorderStyle>(m_border->GetBorderStyle()) : PdfAutoPtr<IPDFAPBorderStyle>();
}

PdfAutoPtr<IPDFAPBorderEffect> AnnotationBorder::borderEffect() const
{
    return m_border ? PdfAutoPtr<IPDFAPBorderEffect>(m_border->GetBorderEffect()) : PdfAutoPtr<IPDFAPBorderEffect>();
}

QColor AnnotationBorder::color() const
{
    return m_border ? toQColor(PdfAutoPtr<IPDFColor>(m_border->GetColor())) : QColor();
}

void AnnotationBorder::setColor(const QColor& color)
{
    // The converted colour is a temporary that lives until the end of this statement, long enough
    // for the call that takes its raw pointer.
    if (m_border)
        m_border->SetColor(toPdfColor(color).get());
}

float AnnotationBorder::width() const
{
    const PdfAutoPtr<IPDFAPBorderStyle> style = borderStyle();
    return style ? style->GetWidth() : 0.0f;
}

void AnnotationBorder::setWidth(float width)
{
    if (const PdfAutoPtr<IPDFAPBorderStyle> style = borderStyle()) {
        style->SetWidth(width);
        // A non-null style implies a non-null m_border, because borderStyle answers null without a
        // border. Storing the style back makes the change reach the border even if the getter
        // handed out a copy.
        m_border->SetBorderStyle(style.get());
    }
}

int AnnotationBorder::style() const
{
    const PdfAutoPtr<IPDFAPBorderStyle> style = borderStyle();
    return normalizedBorderStyle(style ? style->GetStyleKind() : 3);
}

void AnnotationBorder::setStyle(int kind)
{
    if (const PdfAutoPtr<IPDFAPBorderStyle> style = borderStyle()) {
        style->SetStyleKind(normalizedBorderStyle(kind));
        m_border->SetBorderStyle(style.get());
    }
}

QVector<int> AnnotationBorder::dashes() const
{
    const PdfAutoPtr<IPDFAPBorderStyle> style = borderStyle();
    return style ? toQIntVector(PdfAutoPtr<IPDFIntCollection>(style->GetDashes())) : QVector<int>();
}

void AnnotationBorder::setDashes(const QVector<int>& dashes)
{
    if (const PdfAutoPtr<IPDFAPBorderStyle> style = borderStyle()) {
        style->SetDashes(toPdfIntCollection(dashes).get());
        m_border->SetBorderStyle(style.get());
    }
}

int AnnotationBorder::effectKind() const
{
    const PdfAutoPtr<IPDFAPBorderEffect> effect = borderEffect();
    // A missing effect counts as 1, not 0, so that isCloudy is false for it.
    return effect ? effect->GetEffectKind() : 1;
}

void AnnotationBorder::setEffectKind(int kind)
{
    if (const PdfAutoPtr<IPDFAPBorderEffect> effect = borderEffect()) {
        effect->SetEffectKind(kind);
        m_border->SetBorderEffect(effect.get());
    }
}

int AnnotationBorder::cloudIntent() const
{
    const PdfAutoPtr<IPDFAPBorderEffect> effect = borderEffect();
    return effect ? effect->GetEffectIntensity() : 0;
}

void AnnotationBorder::setCloudIntent(int intensity)
{
    if (const PdfAutoPtr<IPDFAPBorderEffect> effect = borderEffect()) {
        // Only the intensity is set here; a cloudy border also needs setEffectKind(0).
        effect->SetEffectIntensity(intensity);
        m_border->SetBorderEffect(effect.get());
    }
}

AnnotationBorderStyle::AnnotationBorderStyle(PdfAutoPtr<IPDFAPBorderStyle> style) : m_style(std::move(style)) {}

float AnnotationBorderStyle::width() const
{
    return m_style ? m_style->GetWidth() : 0.0f;
}

void AnnotationBorderStyle::setWidth(float width)
{
    // Nothing is stored back here, unlike in AnnotationBorder: a caller that took the style from a
    // larger object must hand pdfBorderStyle() back to it.
    if (m_style)
        m_style->SetWidth(width);
}

int AnnotationBorderStyle::style() const
{
    return normalizedBorderStyle(m_style ? m_style->GetStyleKind() : 3);
}

void AnnotationBorderStyle::setStyle(int kind)
{
    if (m_style)
        m_style->SetStyleKind(normalizedBorderStyle(kind));
}

QVector<int> AnnotationBorderStyle::dashes() const
{
    return m_style ? toQIntVector(PdfAutoPtr<IPDFIntCollection>(m_style->GetDashes())) : QVector<int>();
}

void AnnotationBorderStyle::setDashes(const QVector<int>& dashes)
{
    if (m_style)
        m_style->SetDashes(toPdfIntCollection(dashes).get());
}
