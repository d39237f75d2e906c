// Shapes given by vertices: the closed polygon with an interior colour, the cloud (a polygon
// whose border effect is the cloudy one) and the open polyline with a line ending at each end.
// Whether a polygon draws as a cloud is decided by its border's effect kind alone.
#pragma once

#include "annotation/ShapeAnnotation.h"

#include <QPair>
#include <QPolygonF>

class PolygonAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;

    AnnotationType type() const override { return AnnotationType::Polygon; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void saveAsDefault() override;
    void loadDefault() override;
};

class CloudAnnotation : public PolygonAnnotation {
public:
    using PolygonAnnotation::PolygonAnnotation;

    AnnotationType type() const override { return AnnotationType::Cloud; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    void loadDefault() override;
};

class PolylineAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;

    AnnotationType type() const override { return AnnotationType::PolyLine; }
    std::shared_ptr<IAnnotationAppearance> appearance() override;
    // Both take the annotation's lock themselves (read to save, write to apply).
    void saveAsDefault() override;
    void loadDefault() override;
};

class PolygonAppearance : public ShapeAppearance<nsKestrum::IPDFAPPolygon> {
public:
    PolygonAppearance(std::shared_ptr<Annotation> annotation, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPPolygon>& ap);

    int kind() const override { return 7; }
    // Plain: the closed polygon. Cloudy: the cloudy outline with a smooth curve through it.
    QPainterPath painterPath() const override;
    QPainterPath fillPath() const override;
    QPainterPath strokePath() const override;
    QPainterPath hitPath() const override;
    bool contains(const QPointF& point) const override;
    void fitRect() override;
    bool moveBy(const QPointF& offset) override;
    std::shared_ptr<PolygonAppearance> asPolygonAppearance() override;
    // The same border object on every call.
    std::shared_ptr<AnnotationBorder> border() const override { return m_border; }
    QColor interiorColor() const override { return fillColor(); }

    QPolygonF polygon() const;
    void setPolygon(const QPolygonF& polygon);
    QColor fillColor() const;
    void setFillColor(const QColor& color);

protected:
    ShapeStrokeSettings strokeSettings(const AnnotationBorder& border) const override;

private:
    std::shared_ptr<AnnotationBorder> m_border;
};

class CloudAppearance : public PolygonAppearance {
public:
    using PolygonAppearance::PolygonAppearance;

    std::shared_ptr<CloudAppearance> asCloudAppearance() override;
};

class PolylineAppearance : public ShapeAppearance<nsKestrum::IPDFAPPolyLine> {
public:
    using ShapeAppearance::ShapeAppearance;

    int kind() const override { return 8; }
    // The open polyline; the high half of the endings at the first vertex, the low half at
    // the last.
    QPainterPath painterPath() const override;
    QPainterPath strokePath() const override;
    QPainterPath hitPath() const override;
    void fitRect() override;
    bool moveBy(const QPointF& offset) override;
    std::shared_ptr<PolylineAppearance> asPolylineAppearance() override;

    QPolygonF polygon() const;
    void setPolygon(const QPolygonF& polygon);
    QPair<int, int> lineEndings() const;
    void setLineEndings(const QPair<int, int>& endings);

protected:
    ShapeStrokeSettings strokeSettings(const AnnotationBorder&) const override;
};
