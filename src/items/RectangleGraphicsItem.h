#pragma once

#include "items/ShapeGraphicsItem.h"

#include <memory>

class RectangleVertexGroup;
class RegionAppearance;

// The item of a selected rectangle (and, derived, of an oval): a body drag moves it, eight
// handles resize it, and each change is one undoable modification. Without an annotation it
// is the shape tool's preview in the type's stored style.
//
// The engine rectangle of a region encloses the whole border stroke; the item shows the
// rectangle through the middle of the stroke. Committing grows the item's rectangle by half
// the border width and loading shrinks it by the same amount, so that a commit reads back
// exactly what was set.
class RectangleGraphicsItem : public ShapeGraphicsItemByTwoPoint {
public:
    explicit RectangleGraphicsItem(QGraphicsItem* parent);
    RectangleGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    ~RectangleGraphicsItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QPainterPath hitShape() const override;
    void vertexMoved() override;
    int shapeKind() const override { return RectangleShape; }
    int lineWidth() const override;
    RectangleGraphicsItem* asRectangle() override { return this; }
    void setVertexHandleVisible(bool visible) override;

    void loadGeometry() override;
    // Both rectangles in item (page item) coordinates; nothing is pushed when they are equal.
    virtual void updateRegion(const QRectF& oldRect, const QRectF& newRect);

    RectangleVertexGroup* vertexGroup() const { return m_vertexGroup.get(); }

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    // The rectangle view for kind 1, the oval view otherwise.
    std::shared_ptr<RegionAppearance> regionAppearance() const;
    // The outline of the annotation's own region in page space.
    virtual QPainterPath regionOutline(const RegionAppearance& region) const;

private:
    // The item rectangle of the annotation through the page item's transform.
    void readGeometry(PageGraphicsItem* page);
    void paintPreview(QPainter* painter);
    void paintRegion(QPainter* painter, const QColor& fill, int width, bool rectangle);

    std::unique_ptr<RectangleVertexGroup> m_vertexGroup;
};

class OvalGraphicsItem : public RectangleGraphicsItem {
public:
    using RectangleGraphicsItem::RectangleGraphicsItem;
    ~OvalGraphicsItem() override;

    int shapeKind() const override { return OvalShape; }
    OvalGraphicsItem* asOval() override { return this; }

protected:
    QPainterPath regionOutline(const RegionAppearance& region) const override;
};

// The bounds of the closed rectangle stroked at width w with Qt's default stroker.
QRectF strokeBoundingRect(const QRectF& rect, int width);
// The inverse: the rectangle whose stroke bounds are `bounds`; no smaller than its centre.
QRectF rectInsideStroke(const QRectF& bounds, int width);
