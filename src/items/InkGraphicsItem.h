#pragma once

#include "items/ShapeGraphicsItem.h"

#include "annotation/InkAnnotation.h"
#include "document/GraphicsPath.h"

#include <memory>

class RectangleVertexGroup;

// Free-hand ink. Without an annotation it is the ink tool's drawing item: it collects the
// stroke's points (page item coordinates) and paints a smooth curve through them in the ink's
// stored style. With one it is the item of a selected ink annotation: a frame, eight resize
// handles, and a body or handle drag that maps every stroke as one undoable change. The ink
// itself is on the page image.
class InkGraphicsItem : public ShapeGraphicsItem {
public:
    explicit InkGraphicsItem(QGraphicsItem* parent);
    InkGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent);
    ~InkGraphicsItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return InkType; }
    int shapeKind() const override { return InkShape; }
    int lineWidth() const override;
    // The band around the strokes; a click's stroke, which has no length, a square around it.
    QPainterPath hitShape() const override;
    void setVertexHandleVisible(bool visible) override;
    void vertexMoved() override;

    void appendPoint(const QPointF& point);
    QVector<QPointF> points() const { return m_points; }
    QPainterPath painterPath() const { return m_path.toPainterPath(); }

    // Maps every stroke from one rectangle onto the other (item coordinates), as one undo step;
    // nothing when they are equal.
    void updateBound(const QRectF& oldRect, const QRectF& newRect);

    RectangleVertexGroup* vertexGroup() const { return m_vertexGroup.get(); }

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // The annotation's ink appearance, made afresh; null without one.
    std::shared_ptr<InkAppearance> inkAppearance() const;

    QVector<QPointF> m_points;
    GraphicsPath m_path{QPainterPath(), 1};
    // Room for the drawing pen around the path, from the style read at construction.
    double m_drawingMargin = 0;
    std::unique_ptr<RectangleVertexGroup> m_vertexGroup;
};
