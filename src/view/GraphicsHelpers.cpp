/*
 * Maps rectangles by scale and offset alone, without rotation or shear.
 */
#include "view/GraphicsHelpers.h"

#include <QPainter>

void paintRectInDeviceSpace(QPainter* painter, const std::function<void(const QRectF&)>& draw, const QRectF& rect)
{
    painter->save();
    const QTransform transform = painter->worldTransform();
    painter->resetTransform();
    const double m11 = transform.m11();
    // With m11 2 and dx 30, a rect at x 10 and 5 wide is drawn at x 50 and 10 wide.
    const QRectF device(transform.dx() + m11 * rect.x(), transform.dy() + m11 * rect.y(), m11 * rect.width(),
                        m11 * rect.height());
    if (draw)
        draw(device);
    painter->setWorldTransform(transform);
    painter->restore();
}

QTransform transformBetweenRects(const QRectF& from, const QRectF& to)
{
    // A flat axis has no scale of its own: it is only moved.
    const double sx = from.width() == 0 ? 1.0 : to.width() / from.width();
    const double sy = from.height() == 0 ? 1.0 : to.height() / from.height();
    // The offset makes up for scaling about the origin: left 10 to left 0 at scale 2 needs -20.
    return QTransform(sx, 0, 0, sy, to.left() - from.left() * sx, to.top() - from.top() * sy);
}
