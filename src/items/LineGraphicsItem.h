#pragma once

#include "items/ShapeGraphicsItem.h"

#include <QLineF>

class ShapeVertexHandleItem;

// The item of a selected line (and, derived, of an arrow): a handle on each end point, a body
// drag, each change one undoable modification of the line. Without an annotation it is the
// shape tool's preview with the stored end styles. Item coordinates are the page item's.
class LineGraphicsItem : public ShapeGraphicsItemByTwoPoint {
public:
    explicit LineGraphicsItem(QGraphicsItem* parent);
    LineGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    ~LineGraphicsItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int shapeKind() const override { return LineShape; }
    int lineWidth() const override;
    LineGraphicsItem* asLine() override { return this; }
    void setVertexHandleVisible(bool visible) override;

    void loadGeometry() override;
    void setLine(const QLineF& line);
    QLineF line() const { return QLineF(startPoint(), endPoint()); }
    // Both lines in page item coordinates; nothing is pushed when they are equal.
    void updateLine(const QLineF& oldLine, const QLineF& newLine);

    ShapeVertexHandleItem* startHandle() const { return m_startHandle; }
    ShapeVertexHandleItem* endHandle() const { return m_endHandle; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void paintPreview(QPainter* painter);
    ShapeVertexHandleItem* makeHandle(bool start);

    ShapeVertexHandleItem* m_startHandle = nullptr; // owned
    ShapeVertexHandleItem* m_endHandle = nullptr;   // owned
};

class ArrowGraphicsItem : public LineGraphicsItem {
public:
    using LineGraphicsItem::LineGraphicsItem;
    ~ArrowGraphicsItem() override;

    int shapeKind() const override { return ArrowShape; }
    ArrowGraphicsItem* asArrow() override { return this; }
};

bool fuzzyEqualPoint(const QPointF& a, const QPointF& b);
