// Text boxes and typewriter text: the annotation's contents shown in one font. The font
// (family, size, colour, bold/italic kind, alignment) is cached in fields and mirrored into
// the engine annotation's rich text through an engine text layout.
#pragma once

#include "annotation/Annotation.h"

#include <kestrum/annots.h>

#include <QString>

namespace nsPdfProtocol {
class CPdfVariableTextAttribute_Realize;
class CPdfVariableTextBody_Realize;
class CPdfVariableTextSpan_Realize;
} // namespace nsPdfProtocol

class BaseTextAnnotation : public Annotation {
public:
    // The family stored when the rich text names none. Drawing substitutes an installed face.
    static const QString DefaultFontFamily;
    static constexpr float DefaultFontSize = 26.0f;

    explicit BaseTextAnnotation(const PageAnnotation::Ptr& pageAnnotation);
    ~BaseTextAnnotation() override;

    static std::shared_ptr<BaseTextAnnotation> create(const PageAnnotation::Ptr& pageAnnotation);

    AnnotationType type() const override { return static_cast<AnnotationType>(m_type); }
    // Type 15 a typewriter appearance, 16 a text box appearance, any other none.
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void saveAsDefault() override {}
    void loadDefault() override {}
    bool isMovable() const override { return true; }
    bool isSelectable() const override { return true; }
    bool isCopyable() const override { return true; }

    void setAnnotationType(int type) { m_type = type; }

    QString fontFamily() const { return m_fontFamily; }
    // Program encoding: 1 left, 2 right, 3 centre, 4 justify.
    int alignment() const { return m_alignment; }
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor> fontColor() const { return m_fontColor; }
    float fontSize() const { return m_fontSize; }
    // nsKestrum::IPDFChar::BoldItalicKindEnum: bit 0 bold, bit 1 italic.
    int boldItalic() const { return m_boldItalic; }

    // Refreshes the font fields from the engine's rich text.
    void loadFont();
    // Each stores its field and rewrites the rich text.
    void setFontFamily(const QString& family);
    void setFontColor(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor>& color);
    void setFontSize(float size);
    void setBoldItalic(int kind);
    // Writes the rich text from the font fields and the contents.
    void updateRichText();

    static bool isBoldKind(int kind) { return (kind & 1) != 0; }
    static bool isItalicKind(int kind) { return (kind & 2) != 0; }
    // Program alignment to the rich text's (1 → 0, 2 → 2, 3 → 1, 4 → 3; others 0) and back
    // (1 → 3, 2 → 2, 3 → 4; others 1).
    static int toVariableTextAlignment(int alignment);
    static int fromVariableTextAlignment(int alignment);

protected:
    void readFont();

private:
    // Reads the annotation's rich text into a new layout; the attribute gets the default
    // attribute's values, and the body one paragraph holding the span.
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextLayout>
    loadRichText(nsPdfProtocol::CPdfVariableTextBody_Realize* body, nsPdfProtocol::CPdfVariableTextSpan_Realize* span,
                 nsPdfProtocol::CPdfVariableTextAttribute_Realize* attribute) const;

    QString m_fontFamily;
    int m_alignment = 1;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFColor> m_fontColor;
    float m_fontSize = DefaultFontSize;
    int m_boldItalic = 0;
    int m_type = AnnotationType::TypeWriter;
};

class TextBoxAnnotation : public BaseTextAnnotation {
public:
    explicit TextBoxAnnotation(const PageAnnotation::Ptr& pageAnnotation);

    AnnotationType type() const override { return AnnotationType::TextBox; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    // The frame, fill and opacity keys of the style, then the font keys.
    void saveAsDefault() override;
    // The frame, fill and opacity only; the text items read the font keys.
    void loadDefault() override;
};

class TypeWriterAnnotation : public BaseTextAnnotation {
public:
    explicit TypeWriterAnnotation(const PageAnnotation::Ptr& pageAnnotation);

    AnnotationType type() const override { return AnnotationType::TypeWriter; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
};
