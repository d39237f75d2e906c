// Line and arrow annotations: a segment between two page points with a line-ending style at
// each end (0 butt … 8 square, 9 or any other code none), a border and an interior colour that
// fills the closed end shapes. The arrow differs only in its type and its default end style.
#pragma once

#include "annotation/ShapeAnnotation.h"

#include <QLineF>
#include <QPair>

class LineAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;

    AnnotationType type() const override { return AnnotationType::Line; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void saveAsDefault() override;
    void loadDefault() override;

protected:
    // The end style when the stored style has none.
    virtual int defaultEndStyle() const { return 9; }
};

class ArrowAnnotation : public LineAnnotation {
public:
    using LineAnnotation::LineAnnotation;

    AnnotationType type() const override { return AnnotationType::Arrow; }

protected:
    int defaultEndStyle() const override { return 4; }
};

class LineAppearance : public ShapeAppearance<nsKestrum::IPDFAPLine> {
public:
    using ShapeAppearance::ShapeAppearance;

    int kind() const override { return 5; }
    // The end shapes first, then the segment.
    QPainterPath painterPath() const override;
    QPainterPath strokePath() const override;
    QPainterPath hitPath() const override;
    void fitRect() override;
    bool moveBy(const QPointF& offset) override;
    std::shared_ptr<LineAppearance> asLineAppearance() override;
    QColor interiorColor() const override { return fillColor(); }

    QColor fillColor() const;
    void setFillColor(const QColor& color);
    QLineF line() const;
    void setLine(const QLineF& line);
    // (start, end) styles.
    QPair<int, int> lineEndings() const;
    void setLineEndings(const QPair<int, int>& endings);
};

// The packed engine value of line endings: start in the low 32 bits, end in the high ones.
QPair<int, int> unpackLineEndings(uint64_t packed);
uint64_t packLineEndings(const QPair<int, int>& endings);
