// Where Shift puts the end point of a dragged shape: lines and arrows snap to the axes and
// the diagonals, rectangles and ovals become squares in the pointer's quadrant.
#pragma once

#include <QPointF>

namespace ShapeConstraint {

enum Snap { Horizontal, Vertical, Diagonal };

// The direction of a line at the angle in degrees (counter-clockwise, 0 to below 360); the
// boundaries between the sectors (22.5, 67.5, ...) are diagonal.
Snap lineSnap(double angle);
// The square in the quadrant of p from s: the smaller displacement wins.
QPointF squareEnd(const QPointF& s, const QPointF& p);
// By shape kind: 0 and 5 snap, 1 and 4 square; other kinds keep p.
QPointF constrainedEnd(int shapeKind, const QPointF& s, const QPointF& p);

} // namespace ShapeConstraint
