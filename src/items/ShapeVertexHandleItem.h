#pragma once

#include "items/GraphicsItem.h"

#include <QPointF>
#include <QRectF>

#include <array>
#include <functional>

class IVertexHolder;

// A round handle on one vertex of a selected annotation item. It sits at pos() (0, 0) while
// idle, so its vertex is its position in its parent's coordinates; a drag moves pos(), and
// callbacks decide what the drag does.
class ShapeVertexHandleItem : public GraphicsItem {
public:
    enum { Type = 65537 };
    using PositionFilter = std::function<QPointF(const QPointF& vertex, const QPointF& positionAtPress,
                                                 const QPointF& proposed)>;
    using ReleasedCallback = std::function<void(const QPointF& oldPoint, const QPointF& newPoint)>;

    ShapeVertexHandleItem(IVertexHolder* owner, QGraphicsItem* parent, double x, double y);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setPressedCallback(std::function<void()> callback) { m_pressed_callback = std::move(callback); }
    void setPositionFilter(PositionFilter filter) { m_filter = std::move(filter); }
    void setReleasedCallback(ReleasedCallback callback) { m_released = std::move(callback); }
    // A drag keeps the vertex this far inside its page's edges (parent coordinates); 0 keeps it
    // on the page.
    void setPageMargin(double margin) { m_pageMargin = margin; }

    bool isPressed() const { return m_pressed; }
    QPointF vertex() const { return m_vertex; }
    // vertex + pos() while pressed, else the vertex.
    QPointF currentPoint() const;
    void setVertex(const QPointF& point);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    bool m_pressed = false;
    QPointF m_pressVertex;
    QPointF m_vertex;
    IVertexHolder* m_owner; // not owned
    std::function<void()> m_pressed_callback;
    PositionFilter m_filter;
    ReleasedCallback m_released;
    QPointF m_positionAtPress;
    double m_pageMargin = 0;
};

// Eight handles around a rectangle: the corners and the middles of the edges, in the order
// top-left, top-middle, top-right, right-middle, bottom-right, bottom-middle, bottom-left,
// left-middle. A corner follows the pointer, an edge middle moves across its edge only, and
// the others follow the live rectangle. A release hands the old and new rectangle (not
// normalised) to the resized callback.
class RectangleVertexGroup {
public:
    using Resized = std::function<void(const QRectF& oldRectangle, const QRectF& newRectangle)>;

    RectangleVertexGroup(const QRectF& rectangle, std::function<void()> pressed,
                         std::function<void(const QRectF&)> rectangleCallback, Resized resized, IVertexHolder* owner,
                         QGraphicsItem* parent);
    ~RectangleVertexGroup();

    RectangleVertexGroup(const RectangleVertexGroup&) = delete;
    RectangleVertexGroup& operator=(const RectangleVertexGroup&) = delete;

    QRectF rect() const { return m_rect; }
    // From the top-left handle's current point to the bottom-right one's.
    QRectF currentRect() const;
    void layoutHandles(const QRectF& rectangle, ShapeVertexHandleItem* skip);
    // Edge middles hide on a side shorter than 30.
    void updateHandleVisibility(const QRectF& rectangle);
    // Handles that cannot be dragged, with the forbidden cursor.
    void setReadOnly();
    // See ShapeVertexHandleItem::setPageMargin.
    void setPageMargin(double margin);
    ShapeVertexHandleItem* handle(int index) const { return m_handles[index]; }

private:
    enum Handle { TopLeft, TopMiddle, TopRight, RightMiddle, BottomRight, BottomMiddle, BottomLeft, LeftMiddle };
    static QPointF vertexOf(int handle, const QRectF& r);
    QPointF filter(int handle, const QPointF& vertex, const QPointF& positionAtPress, const QPointF& proposed);
    void released(int handle, const QPointF& newPoint);

    QRectF m_rect;
    std::function<void(const QRectF&)> m_rectangleCallback; // kept, never called
    Resized m_resized;
    IVertexHolder* m_owner; // not owned
    std::array<ShapeVertexHandleItem*, 8> m_handles{};
};
