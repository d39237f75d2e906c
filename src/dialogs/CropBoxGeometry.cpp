/*
 * Maps a rectangle on the displayed page back to the unrotated page, treating a turn and its
 * negative counterpart as one case.
 */
#include "dialogs/CropBoxGeometry.h"

QRectF rotateRectInPageF(const QSizeF& displaySize, const QRectF& rect, int rotation)
{
    const qreal dw = displaySize.width();
    const qreal dh = displaySize.height();
    const qreal x = rect.x();
    const qreal y = rect.y();
    const qreal w = rect.width();
    const qreal h = rect.height();
    switch (rotation) {
    case 90:
    case -270:
        return QRectF(y, x, h, w);
    case 180:
    case -180:
        return QRectF(dw - x - w, y, w, h);
    case 270:
    case -90:
        return QRectF(dh - y - h, dw - x - w, h, w);
    default:
        // Only y flips: on a page 842 high, y 50 with height 100 becomes 692.
        return QRectF(x, dh - y - h, w, h);
    }
}

bool isQuarterTurn(int rotation)
{
    return rotation == 90 || rotation == -90 || rotation == 270 || rotation == -270;
}
