#pragma once

#include "items/ShapeGraphicsItem.h"

#include <QList>
#include <QPolygonF>

class ShapeVertexHandleItem;

// The item of a selected polygon (and, derived, of a polyline and a cloud): one handle per
// vertex, a body drag, each change one undoable modification of the vertex list. Without an
// annotation it is the shape tool's preview: the vertices placed so far and a tracking point
// that follows the pointer. Item coordinates are the page item's. The handles are deleted
// with the item.
class PolygonGraphicsItem : public ShapeGraphicsItem {
public:
    explicit PolygonGraphicsItem(QGraphicsItem* parent);
    PolygonGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    ~PolygonGraphicsItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int shapeKind() const override { return PolygonShape; }
    int lineWidth() const override;
    PolygonGraphicsItem* asPolygon() override { return this; }
    void setVertexHandleVisible(bool visible) override;

    void loadGeometry() override;
    // Both lists in page item coordinates; nothing is pushed when they are equal.
    virtual void updatePolygon(const QPolygonF& oldPolygon, const QPolygonF& newPolygon);

    // Ignored when it equals the last vertex.
    void appendVertex(const QPointF& point);
    void setTrackingPoint(const QPointF& point);
    // The vertices in page space, for the creator.
    QPolygonF pagePolygon() const;
    QPolygonF polygon() const { return m_vertices; }
    void setVertex(int index, const QPointF& point);
    QList<ShapeVertexHandleItem*> vertexHandles() const { return m_handles; }

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    // The vertices, then the tracking point while there is one.
    QPolygonF drawnPoints() const;
    void setVertices(const QPolygonF& vertices);
    // Pushes the change of the vertices; `set` writes one page-space list on the worker.
    void pushPolygonChange(const QPolygonF& oldPolygon, const QPolygonF& newPolygon,
                           const std::function<void(const PageAnnotation::Ptr&, const QPolygonF&)>& set);

private:
    void paintPreview(QPainter* painter, const QPainterPath& shapePath);

    QList<ShapeVertexHandleItem*> m_handles; // owned
    QPolygonF m_vertices;
    QPolygonF m_pressPolygon;
    QPointF m_trackingPoint;
    bool m_hasTrackingPoint = false;
};

class PolylineGraphicsItem : public PolygonGraphicsItem {
public:
    using PolygonGraphicsItem::PolygonGraphicsItem;
    ~PolylineGraphicsItem() override;

    QPainterPath shape() const override;
    int shapeKind() const override { return PolylineShape; }
    int lineWidth() const override;
    PolylineGraphicsItem* asPolyline() override { return this; }
    void loadGeometry() override;
    void updatePolygon(const QPolygonF& oldPolygon, const QPolygonF& newPolygon) override;
};

// Bounds and hit area come from the cloudy outline of the annotation, read under its lock.
class CloudGraphicsItem : public PolygonGraphicsItem {
public:
    using PolygonGraphicsItem::PolygonGraphicsItem;
    ~CloudGraphicsItem() override;

    QRectF boundingRect() const override;
    QPainterPath hitShape() const override;
    int shapeKind() const override { return CloudShape; }
    CloudGraphicsItem* asCloud() override { return this; }
};
