#pragma once

#include "items/PageAnnotationGraphicsItem.h"

#include <QPen>
#include <QPointF>
#include <QRectF>

class ArrowGraphicsItem;
class CloudGraphicsItem;
class LineGraphicsItem;
class OvalGraphicsItem;
class PageGraphicsItem;
class PolygonGraphicsItem;
class PolylineGraphicsItem;
class RectangleGraphicsItem;

// Base of the geometric annotation items: state flags, kind casts, a hit band around the
// outline and the body drag shared by every kind. Items of existing annotations run with
// ShowHandles | PaintOutline, drawing-time items with Drawing.
class ShapeGraphicsItem : public PageAnnotationGraphicsItem, public IVertexHolder {
public:
    enum StateFlag {
        ShowHandles = 0x01,
        PaintAppearance = 0x02,
        PaintOutline = 0x04,
        Drawing = 0x08,
        DraggingVertex = 0x10,
    };
    // One numbering with the shape tool.
    enum ShapeKind { LineShape, RectangleShape, PolylineShape, PolygonShape, OvalShape, ArrowShape, CloudShape, InkShape };

    explicit ShapeGraphicsItem(QGraphicsItem* parent);
    ShapeGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);

    int type() const override { return ShapeType; }
    // A band of hitWidth() around shape(); the inside of a closed shape is not in it.
    QPainterPath hitShape() const override;

    virtual int shapeKind() const = 0;
    virtual int lineWidth() const = 0;
    virtual LineGraphicsItem* asLine() { return nullptr; }
    virtual ArrowGraphicsItem* asArrow() { return nullptr; }
    virtual RectangleGraphicsItem* asRectangle() { return nullptr; }
    virtual OvalGraphicsItem* asOval() { return nullptr; }
    virtual PolygonGraphicsItem* asPolygon() { return nullptr; }
    virtual PolylineGraphicsItem* asPolyline() { return nullptr; }
    virtual CloudGraphicsItem* asCloud() { return nullptr; }
    // Each kind makes or drops its handles here; the base only repaints.
    virtual void setVertexHandleVisible(bool visible);
    // Reads the geometry the kind keeps from the annotation; nothing here.
    virtual void loadGeometry() {}
    virtual int hitWidth() const;
    virtual QPen pen() const;
    void vertexPressed() override;
    void vertexMoved() override;
    void vertexReleased() override;

    void setStateFlags(int flags);
    int stateFlags() const { return m_stateFlags; }
    // All bits of flag set; 0 only when no bit is set.
    bool testStateFlag(int flag) const;
    QPointF pressPosition() const { return m_pressPosition; }

    // The page item the item lies on; null when it is on none.
    PageGraphicsItem* pageItem() const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    // The shared end of every kind's release.
    void finishMouseRelease(QGraphicsSceneMouseEvent* event);
    // Back to the look of a selected item: the annotation's geometry, outline and handles.
    void reloadAnnotation() override;

private:
    void setSizeAllCursorIfHit(const QPointF& position);

    int m_stateFlags = ShowHandles | PaintOutline;
    QPointF m_pressPosition;
};

// Shapes defined by two points: lines, arrows, rectangles, ovals and links.
class ShapeGraphicsItemByTwoPoint : public ShapeGraphicsItem {
public:
    using ShapeGraphicsItem::ShapeGraphicsItem;

    QRectF boundingRect() const override { return rect(); }

    QPointF startPoint() const { return m_start; }
    void setStartPoint(const QPointF& point);
    QPointF endPoint() const { return m_end; }
    void setEndPoint(const QPointF& point);
    QRectF rect() const { return QRectF(m_start, m_end).normalized(); }
    // Normalises: the start becomes the top-left and the end the bottom-right corner.
    void setRect(const QRectF& rect);

private:
    QPointF m_start;
    QPointF m_end;
};

// Fuzzy equality of coordinates: relative 1e-12, or absolute 1e-12 next to zero.
bool fuzzyEqualCoordinate(double a, double b);
bool fuzzyEqualRect(const QRectF& a, const QRectF& b);
