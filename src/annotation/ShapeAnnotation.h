// What the shape annotations (line, arrow, polygon, cloud, polyline, rectangle, oval) share:
// a border with colour, width, style, dashes and effect, an optional interior colour, the
// derived stroke and hit outlines, the rectangle fitted to the outline and the drawing of the
// appearance stream.
#pragma once

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "annotation/AnnotationBorder.h"

#include <QColor>

class ShapeAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    bool isMovable() const override { return true; }
};

// How a shape family sets up its border stroke.
struct ShapeStrokeSettings {
    int lineJoin = -1; // -1: left as it is
    int lineCap = -1;
    bool dashes = true; // style 1 draws dashed
};

// Non-template work of the shape appearances.
namespace ShapeDrawing {

// The interior along fillPath when the colour converts to an engine colour, then the border
// along painterPath.
void draw(nsKestrum::IPDFContentBuilder* builder, const QColor& interior, const QPainterPath& fillPath,
          const AnnotationBorder& border, const QPainterPath& painterPath, const ShapeStrokeSettings& settings);
// The outline's bounds grown by half the border width on every side.
QRectF fittedRect(const QPainterPath& strokePath, float width);
// max(width, minimum).
qreal hitWidth(float width, int minimum);

} // namespace ShapeDrawing

template <class T>
class ShapeAppearance : public AnnotationAppearance<T> {
public:
    using AnnotationAppearance<T>::AnnotationAppearance;

    virtual std::shared_ptr<AnnotationBorder> border() const
    {
        return std::make_shared<AnnotationBorder>(nsKestrum::PdfAutoPtr<nsKestrum::IPDFAPBorder>(this->ap()->GetBorder()));
    }
    // Invalid for shapes without an interior.
    virtual QColor interiorColor() const { return QColor(); }

    void drawContent(nsKestrum::IPDFContentBuilder* builder) override
    {
        const auto frame = border();
        ShapeDrawing::draw(builder, interiorColor(), this->fillPath(), *frame, this->painterPath(), strokeSettings(*frame));
    }

protected:
    virtual ShapeStrokeSettings strokeSettings(const AnnotationBorder&) const { return ShapeStrokeSettings(); }
    // Lines, polygons and polylines: the stroke outline's bounds grown by half the width.
    void fitToStroke() { this->setBoundingRect(ShapeDrawing::fittedRect(this->strokePath(), border()->width())); }
};
