/*
 * Builds painter paths for line endings, the caret and the squiggly wave, and paints stamp path
 * items. addLineEndingPath picks a helper by style code, and each helper appends its figure to the
 * caller's path around the end point. Arrows and slashes take their direction from backwardAngle,
 * butt bars from the line's slope, while circles, squares and diamonds ignore the direction. The
 * path functions share no state, so calls can be combined on one path in any order.
 */
#include "document/AnnotationShapes.h"

#include <QPainter>
#include <QVector>

#include <cmath>

namespace {

// The half turn the line endings are drawn with.
constexpr double HalfTurn = 3.1415926;
// Angle in radians between the line and each wing, about 29 degrees.
constexpr double ArrowSpread = 0.5;
// Angle in radians between the line and the slash, about 43 degrees.
constexpr double SlashTilt = 0.75;
constexpr double VerticalTolerance = 1e-12;
constexpr double VerticalBarHalfLength = 5;

// Direction from `at` back towards `from`.
double backwardAngle(const QPointF& from, const QPointF& at)
{
    // atan2 gives the direction from `from` to `at`, and the half turn reverses it. For a line
    // from (0, 0) to (10, 0) the result is about pi, which points left, back along the line.
    return std::atan2(at.y() - from.y(), at.x() - from.x()) + HalfTurn;
}

QPointF mirroredWholeNumbers(const QPointF& wing, const QPointF& tip)
{
    // Reflects the wing through the tip, with both cut to whole numbers towards zero first. A tip
    // x of 20.7 and a wing x of 6.2 give 40 - 6 = 34.
    return QPointF(2 * std::trunc(tip.x()) - std::trunc(wing.x()), 2 * std::trunc(tip.y()) - std::trunc(wing.y()));
}

// The bar is horizontal and 10 units long whatever the line width.
void addVerticalLineBar(const QPointF& at, QPainterPath& path)
{
    path.moveTo(at.x() - VerticalBarHalfLength, at.y());
    path.lineTo(at.x() + VerticalBarHalfLength, at.y());
}

} // namespace

void addLineEndingPath(const QPointF& from, const QPointF& at, int style, QPainterPath& path, int width)
{
    switch (style) {
    case LineEndingButt:
        addBarPath(width, from, at, path, true);
        break;
    case LineEndingCircle:
        addCirclePath(width, from, at, path);
        break;
    case LineEndingClosedArrow:
        addArrowPath(width, from, at, path, true, false);
        break;
    case LineEndingDiamond:
        addDiamondOrSquarePath(width, from, at, path, true);
        break;
    case LineEndingOpenArrow:
        addArrowPath(width, from, at, path, false, false);
        break;
    case LineEndingReversedClosedArrow:
        addArrowPath(width, from, at, path, true, true);
        break;
    case LineEndingReversedOpenArrow:
        addArrowPath(width, from, at, path, false, true);
        break;
    case LineEndingSlash:
        addBarPath(width, from, at, path, false);
        break;
    case LineEndingSquare:
        addDiamondOrSquarePath(width, from, at, path, false);
        break;
    default:
        break;
    }
}

QPair<QPointF, QPointF> arrowWingPoints(int width, const QPointF& from, const QPointF& at, double extraLength)
{
    // With width 2 and an extra length of 10 the wings are 18 long. For a line from (0, 0) to
    // (100, 0) they end near (84.2, 8.6) and (84.2, -8.6).
    const double length = 4.0 * width + extraLength;
    const double angle = backwardAngle(from, at);
    const QPointF a = at + length * QPointF(std::cos(angle - ArrowSpread), std::sin(angle - ArrowSpread));
    const QPointF b = at + length * QPointF(std::cos(angle + ArrowSpread), std::sin(angle + ArrowSpread));
    return qMakePair(a, b);
}

void addArrowPath(int width, const QPointF& from, const QPointF& at, QPainterPath& path, bool closed, bool reversed)
{
    QPair<QPointF, QPointF> wings = arrowWingPoints(width, from, at, 10);
    // Reflected wings lie beyond the tip, so the head points back along the line. A wing at (84.2,
    // 8.6) with its tip at (100, 0) moves to (116, -8).
    if (reversed) {
        wings.first = mirroredWholeNumbers(wings.first, at);
        wings.second = mirroredWholeNumbers(wings.second, at);
    }
    path.moveTo(wings.first);
    path.lineTo(at);
    path.lineTo(wings.second);
    // The closed outline returns to the first wing and retraces the edge to the tip; closeSubpath
    // then leads back to the first wing, where the path began.
    if (closed) {
        path.lineTo(wings.first);
        path.lineTo(at);
        path.closeSubpath();
    }
}

void addDiamondOrSquarePath(int width, const QPointF&, const QPointF& at, QPainterPath& path, bool diamond)
{
    // Half the square's side, or half the diamond's diagonal: width 2 gives 12, so either figure
    // spans 24 units.
    const float d = width + 10.0f;
    const double x = at.x();
    const double y = at.y();
    QVector<QPointF> corners;
    if (diamond)
        corners = {{x - d, y}, {x, y - d}, {x + d, y}, {x, y + d}};
    else
        corners = {{x - d, y - d}, {x + d, y - d}, {x + d, y + d}, {x - d, y + d}};
    // Back to the first corner and along the first edge once more.
    path.moveTo(corners[0]);
    // With four corners i runs from 1 to 5 and the remainder gives corners 1, 2, 3, 0, 1.
    for (int i = 1; i <= corners.size() + 1; ++i)
        path.lineTo(corners[i % corners.size()]);
    path.closeSubpath();
}

