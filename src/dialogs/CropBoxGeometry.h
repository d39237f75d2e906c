// Page-space and display-space rectangles of the crop dialog.
#pragma once

#include <QRectF>
#include <QSizeF>

// The page-space rectangle (points, y up, unrotated) of a rectangle of the displayed page
// (points, y down) whose displayed size is displaySize and whose rotation is rotation: the
// inverse of rotateRectInPage.
QRectF rotateRectInPageF(const QSizeF& displaySize, const QRectF& rect, int rotation);

// Whether a rotation exchanges the page's width and height.
bool isQuarterTurn(int rotation);
