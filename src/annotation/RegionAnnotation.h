// Rectangle and oval annotations: the annotation rectangle itself, drawn as a rectangle or as
// the ellipse inscribed in it, just inside the rectangle for the border width. A rectangle
// whose border effect is cloudy draws a cloud inside its rectangle, which then holds the
// cloud's margins; the oval stays an ellipse.
#pragma once

#include "annotation/ShapeAnnotation.h"

#include <QMarginsF>
#include <QPolygonF>

class GraphicsPath;

class RegionAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;

    // A rectangle for 7, an oval for 8; null otherwise.
    static std::shared_ptr<RegionAnnotation> create(int type, const PageAnnotation::Ptr& pageAnnotation);

    void saveAsDefault() override;
    void loadDefault() override;
};

class RectangleAnnotation : public RegionAnnotation {
public:
    using RegionAnnotation::RegionAnnotation;

    AnnotationType type() const override { return AnnotationType::Rectangle; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
};

class OvalAnnotation : public RegionAnnotation {
public:
    using RegionAnnotation::RegionAnnotation;

    AnnotationType type() const override { return AnnotationType::Oval; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
};

class RegionAppearance : public ShapeAppearance<nsKestrum::IPDFAPRegion> {
public:
    using ShapeAppearance::ShapeAppearance;

    int kind() const override { return 6; }
    QPainterPath painterPath() const override;
    QPainterPath fillPath() const override;
    QPainterPath strokePath() const override;
    QPainterPath hitPath() const override;
    // Inside the fill path when there is an interior, else on the hit band of the border.
    bool contains(const QPointF& point) const override;
    bool moveBy(const QPointF& offset) override;
    std::shared_ptr<RegionAppearance> asRegionAppearance() override;
    QColor interiorColor() const override { return fillColor(); }

    QColor fillColor() const;
    void setFillColor(const QColor& color);
    QMarginsF margins() const;
    void setMargins(const QMarginsF& margins);

    // Sets the annotation rectangle from a drawn one, in any orientation: a cloudy border
    // grows it by the cloud's margins on every side.
    void setRegionRect(const QRectF& rect);
    // (dx, dy, dx, dy): half the border width plus the cloud's bulge, at most half the side.
    QMarginsF cloudMargins(const QRectF& rect) const;
    // The rectangle the cloud is built around: the bounding rectangle normalised and shrunk by
    // the cloud margins (unchanged without a cloudy border).
    QPolygonF innerPolygon() const;
    std::shared_ptr<GraphicsPath> cloudyPath() const;

protected:
    ShapeStrokeSettings strokeSettings(const AnnotationBorder& border) const override;
    // The drawn outline: the bounding rectangle shrunk by `inset` on every side.
    QRectF insetRect(qreal inset) const;
    virtual Qt::PenJoinStyle hitJoin() const { return Qt::RoundJoin; }
};

class OvalAppearance : public RegionAppearance {
public:
    using RegionAppearance::RegionAppearance;

    QPainterPath painterPath() const override;
    QPainterPath fillPath() const override;

protected:
    Qt::PenJoinStyle hitJoin() const override { return Qt::BevelJoin; }
};
