// The program's rich-text objects handed to the engine's text layout: a character attribute,
// a span, a paragraph and a body. The program fills the fields directly; every getter that
// answers an interface adds one reference for the caller.
#pragma once

#include <kestrum/annots.h>
#include <kestrum/values.h>

#include <QVector>

namespace nsPdfProtocol {

class CPdfVariableTextAttribute_Realize : public nsKestrum::CPdfUnknown<nsKestrum::IPDFVariableTextAttribute> {
public:
    CPdfVariableTextAttribute_Realize() = default;

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    int GetAlignment() override { return alignment; }
    int GetOptions() override { return options; }
    nsKestrum::IPDFColor* GetColor() override;
    float GetFontSize() override { return fontSize; }
    bool IsBold() override { return bold; }
    bool IsItalic() override { return italic; }
    nsKestrum::IPDFWideString* GetFontName() override;
    int GetExtraOptions() override { return extraOptions; }
    nsKestrum::IPDFFont* GetFont() override;

    // Copies every value of another attribute (references added); null leaves this one as is.
    void copyFrom(nsKestrum::IPDFVariableTextAttribute* other);

    int alignment = 0; // variable-text encoding
    int options = 0;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor> color;
    float fontSize = 0;
    bool bold = false;
    bool italic = false;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString> fontName;
    int extraOptions = 0;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFFont> font;
};

class CPdfVariableTextSpan_Realize : public nsKestrum::CPdfUnknown<nsKestrum::IPDFVariableTextSpan> {
public:
    CPdfVariableTextSpan_Realize() = default;

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    nsKestrum::IPDFVariableTextAttribute* GetAttribute() override;
    nsKestrum::IPDFWideString* GetText() override;

    nsKestrum::PdfAutoPtr<nsKestrum::IPDFVariableTextAttribute> attribute;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFWideString> text;
};

class CPdfVariableTextParagraph_Realize : public nsKestrum::CPdfUnknown<nsKestrum::IPDFVariableTextParagraph> {
public:
    CPdfVariableTextParagraph_Realize() = default;

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextSpan*>* GetSpans() override;

    // The collection borrows the spans; the paragraph keeps them alive.
    void setSpans(const QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFVariableTextSpan>>& spans);

private:
    QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFVariableTextSpan>> m_spanRefs;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextSpan*>> m_spans;
};

class CPdfVariableTextBody_Realize : public nsKestrum::CPdfUnknown<nsKestrum::IPDFVariableTextBody> {
public:
    CPdfVariableTextBody_Realize() = default;

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextParagraph*>* GetParagraphs() override;

    // The collection borrows the paragraphs; the body keeps them alive.
    void setParagraphs(const QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFVariableTextParagraph>>& paragraphs);

private:
    QVector<nsKestrum::PdfAutoPtr<nsKestrum::IPDFVariableTextParagraph>> m_paragraphRefs;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFVariableTextParagraph*>> m_paragraphs;
};

// Settings of the engine's text writer, seen also as a wide string of its text (one count).
// The writer reads it during SetLayoutParams only.
class CPdfPageLayoutParams : public nsKestrum::CPdfUnknown<nsKestrum::IPDFPageLayoutParams, nsKestrum::IPDFWideString> {
public:
    CPdfPageLayoutParams(const float (&params)[7], bool flag, const QVector<uint>& text);

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    float GetParamA() override { return m_params[0]; }
    float GetParamB() override { return m_params[1]; }
    float GetParamC() override { return m_params[2]; }
    float GetParamD() override { return m_params[3]; }
    float GetParamE() override { return m_params[4]; }
    float GetParamF() override { return m_params[5]; }
    float GetParamG() override { return m_params[6]; }
    bool GetFlag() override { return m_flag; }
    nsKestrum::IPDFWideString* GetText() override;
    nsKestrum::IPDFUnknown* GetObject() override;
    const uint32_t* GetTextData() override { return m_text.constData(); }
    int GetTextLength() override { return m_text.size() - 1; }
    // The wide-string view.
    const uint32_t* GetData() override { return m_text.constData(); }
    int GetLength() override { return m_text.size() - 1; }

private:
    float m_params[7];
    bool m_flag;
    QVector<uint32_t> m_text; // terminator included
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFUnknown> m_object;
};

} // namespace nsPdfProtocol
