/*
 * Draws the rectangle spanned by two corner points, with the fill first and the outline over it. A
 * drag sets the anchor once and then moves the end point, whose setter drives the repaint.
 */
#include "view/RubberGraphicsItem.h"

#include "view/GraphicsHelpers.h"

#include <QPainter>

RubberGraphicsItem::RubberGraphicsItem(QGraphicsItem* parent) : GraphicsItem(parent) {}

RubberGraphicsItem::~RubberGraphicsItem() = default;

QRectF RubberGraphicsItem::boundingRect() const
{
    // The end may lie above or left of the start: (50, 40) to (10, 20) gives x 10, y 20, width 40,
    // height 20.
    return QRectF(m_startPoint, m_endPoint).normalized();
}

void RubberGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF rect = boundingRect();
    painter->fillRect(rect, m_brush);
    paintRectInDeviceSpace(
        painter,
        [this, painter](const QRectF& device) {
            painter->setPen(m_pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRects(&device, 1);
        },
        rect);
}

// The scene learns the new geometry with the next end point.
void RubberGraphicsItem::setStartPoint(const QPointF& point)
{
    m_startPoint = point;
}

void RubberGraphicsItem::setEndPoint(const QPointF& point)
{
    // Has to come before m_endPoint changes, because the scene still needs the old bounds.
    prepareGeometryChange();
    m_endPoint = point;
    update();
}

void RubberGraphicsItem::setPen(const QPen& pen)
{
    m_pen = pen;
}

void RubberGraphicsItem::setBrush(const QBrush& brush)
{
    m_brush = brush;
}
