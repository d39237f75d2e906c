// Highlight, underline, strike-out, squiggly and area highlight: quads of page text (four
// points each: top-left, top-right, bottom-left, bottom-right), one colour and the opacity.
// An area highlight is stored as an engine highlight and reads back as one.
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"

#include <QColor>

class TextMarkupAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    // The class of type 1 to 4 over the page annotation; null for other types.
    static std::shared_ptr<TextMarkupAnnotation> create(int type, const PageAnnotation::Ptr& pageAnnotation);

    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void saveAsDefault() override;
    void loadDefault() override;
    bool isCopyable() const override;

protected:
    // Built-in colour of the family's default style.
    virtual quint32 defaultColor() const = 0;
};

class HighlightAnnotation : public TextMarkupAnnotation {
public:
    using TextMarkupAnnotation::TextMarkupAnnotation;
    AnnotationType type() const override { return AnnotationType::Highlight; }

protected:
    quint32 defaultColor() const override { return 0xFFFFF504; }
};

class AreaHighlightAnnotation : public HighlightAnnotation {
public:
    using HighlightAnnotation::HighlightAnnotation;
    AnnotationType type() const override { return AnnotationType::AreaHighlight; }
};

class UnderlineAnnotation : public TextMarkupAnnotation {
public:
    using TextMarkupAnnotation::TextMarkupAnnotation;
    AnnotationType type() const override { return AnnotationType::Underline; }

protected:
    quint32 defaultColor() const override { return 0xFF018001; }
};

class StrikeoutAnnotation : public TextMarkupAnnotation {
public:
    using TextMarkupAnnotation::TextMarkupAnnotation;
    AnnotationType type() const override { return AnnotationType::Strikeout; }

protected:
    quint32 defaultColor() const override { return 0xFFFF0101; }
};

class SquigglyAnnotation : public TextMarkupAnnotation {
public:
    using TextMarkupAnnotation::TextMarkupAnnotation;
    AnnotationType type() const override { return AnnotationType::SquigglyUnderline; }

protected:
    quint32 defaultColor() const override { return 0xFFFE0505; }
};

class TextMarkupAppearance : public AnnotationAppearance<nsKestrum::IPDFAPTextMarkup> {
public:
    // How each quad is drawn.
    enum Style { Filled, Underlined, StruckOut, Squiggly };

    TextMarkupAppearance(std::shared_ptr<Annotation> annotation,
                         const nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPTextMarkup>& ap, Style style);

    int kind() const override { return 9; }
    void drawContent(nsKestrum::IPDFContentBuilder* builder) override;
    // The squiggly grows its rectangle to take in the wave; the others keep it.
    void fitRect() override;
    QPainterPath painterPath() const override;
    QPainterPath hitPath() const override;
    // The quads alone decide: producers write rectangles that miss them.
    bool contains(const QPointF& point) const override;
    std::shared_ptr<TextMarkupAppearance> asTextMarkupAppearance() override;

    // Highlights are filled, the line styles stroked.
    virtual bool isFilled() const { return m_style == Filled; }

    QVector<QPointF> points() const;
    void setPoints(const QVector<QPointF>& points);
    QColor color() const;
    void setColor(const QColor& color);

private:
    Style m_style;
};