void addCirclePath(int width, const QPointF&, const QPointF& at, QPainterPath& path)
{
    // The radius is 12.4 for width 2.
    const float r = 1.2f * width + 10.0f;
    path.addEllipse(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
    path.closeSubpath();
}

void addBarPath(int width, const QPointF& from, const QPointF& at, QPainterPath& path, bool butt)
{
    // Vertical lines are handled first, for butt and slash alike, because the slope below divides
    // by the x difference. Coinciding points also end up here.
    if (std::fabs(from.x() - at.x()) <= VerticalTolerance) {
        addVerticalLineBar(at, path);
        return;
    }
    if (butt) {
        const float h = 1.2f * width + 9.0f;
        const double slope = (from.y() - at.y()) / (from.x() - at.x());
        // A horizontal line needs its own case, since the perpendicular slope would divide by
        // zero.
        if (slope == 0) {
            path.moveTo(at.x(), at.y() - h);
            path.lineTo(at.x(), at.y() + h);
            return;
        }
        const double p = -1.0 / slope;
        // m is the x offset that puts each end h away from `at`, because m * m * (1 + p * p)
        // equals h * h. Width 2 gives h = 11.4; on a line of slope 1, p is -1 and m about 8.06, so
        // the bar runs from (+8.06, -8.06) to (-8.06, +8.06) around `at`.
        const double m = std::sqrt(double(h) * h / (p * p + 1));
        path.moveTo(at.x() + m, at.y() + p * m);
        path.lineTo(at.x() - m, at.y() - p * m);
        return;
    }
    const double angle = backwardAngle(from, at) - SlashTilt;
    // This is half the slash, as the offset is applied to both sides of `at`: width 2 gives 13
    // each way.
    const double length = 1.5 * width + 10;
    const QPointF offset = length * QPointF(std::cos(angle), std::sin(angle));
    path.moveTo(at + offset);
    path.lineTo(at - offset);
}

void addCaretPath(QPainterPath& path, double x, double y, double width, double height)
{
    const double bottom = y + height;
    const double cx = x + width / 2;
    const QPointF apex(cx, y - 1);
    // For a rectangle at (0, 0) of 10 by 20, low is (5.5, 18), high is (4.5, 15) and the apex is
    // (5, -1). The second curve uses the same two control points in swapped order, not mirrored
    // ones.
    const QPointF low(cx + 0.5, bottom - height / 10);
    const QPointF high(cx - 0.5, bottom - height / 4);
    path.moveTo(x, bottom);
    path.cubicTo(low, high, apex);
    path.cubicTo(high, low, QPointF(x + width, bottom));
}

void addSquigglyPath(QPainterPath& path, const QPointF& p1, const QPointF& p2, bool startAbove, bool horizontal,
                     float step, float height)
{
    // A step that does not advance would never reach the end.
    if (p1 == p2 || !(step > 0))
        return;

    const double a1 = horizontal ? p1.x() : p1.y();
    const double a2 = horizontal ? p2.x() : p2.y();
    // The base line comes from p1 alone; p2 contributes its position along the wave, and its other
    // coordinate matters only if the path starts there.
    const double base = horizontal ? p1.y() : p1.x();
    const double start = std::min(a1, a2);
    const double end = std::max(a1, a2);
    // The vertical wave may run one step past its end.
    const double limit = horizontal ? end : end + step;
    const float half = height / 2;
    const auto point = [&](double along, bool above) {
        // Above is the smaller y of a horizontal wave and the larger x of a vertical one.
        if (horizontal)
            return QPointF(along, above ? base - half : base + half);
        return QPointF(above ? base + half : base - half, along);
    };

    // The wave always runs towards larger coordinates, so it starts at whichever point comes first
    // along the axis.
    path.moveTo(a1 <= a2 ? p1 : p2);

    QVector<QPointF> points;
    bool phase = startAbove;
    float c = static_cast<float>(start);
    while (c < limit) {
        points.append(point(c, phase));
        phase = !phase;
        const float next = c + step;
        // For a large coordinate a small step can vanish in float rounding: 16777216 + 1 is still
        // 16777216 as a float. Without this exit the loop would not end.
        if (next == c)
            break;
        c = next;
    }
    if (!points.isEmpty()) {
        const double last = horizontal ? points.last().x() : points.last().y();
        // A point at the end is added only if more than a third of a step is left. From 0 to 10,
        // step 4 samples 0, 4, 8 and adds 10, as 9.33 < 10; step 3 samples 0, 3, 6, 9 and adds
        // nothing.
        if (last + step / 3 < end)
            points.append(point(end, phase));
    }
    // Points are used in pairs, the first as control point and the second as the curve's end. An
    // unpaired last point is not drawn.
    for (int i = 0; i + 1 < points.size(); i += 2)
        path.quadTo(points[i], points[i + 1]);
}

void paintPathItems(const StampPathItems& items, QPainter* painter)
{
    if (!painter)
        return;
    // Qt 5.15's replacement for the high-quality antialiasing hint.
    painter->setRenderHint(QPainter::Antialiasing, true);
    for (const QSharedPointer<StampPathItem>& item : items) {
        if (!item)
            continue;
        // Saving and restoring keeps one item's painting from affecting the next. The antialiasing
        // hint is set before the first save, so it stays on the caller's painter.
        painter->save();
        if (item->kind == StampPathItem::Outline)
            painter->strokePath(item->path, item->pen);
        else
            painter->fillPath(item->path, item->brush);
        painter->restore();
    }
}
