// Shapes that annotation appearances draw from codes and numbers: line endings, the insert
// caret, the squiggly underline wave, and the painting of stamp path items. Coordinates are in
// page or item space with y down.
#pragma once

#include "document/StampPathItem.h"

#include <QPainterPath>
#include <QPair>
#include <QPointF>

class QPainter;

// Line-ending style codes of line and polyline appearances; any other code draws nothing.
enum LineEndingStyle {
    LineEndingButt = 0,
    LineEndingCircle = 1,
    LineEndingClosedArrow = 2,
    LineEndingDiamond = 3,
    LineEndingOpenArrow = 4,
    LineEndingReversedClosedArrow = 5,
    LineEndingReversedOpenArrow = 6,
    LineEndingSlash = 7,
    LineEndingSquare = 8,
};

// Adds the ending of the style at `at`, oriented along the direction from `from` to `at`; its
// size grows with the line width.
void addLineEndingPath(const QPointF& from, const QPointF& at, int style, QPainterPath& path, int width);
void addArrowPath(int width, const QPointF& from, const QPointF& at, QPainterPath& path, bool closed, bool reversed);
void addDiamondOrSquarePath(int width, const QPointF& from, const QPointF& at, QPainterPath& path, bool diamond);
void addCirclePath(int width, const QPointF& from, const QPointF& at, QPainterPath& path);
// A butt bar across the line (butt) or a slanted bar (slash) through `at`.
void addBarPath(int width, const QPointF& from, const QPointF& at, QPainterPath& path, bool butt);
// The two wings of an arrow head at `at` of length 4 * width + extraLength.
QPair<QPointF, QPointF> arrowWingPoints(int width, const QPointF& from, const QPointF& at, double extraLength);

// The curved insert caret standing on the rectangle's bottom edge; its apex rises one unit
// above the rectangle.
void addCaretPath(QPainterPath& path, double x, double y, double width, double height);

// A wave of quadratic segments from p1 to p2 around p1's base line, `height` from crest to
// trough, one crest or trough every `step`.
void addSquigglyPath(QPainterPath& path, const QPointF& p1, const QPointF& p2, bool startAbove, bool horizontal,
                     float step, float height);

// Paints the items in order, antialiased: outlines stroked with their pen, other items filled
// with their brush. Null items are skipped.
void paintPathItems(const StampPathItems& items, QPainter* painter);
