// Free-hand ink: strokes of page points drawn as smooth curves in one colour at one thickness
// (the width of the ink's border style).
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationBorder.h"

#include <QColor>

using InkStrokes = QVector<QVector<QPointF>>;

class InkAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    AnnotationType type() const override { return AnnotationType::Ink; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void saveAsDefault() override;
    void loadDefault() override;
    bool isMovable() const override { return true; }
};

class InkAppearance : public AnnotationAppearance<nsKestrum::IPDFAPInk> {
public:
    using AnnotationAppearance::AnnotationAppearance;

    int kind() const override { return 12; }
    void drawContent(nsKestrum::IPDFContentBuilder* builder) override;
    // The rectangle becomes the stroke outline's bounds; it shrinks as well as grows.
    void fitRect() override;
    // One open curve per stroke of two points or more.
    QPainterPath painterPath() const override;
    QPainterPath strokePath() const override;
    QPainterPath hitPath() const override;
    std::shared_ptr<InkAppearance> asInkAppearance() override;

    // Strokes in order; empty strokes stay in the list.
    InkStrokes inkList() const;
    void setInkList(const InkStrokes& strokes);
    std::shared_ptr<AnnotationBorderStyle> borderStyle() const;
    void setBorderStyle(const AnnotationBorderStyle& style);
    QColor color() const;
    void setColor(const QColor& color);

private:
    QPainterPath outline(qreal minimumWidth) const;
};
