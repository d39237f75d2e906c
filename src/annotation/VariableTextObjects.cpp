/*
 * Implements the reference counting and storage behind the rich-text objects. Getters hand out an
 * extra reference through withReference, and copyFrom relies on the same convention when it takes
 * over what another attribute's getters return. Paragraph and body each hold their children twice,
 * as owning pointers and as an engine collection built from raw ones, and their setters replace
 * both together.
 */
#include "annotation/VariableTextObjects.h"

#include "document/PdfConversions.h"

using namespace nsKestrum;

namespace nsPdfProtocol {

namespace {

// The reference added here belongs to the caller, who must release it; an empty pointer gives null
// and adds nothing.
template <class T>
T* withReference(const PdfAutoPtr<T>& p)
{
    if (p)
        p->AddRef();
    return p.get();
}

} // namespace

// Answers no interface and leaves the out pointer unwritten.
bool CPdfVariableTextAttribute_Realize::QueryInterface(const GUID&, void**)
{
    return false;
}

IPDFColor* CPdfVariableTextAttribute_Realize::GetColor()
{
    return withReference(color);
}

IPDFWideString* CPdfVariableTextAttribute_Realize::GetFontName()
{
    return withReference(fontName);
}

IPDFFont* CPdfVariableTextAttribute_Realize::GetFont()
{
    return withReference(font);
}

void CPdfVariableTextAttribute_Realize::copyFrom(IPDFVariableTextAttribute* other)
{
    if (!other)
        return;
    alignment = other->GetAlignment();
    options = other->GetOptions();
    // reset takes over the reference the getter added, so no AddRef is needed. Colour, font name
    // and font end up shared between the two attributes.
    color.reset(other->GetColor());
    fontSize = other->GetFontSize();
    bold = other->IsBold();
    italic = other->IsItalic();
    fontName.reset(other->GetFontName());
    extraOptions = other->GetExtraOptions();
    font.reset(other->GetFont());
}

bool CPdfVariableTextSpan_Realize::QueryInterface(const GUID&, void**)
{
    return false;
}

IPDFVariableTextAttribute* CPdfVariableTextSpan_Realize::GetAttribute()
{
    return withReference(attribute);
}

IPDFWideString* CPdfVariableTextSpan_Realize::GetText()
{
    return withReference(text);
}

bool CPdfVariableTextParagraph_Realize::QueryInterface(const GUID&, void**)
{
    return false;
}

IPDFReadOnlyCollection<IPDFVariableTextSpan*>* CPdfVariableTextParagraph_Realize::GetSpans()
{
    return withReference(m_spans);
}

void CPdfVariableTextParagraph_Realize::setSpans(const QVector<PdfAutoPtr<IPDFVariableTextSpan>>& spans)
{
    // Holds the references that the raw pointers below depend on. Until the first call GetSpans
    // answers null.
    m_spanRefs = spans;
    QVector<IPDFVariableTextSpan*> raw;
    for (const auto& span : spans)
        raw.append(span.get());
    m_spans = toPdfTextSpanCollection(raw);
}

bool CPdfVariableTextBody_Realize::QueryInterface(const GUID&, void**)
{
    return false;
}

IPDFReadOnlyCollection<IPDFVariableTextParagraph*>* CPdfVariableTextBody_Realize::GetParagraphs()
{
    return withReference(m_paragraphs);
}

void CPdfVariableTextBody_Realize::setParagraphs(const QVector<PdfAutoPtr<IPDFVariableTextParagraph>>& paragraphs)
{
    m_paragraphRefs = paragraphs;
    QVector<IPDFVariableTextParagraph*> raw;
    for (const auto& paragraph : paragraphs)
        raw.append(paragraph.get());
    m_paragraphs = toPdfTextParagraphCollection(raw);
}

CPdfPageLayoutParams::CPdfPageLayoutParams(const float (&params)[7], bool flag, const QVector<uint>& text)
    : m_flag(flag)
{
    for (int i = 0; i < 7; ++i)
        m_params[i] = params[i];
    for (uint c : text)
        m_text.append(c);
    // The terminator is stored but not counted: {10} gives the data 10, 0 and the length 1.
    m_text.append(0);
}

bool CPdfPageLayoutParams::QueryInterface(const GUID&, void**)
{
    return false;
}

IPDFWideString* CPdfPageLayoutParams::GetText()
{
    // The object is its own text, so the caller's reference keeps the whole settings object alive.
    AddRef();
    return static_cast<IPDFWideString*>(this);
}

IPDFUnknown* CPdfPageLayoutParams::GetObject()
{
    return withReference(m_object);
}

} // namespace nsPdfProtocol
