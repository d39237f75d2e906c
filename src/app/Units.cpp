/*
 * Converts lengths and does the arithmetic for placing and scaling pages. Unit conversions go
 * through points or inches, so a new unit needs one case in each direction rather than one for
 * each pair. Results that become int are cut towards zero, not rounded, and the order of
 * operations and the precision can decide which whole number comes out. The rectangle functions
 * share one mapping for both directions.
 */
#include "app/Units.h"

#include <QFont>
#include <QFontMetricsF>

#include <cmath>

namespace {

constexpr float kPointsPerInch = 72.f;
constexpr float kCentimetresPerInch = 2.54f;

} // namespace

float unitToPoints(int unit, float value)
{
    switch (unit) {
    case 0:
        return value * kPointsPerInch;
    case 1:
        return value / kCentimetresPerInch * kPointsPerInch;
    case 2:
        return value / kCentimetresPerInch * kPointsPerInch / 10.f;
    case 4:
        // Six picas make an inch, so one pica is 12 points.
        return value * kPointsPerInch / 6.f;
    default:
        return value;
    }
}

float pointsToUnit(int unit, float points)
{
    const float inches = points / kPointsPerInch;
    switch (unit) {
    case 0:
        return inches;
    case 1:
        return inches * kCentimetresPerInch;
    case 2:
        return inches * kCentimetresPerInch * 10.f;
    case 4:
        return inches * 6.f;
    default:
        return points;
    }
}

float convertUnit(int fromUnit, int toUnit, float value)
{
    // For example, 1 inch becomes 72 points and then 25.4 millimetres.
    return pointsToUnit(toUnit, unitToPoints(fromUnit, value));
}

int convertUnitOfMeasureUnit(int measureUnit)
{
    switch (measureUnit) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 0;
    case 3: return 4;
    case 6: return 1;
    // Passed on to convertUnit, -1 falls into its default case and counts as point.
    default: return -1;
    }
}

QRectF rotateRectInPage(const QSizeF& pageSize, const QRectF& rect, int rotation)
{
    const qreal W = pageSize.width();
    const qreal H = pageSize.height();
    const qreal x = rect.x();
    const qreal y = rect.y();
    const qreal w = rect.width();
    const qreal h = rect.height();
    // Take a 600 x 800 page and the rectangle x 10, y 20, 100 wide, 50 high. Unrotated it lands at
    // (10, 730), because y changes direction. At 90 it lands at (20, 10) and at 270 at (730, 490),
    // both with sides swapped to 50 x 100. At 180 it lands at (490, 20): the turn cancels the
    // change of y and mirrors x.
    switch (rotation) {
    case 90:
    case -270:
        return QRectF(y, x, h, w);
    case 180:
    case -180:
        return QRectF(W - x - w, y, w, h);
    case 270:
    case -90:
        return QRectF(H - y - h, W - x - w, h, w);
    default:
        return QRectF(x, H - y - h, w, h);
    }
}

QSize fitSizeKeepAspect(const QSize& size, const QSize& bounds, int mode)
{
    // The heights must not be 0, since both aspects divide by them. A 200 x 100 source in 100 x
    // 100 bounds is the wider one: mode 0 takes the full width and gives 100 x 50, mode 1 takes
    // the full height and gives 200 x 100.
    const float sourceAspect = float(size.width()) / float(size.height());
    const float boundsAspect = float(bounds.width()) / float(bounds.height());
    const bool wider = sourceAspect > boundsAspect;
    bool byWidth;
    if (mode == 0)
        byWidth = wider;
    else if (mode == 1)
        byWidth = !wider;
    else
        return QSize(-1, -1);
    if (byWidth)
        return QSize(bounds.width(), int(float(bounds.width()) / sourceAspect));
    const float inverse = float(size.height()) / float(size.width());
    return QSize(int(float(bounds.height()) / inverse), bounds.height());
}

QSize fitSizeKeepAspect(const QSize& size, const QSize& bounds)
{
    return fitSizeKeepAspect(size, bounds, 0);
}

QSize fitSizeKeepAspect(const QSizeF& size, const QSize& bounds)
{
    // The fractions are cut before the aspect is taken, so a side below 1 counts as 0.
    return fitSizeKeepAspect(truncatedSize(size), bounds, 0);
}

QSize truncatedSize(const QSizeF& size)
{
    return QSize(int(size.width()), int(size.height()));
}

QSize pageSizePixels(const QPageSize& pageSize, int resolution)
{
    return pageSize.sizePixels(resolution);
}

int inchesToPixels(int resolution, float inches)
{
    return int(float(resolution) * inches);
}

int centimetresToPixels(int resolution, float centimetres)
{
    const float product = float(resolution) * centimetres;
    // The division runs in double; in single precision the quotient could fall on the other side
    // of a whole pixel.
    return int(double(product) / 2.54);
}

int picasToPixels(int resolution, float picas)
{
    return int(float(resolution) * picas / 6.f);
}

int inchesToPoints(float inches)
{
    return int(inches * kPointsPerInch);
}

int centimetresToPoints(float centimetres)
{
    return int(centimetres * kPointsPerInch / kCentimetresPerInch);
}

float inchesToPicas(float inches)
{
    return inches * 6.f;
}

float picasToInches(float picas)
{
    return picas / 6.f;
}

QSizeF pointsToInches(const QSize& points)
{
    return QSizeF(float(points.width()) / kPointsPerInch, float(points.height()) / kPointsPerInch);
}

QSizeF pointsToInches(const QSizeF& points)
{
    return QSizeF(float(points.width()) / kPointsPerInch, float(points.height()) / kPointsPerInch);
}

QSizeF pointsToCentimetres(const QSize& points)
{
    const QSizeF inches = pointsToInches(points);
    return QSizeF(float(inches.width()) * kCentimetresPerInch,
                  float(inches.height()) * kCentimetresPerInch);
}

QSizeF pointsToMillimetres(const QSize& points)
{
    const QSizeF inches = pointsToInches(points);
    return QSizeF(float(inches.width()) * 25.4f, float(inches.height()) * 25.4f);
}

QSizeF pointsToPicas(const QSize& points)
{
    const QSizeF inches = pointsToInches(points);
    return QSizeF(float(inches.width()) * 6.f, float(inches.height()) * 6.f);
}

QSizeF pointsToPixels(const QSizeF& points, int resolution)
{
    // The sides stay floating point but hold whole pixels: 595 points at 96 dpi are 793.33 and
    // become 793.
    return QSizeF(std::trunc(float(resolution) * float(points.width()) / kPointsPerInch),
                  std::trunc(float(resolution) * float(points.height()) / kPointsPerInch));
}

void fitFontPixelSize(QFont& font, double height, int startPixelSize)
{
    // The font is changed in place and never made smaller than the start size, which must be above
    // 0 because Qt ignores other pixel sizes.
    for (int size = startPixelSize;; ++size) {
        font.setPixelSize(size);
        if (QFontMetricsF(font).height() >= height)
            return;
    }
}

QRectF rotateRectInPageF(const QSizeF& displaySize, const QRectF& rect, int rotation)
{
    // The size must be the displayed one, with sides swapped for a quarter turn: at 90, (20, 10,
    // 50, 100) on 800 x 600 returns to (10, 20, 100, 50).
    return rotateRectInPage(displaySize, rect, rotation);
}
