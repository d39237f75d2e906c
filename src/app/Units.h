#pragma once

#include <QPageSize>
#include <QRectF>
#include <QSize>
#include <QSizeF>

class QFont;

// Length conversions (72 points to the inch) and layout arithmetic, in single precision.
// Unit codes of convertUnit: 0 inch, 1 centimetre, 2 millimetre, 3 point, 4 pica; any other
// code is taken as point.
float convertUnit(int fromUnit, int toUnit, float value);
float unitToPoints(int unit, float value);
float pointsToUnit(int unit, float points);
// The convertUnit code of a preference measure unit (millimetre 0, point 1, inch 2, pica 3,
// centimetre 6); -1 for any other value.
int convertUnitOfMeasureUnit(int measureUnit);

// The rectangle (y upwards from the page's bottom) in the page turned clockwise by rotation
// (0, 90, 180, 270 or their negative forms), y downwards.
QRectF rotateRectInPage(const QSizeF& pageSize, const QRectF& rect, int rotation);
// The page-space rectangle of a rectangle of the displayed page whose displayed size is
// displaySize: the inverse of rotateRectInPage (the same mapping, given the displayed size).
QRectF rotateRectInPageF(const QSizeF& displaySize, const QRectF& rect, int rotation);

// The largest size of the source's aspect inside bounds; mode 1 covers bounds instead.
QSize fitSizeKeepAspect(const QSize& size, const QSize& bounds);
QSize fitSizeKeepAspect(const QSizeF& size, const QSize& bounds);
QSize fitSizeKeepAspect(const QSize& size, const QSize& bounds, int mode);
QSize truncatedSize(const QSizeF& size);

QSize pageSizePixels(const QPageSize& pageSize, int resolution);
int inchesToPixels(int resolution, float inches);
int centimetresToPixels(int resolution, float centimetres);
int picasToPixels(int resolution, float picas);
int inchesToPoints(float inches);
int centimetresToPoints(float centimetres);
float inchesToPicas(float inches);
float picasToInches(float picas);

QSizeF pointsToInches(const QSize& points);
QSizeF pointsToInches(const QSizeF& points);
QSizeF pointsToCentimetres(const QSize& points);
QSizeF pointsToMillimetres(const QSize& points);
QSizeF pointsToPicas(const QSize& points);
QSizeF pointsToPixels(const QSizeF& points, int resolution);

// Raises the font's pixel size from startPixelSize until its line height reaches height.
void fitFontPixelSize(QFont& font, double height, int startPixelSize);
