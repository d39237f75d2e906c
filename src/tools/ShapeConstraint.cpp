/*
 * Computes the constrained end of a drag from its start, the pointer and the shape kind, with no
 * state kept between calls.
 */
#include "tools/ShapeConstraint.h"

#include <QLineF>

#include <cmath>

namespace ShapeConstraint {

Snap lineSnap(double a)
{
    // The horizontal sector wraps around zero, so it takes two ranges: 350 and 10 degrees both
    // count.
    if ((a >= 0 && a < 22.5) || (a > 337.5 && a < 360) || (a > 157.5 && a < 202.5))
        return Horizontal;
    if ((a > 67.5 && a < 112.5) || (a > 247.5 && a < 292.5))
        return Vertical;
    return Diagonal;
}

QPointF squareEnd(const QPointF& s, const QPointF& p)
{
    const double dx = p.x() - s.x();
    const double dy = p.y() - s.y();
    const auto sign = [](double d) { return d <= 0 ? -1.0 : 1.0; };
    // From (0, 0) to (10, 4) the height is smaller, so the end becomes (4, 4).
    if (std::fabs(dy) < std::fabs(dx))
        return QPointF(s.x() + sign(dx) * std::fabs(dy), p.y());
    return QPointF(p.x(), s.y() + sign(dy) * std::fabs(dx));
}

QPointF constrainedEnd(int shapeKind, const QPointF& s, const QPointF& p)
{
    switch (shapeKind) {
    case 0:
    case 5:
        switch (lineSnap(QLineF(s, p).angle())) {
        case Horizontal:
            return QPointF(p.x(), s.y());
        case Vertical:
            return QPointF(s.x(), p.y());
        default:
            return squareEnd(s, p);
        }
    case 1:
    case 4:
        return squareEnd(s, p);
    default:
        return p;
    }
}

} // namespace ShapeConstraint
