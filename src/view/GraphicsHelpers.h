#pragma once

#include <QRectF>
#include <QTransform>

#include <functional>

class QPainter;

// Calls draw with rect mapped to device pixels (the painter's horizontal scale for both axes)
// while the painter's transform is reset, so that pens keep their width in screen pixels.
void paintRectInDeviceSpace(QPainter* painter, const std::function<void(const QRectF&)>& draw, const QRectF& rect);

// Maps the rectangle from onto the rectangle to; on an axis where from is flat the scale is 1.
QTransform transformBetweenRects(const QRectF& from, const QRectF& to);
