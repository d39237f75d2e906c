#include "view/GraphicsHelpers.h"

#include <QPainter>

void paintRectInDeviceSpace(QPainter* painter, const std::function<void(const QRectF&)>& draw, const QRectF& rect)
{
    painter->save();
    const QTransform transform = painter->worldTransform();
    painter->resetTransform();
    const double m11 = transform.m11();
    const QRectF device(transform.dx() + m11 * rect.x(), transform.dy() + m11 * rect.y(), m11 * rect.width(),
                        m11 * rect.height());
    if (draw)
        draw(device);
    painter->setWorldTransform(transform);
    painter->restore();
}

QTransform transformBetweenRects(const QRectF& from, const QRectF& to)
{
    QTransform transform = QTransform::fromTranslate(to.left() - from.left(), to.top() - from.top());
    if (from.width() == 0 || from.height() == 0)
        return transform;
    QTransform scale = QTransform::fromTranslate(-to.left(), -to.top());
    scale *= QTransform::fromScale(to.width() / from.width(), to.height() / from.height());
    scale *= QTransform::fromTranslate(to.left(), to.top());
    return transform * scale;
}
