/*
 * Builds, copies and flattens paths held in two parallel malloc'd arrays, type bytes and points,
 * that share one count and capacity. The builders reserve their worst-case room first and then
 * append without further checks, so a failed reservation leaves the path's points untouched. Where
 * a figure begins is settled in appendPoint from newFigure and the close mark on the last point.
 * Curves, arcs and ellipses become cubics of three points each, starting at the point stored
 * before them; flatten() later replaces them with lines.
 */
#include "document/PathData.h"

#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace pathdata {

namespace {

constexpr int GrowthStep = 64;
// Quarter pieces of an arc shorter than this (degrees) are not drawn.
constexpr float ArcEpsilon = 0.000596046f;
// Distance of a control point from the end of its quarter ellipse, as a fraction of the radius:
// 4/3 * (sqrt(2) - 1).
constexpr float EllipseKappa = 0.552285f;
// A cubic that is still not flat after this many halvings is taken as flat.
constexpr int MaxSubdivisionDepth = 9;

// Working point for the curve arithmetic, in single precision; stored coordinates are narrowed
// when they are read into it.
struct FPoint {
    float x;
    float y;
};

FPoint operator+(FPoint a, FPoint b) { return {a.x + b.x, a.y + b.y}; }
FPoint operator-(FPoint a, FPoint b) { return {a.x - b.x, a.y - b.y}; }
FPoint operator*(FPoint a, float f) { return {a.x * f, a.y * f}; }
float dot(FPoint a, FPoint b) { return a.x * b.x + a.y * b.y; }
// Divided by the length of b, this is the signed distance of a from the line along b; isFlat
// relies on that.
float cross(FPoint a, FPoint b) { return a.x * b.y - a.y * b.x; }

FPoint toFPoint(const QPointF& p) { return {static_cast<float>(p.x()), static_cast<float>(p.y())}; }

bool lastPointClosed(const PathData* path)
{
    return path->count > 0 && (path->types[path->count - 1] & PathPointCloseMark) != 0;
}

// Appends one point into reserved room. A pending new figure or a closed last point makes it a
// start point whatever kind was asked for.
void appendPoint(PathData* path, double x, double y, uint8_t type)
{
    // The close mark asked for survives the change to a start point; only the kind is replaced.
    // Without the check on the last point, a point added after a closed one would carry on the
    // finished figure.
    if (path->newFigure || lastPointClosed(path))
        type = static_cast<uint8_t>((type & PathPointCloseMark) | PathPointStart);
    path->types[path->count] = type;
    path->points[path->count] = {x, y};
    ++path->count;
    path->newFigure = false;
}

// As appendPoint, but a point equal to the open last point of the current figure is skipped.
void appendContinuing(PathData* path, double x, double y, uint8_t type)
{
    // The comparison is exact. When a new figure is pending the point is kept even if it repeats
    // the last one, since the figure needs its own start.
    if (!path->newFigure && path->count > 0 && !lastPointClosed(path)) {
        const PathPoint& last = path->points[path->count - 1];
        if (last.x == x && last.y == y)
            return;
    }
    appendPoint(path, x, y, type);
}

void markLastClosed(PathData* path)
{
    // The test counts the points of the whole path. With fewer than two there is nothing to close,
    // but the next point still begins a new figure.
    if (path->count > 1)
        path->types[path->count - 1] |= PathPointCloseMark;
    path->newFigure = true;
}

QVector<FPoint> toFPoints(const QPointF* points, int count)
{
    QVector<FPoint> result(count);
    for (int i = 0; i < count; ++i)
        result[i] = toFPoint(points[i]);
    return result;
}

// Gives each point the offset to its Bezier control points: the difference of its neighbours times
// tension / 3, one-sided at the ends. For (0,0), (30,0), (60,30) and tension 0.5 the factor is
// 1/6, so the offsets are (5,0), (10,5) and (5,5). Two points or fewer get zero offsets, which
// makes the curve a straight line.
QVector<FPoint> openTangents(const QVector<FPoint>& p, float tension)
{
    const int n = p.size();
    QVector<FPoint> t(n, FPoint{0, 0});
    if (n <= 2)
        return t;
    const float a = tension / 3.0f;
    t[0] = (p[1] - p[0]) * a;
    for (int i = 1; i < n - 1; ++i)
        t[i] = (p[i + 1] - p[i - 1]) * a;
    t[n - 1] = (p[n - 1] - p[n - 2]) * a;
    return t;
}

QVector<FPoint> closedTangents(const QVector<FPoint>& p, float tension)
{
    const int n = p.size();
    const float a = tension / 3.0f;
    QVector<FPoint> t(n);
    // Neighbours wrap around: with three points, point 0 uses points 1 and 2. Adding n before
    // subtracting 1 keeps the index from going negative.
    for (int i = 0; i < n; ++i)
        t[i] = (p[(i + 1) % n] - p[(i + n - 1) % n]) * a;
    return t;
}

void appendBezier(PathData* path, FPoint c1, FPoint c2, FPoint end)
{
    appendPoint(path, c1.x, c1.y, PathPointBezier);
    appendPoint(path, c2.x, c2.y, PathPointBezier);
    appendPoint(path, end.x, end.y, PathPointBezier);
}

// The start point p[first] must already be in the path, and first + segments must be a valid
// index, because each step reads p[i + 1]. With the offsets of the openTangents example, the first
// segment gets the controls (5,0) and (20,-5).
void appendCurveSegments(PathData* path, const QVector<FPoint>& p, const QVector<FPoint>& t, int first, int segments)
{
    for (int i = first; i < first + segments; ++i)
        appendBezier(path, p[i] + t[i], p[i + 1] - t[i + 1], p[i + 1]);
}

// One cubic on the ellipse from geometric angle a1 to a2 (degrees); the first piece of an arc
// also appends its start point.
void appendArcPiece(PathData* path, float cx, float cy, float rx, float ry, float a1, float a2, bool withStart)
{
    const float pi = static_cast<float>(M_PI);
    const float toRadians = pi / 180.0f;
    const float g1 = a1 * toRadians;
    const float g2 = a2 * toRadians;
    // The geometric angle is turned into the ellipse's parameter, which differs when the radii do:
    // at 45 degrees with rx 20 and ry 10 it is atan2(20, 10), about 63.4 degrees.
    float t1 = std::atan2(rx * std::sin(g1), ry * std::cos(g1));
    float t2 = std::atan2(rx * std::sin(g2), ry * std::cos(g2));
    // atan2 jumps at half a turn. On a circle, a piece from 135 to 225 degrees gives 135 and -135;
    // lowering the first to -225 restores the real span of 90 degrees.
    if (std::fabs(t2 - t1) > pi) {
        if (t2 > t1)
            t2 -= 2 * pi;
        else
            t1 -= 2 * pi;
    }
    // k is the control distance as a fraction of the radius. A 90 degree piece has a half of 45
    // degrees and gets about 0.5523, matching EllipseKappa; a negative sweep makes k negative,
    // which turns the controls the other way.
    const float half = (t2 - t1) / 2.0f;
    const float sinHalf = std::sin(half);
    // A piece too short to resolve in single precision degenerates to its end points.
    const float k = sinHalf == 0.0f ? 0.0f : (1.0f - std::cos(half)) * 4.0f / 3.0f / sinHalf;

    const float cos1 = std::cos(t1), sin1 = std::sin(t1);
    const float cos2 = std::cos(t2), sin2 = std::sin(t2);
    // Asked for as a line, so an arc added to an open figure is joined to its last point;
    // appendPoint makes it a start when a figure begins.
    if (withStart)
        appendPoint(path, cx + rx * cos1, cy + ry * sin1, PathPointLine);
    appendBezier(path, {cx + rx * (cos1 - k * sin1), cy + ry * (sin1 + k * cos1)},
                 {cx + rx * (cos2 + k * sin2), cy + ry * (sin2 - k * cos2)}, {cx + rx * cos2, cy + ry * sin2});
}

// Tests whether the chord from p0 to p3 can stand for the cubic. Tolerance is compared with
// squared distances: for the chord (10,0), a control at (3,0.4) and tolerance 0.25, the cross
// product squared is 16, within 100 * 0.25. The controls must also lie in order along the chord,
// and may overshoot its ends only by the same margin.
bool isFlat(FPoint p0, FPoint p1, FPoint p2, FPoint p3, float tolerance)
{
    const FPoint d = p3 - p0;
    const float l2 = dot(d, d);
    const FPoint a1 = p1 - p0;
    const FPoint a2 = p2 - p0;
    // With the ends almost together the chord has no usable direction, so both controls must be
    // near p0; otherwise a loop returning to its start would vanish.
    if (l2 < tolerance)
        return dot(a1, a1) < tolerance && dot(a2, a2) < tolerance;

    const float limit = l2 * tolerance;
    const float c1 = cross(a1, d);
    const float c2 = cross(a2, d);
    const float d1 = dot(a1, d);
    const float d2 = dot(a2, d);
    const float d3 = dot(p3 - p2, d);
    return c1 * c1 <= limit && c2 * c2 <= limit && (d1 >= 0 || d1 * d1 <= limit) && (d3 >= 0 || d3 * d3 <= limit)
        && d1 < d2;
}

int subdivide(PathData* out, FPoint p0, FPoint p1, FPoint p2, FPoint p3, float tolerance, int depth)
{
    // Pieces at depth 10 are accepted without the flatness test, so one cubic yields at most 1024
    // lines. Only the end point is added; the start is already in the output.
    if (depth > MaxSubdivisionDepth || isFlat(p0, p1, p2, p3, tolerance)) {
        if (!reservePoints(out, 1))
            return PathOutOfMemory;
        appendPoint(out, p3.x, p3.y, PathPointLine);
        return PathOk;
    }
    // Splits the cubic at its middle by averaging control points; both halves share m. The first
    // half must be written before the second to keep the points in path order.
    const FPoint l1 = (p0 + p1) * 0.5f;
    const FPoint l2 = (p0 + p1 * 2.0f + p2) * 0.25f;
    const FPoint r1 = (p1 + p2 * 2.0f + p3) * 0.25f;
    const FPoint r2 = (p2 + p3) * 0.5f;
    const FPoint m = (l2 + r1) * 0.5f;
    const int status = subdivide(out, p0, l1, l2, m, tolerance, depth + 1);
    if (status != PathOk)
        return status;
    return subdivide(out, m, r1, r2, p3, tolerance, depth + 1);
}

// Lets flatten() skip a transform that would change nothing but still round the coordinates to
// single precision.
bool isIdentity(const QMatrix& m)
{
    constexpr double e = 1e-12;
    return std::fabs(m.m11() - 1) <= e && std::fabs(m.m22() - 1) <= e && std::fabs(m.m12()) <= e
        && std::fabs(m.m21()) <= e && std::fabs(m.dx()) <= e && std::fabs(m.dy()) <= e;
}

void freeArrays(PathData* path)
{
    std::free(path->types);
    std::free(path->points);
    path->types = nullptr;
    path->points = nullptr;
}

// Sets both arrays or neither. Arrays the path already has are overwritten without being freed, so
// callers pass a path that owns none.
bool allocateArrays(PathData* path, int capacity)
{
    auto* types = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    auto* points = static_cast<PathPoint*>(std::malloc(static_cast<size_t>(capacity) * sizeof(PathPoint)));
    if (!types || !points) {
        std::free(types);
        std::free(points);
        return false;
    }
    path->types = types;
    path->points = points;
    path->capacity = capacity;
    return true;
}

} // namespace

PathData* createPath(int fillMode)
{
    auto* path = new (std::nothrow) PathData;
    if (path)
        path->fillMode = fillMode;
    return path;
}

// The copy gets its own arrays with the same capacity, not just room for the points in use. Null
// means either a null path or no memory.
PathData* clonePath(const PathData* path)
{
    if (!path)
        return nullptr;
    PathData* copy = createPath(path->fillMode);
    if (!copy)
        return nullptr;
    if (path->capacity > 0) {
        if (!allocateArrays(copy, path->capacity)) {
            delete copy;
            return nullptr;
        }
        std::memcpy(copy->types, path->types, static_cast<size_t>(path->count));
        std::memcpy(copy->points, path->points, static_cast<size_t>(path->count) * sizeof(PathPoint));
    }
    copy->count = path->count;
    copy->newFigure = path->newFigure;
    return copy;
}

PathData* fromPainterPath(const QPainterPath& source, int fillMode)
{
    PathData* path = createPath(fillMode);
    // QPainterPath also counts as empty when it holds a single move. Such a source gives a path
    // without points that keeps the caller's fillMode; otherwise the fill rule of the source
    // replaces it below.
    if (!path || source.isEmpty())
        return path;

    const int n = source.elementCount();
    if (n > 0 && !allocateArrays(path, n)) {
        delete path;
        return nullptr;
    }
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = source.elementAt(i);
        // The remaining element kinds are the first control point of a curve and its two data
        // points, so each curve gives three Bezier entries. No close marks are set.
        uint8_t type = PathPointBezier;
        if (e.type == QPainterPath::MoveToElement)
            type = PathPointStart;
        else if (e.type == QPainterPath::LineToElement)
            type = PathPointLine;
        path->types[i] = type;
        path->points[i] = {e.x, e.y};
    }
    path->count = n;
    // Points added later start their own figure instead of extending the last imported one.
    path->newFigure = true;
    path->fillMode = source.fillRule() == Qt::WindingFill ? 1 : 0;
    return path;
}

int deletePath(PathData* path)
{
    if (!path)
        return PathInvalidParameter;
    freeArrays(path);
    delete path;
    return PathOk;
}

// Returns the path to an empty state but keeps the object; the fill mode goes back to 0 whatever
// it was before.
int resetPath(PathData* path)
{
    if (!path)
        return PathInvalidParameter;
    freeArrays(path);
    path->count = 0;
    path->capacity = 0;
    path->fillMode = 0;
    path->newFigure = true;
    return PathOk;
}

// Answers 1 for room and 0 for failure, unlike the status codes of the other functions. Success
// may move both arrays, so pointers into them must be fetched again afterwards.
int reservePoints(PathData* path, int extra)
{
    if (!path)
        return 0;
    // Summed in 64 bits so that a large count plus extra cannot overflow; a negative extra counts
    // as 0.
    const int64_t needed = static_cast<int64_t>(path->count) + std::max(extra, 0);
    if (needed <= path->capacity)
        return 1;
    // Grows by 64 points or to the exact need, whichever is larger: from an empty path, 13 points
    // reserve 64 and 200 reserve 200. The limit below keeps the byte size of the point array
    // within an int32_t.
    const int64_t capacity = path->capacity + (GrowthStep - 1) < needed ? needed : path->capacity + GrowthStep;
    if (capacity > std::numeric_limits<int32_t>::max() / static_cast<int64_t>(sizeof(PathPoint)))
        return 0;

    // The old arrays are released only once the new ones are filled, so a failed allocation leaves
    // the path as it was.
    PathData grown;
    if (!allocateArrays(&grown, static_cast<int>(capacity)))
        return 0;
    if (path->count > 0) {
        std::memcpy(grown.types, path->types, static_cast<size_t>(path->count));
        std::memcpy(grown.points, path->points, static_cast<size_t>(path->count) * sizeof(PathPoint));
    }
    freeArrays(path);
    path->types = grown.types;
    path->points = grown.points;
    path->capacity = grown.capacity;
    return 1;
}

int startFigure(PathData* path)
{
    if (!path)
        return PathInvalidParameter;
    path->newFigure = true;
    return PathOk;
}

int closeFigure(PathData* path)
{
    if (!path)
        return PathInvalidParameter;
    markLastClosed(path);
    return PathOk;
}

int closeAllFigures(PathData* path)
{
    if (!path)
        return PathInvalidParameter;
    // The point before each start ends the previous figure. For start, line, line, start, line the
    // loop marks index 2; the last figure has no start after it, so markLastClosed handles index
    // 4.
    for (int i = 1; i < path->count; ++i) {
        if ((path->types[i] & PathPointKindMask) == PathPointStart)
            path->types[i - 1] |= PathPointCloseMark;
    }
    markLastClosed(path);
    return PathOk;
}

// A null path gives an error code rather than 0 or 1, so callers compare with 1 instead of testing
// for nonzero. The mask is needed because the close mark shares the byte.
int hasCurves(const PathData* path)
{
    if (!path)
        return PathInvalidParameter;
    for (int i = 0; i < path->count; ++i) {
        if ((path->types[i] & PathPointKindMask) == PathPointBezier)
            return 1;
    }
    return 0;
}

int isLastPointClosed(const PathData* path)
{
    if (!path)
        return PathInvalidParameter;
    return lastPointClosed(path) ? 1 : 0;
}

int addLine(PathData* path, float x1, float y1, float x2, float y2)
{
    if (!path)
        return PathInvalidParameter;
    if (!reservePoints(path, 2))
        return PathOutOfMemory;
    // Lines that meet share a point: (0,0)-(10,0) followed by (10,0)-(10,10) stores three points.
    // The second point is added even when it equals the first.
    appendContinuing(path, x1, y1, PathPointLine);
    appendPoint(path, x2, y2, PathPointLine);
    return PathOk;
}

int addLines(PathData* path, const QPointF* points, int count)
{
    if (!path || count < 0 || (count > 0 && !points))
        return PathInvalidParameter;
    if (!reservePoints(path, count))
        return PathOutOfMemory;
    // Only the first point can merge with the end of the open figure; repeats within the list are
    // kept. A count of 0 succeeds without adding anything, even with null points.
    for (int i = 0; i < count; ++i) {
        const FPoint p = toFPoint(points[i]);
        if (i == 0)
            appendContinuing(path, p.x, p.y, PathPointLine);
        else
            appendPoint(path, p.x, p.y, PathPointLine);
    }
    return PathOk;
}

int addPolygon(PathData* path, const QPointF* points, int count)
{
    if (!path || !points || count < 3)
        return PathInvalidParameter;
    if (!reservePoints(path, count + 1))
        return PathOutOfMemory;
    const FPoint first = toFPoint(points[0]);
    // Asking for a start point gives the polygon its own figure even while another is still open.
    appendPoint(path, first.x, first.y, PathPointStart);
    FPoint last = first;
    for (int i = 1; i < count; ++i) {
        last = toFPoint(points[i]);
        appendPoint(path, last.x, last.y, PathPointLine);
    }
    if (last.x != first.x && last.y != first.y)
        appendPoint(path, first.x, first.y, PathPointLine);
    markLastClosed(path);
    return PathOk;
}

int addCurve(PathData* path, const QPointF* points, int count, float tension)
{
    if (!path || !points || count < 2)
        return PathInvalidParameter;
    // One start point plus three per segment: 4 points make 3 segments and need 10 entries.
    if (!reservePoints(path, 3 * count - 2))
        return PathOutOfMemory;
    const QVector<FPoint> p = toFPoints(points, count);
    const QVector<FPoint> t = openTangents(p, tension);
    // On a path with points the curve is joined by a line to the open figure, or shares its last
    // point when they coincide; appendPoint still makes it a start if a new figure is due.
    appendContinuing(path, p[0].x, p[0].y, path->count > 0 ? PathPointLine : PathPointStart);
    appendCurveSegments(path, p, t, 0, count - 1);
    return PathOk;
}

int addCurve(PathData* path, const QPointF* points, int count, int first, int segments, float tension)
{
    if (!path || !points || segments <= 0 || first < 0)
        return PathInvalidParameter;
    // The last point used is first + segments, which must stay below count: with 5 points and
    // first 2, at most 2 segments are allowed.
    if ((first == 0 && count <= 2 && segments == 1) || segments >= count - first)
        return PathInvalidParameter;
    if (!reservePoints(path, 3 * segments + 1))
        return PathOutOfMemory;
    const QVector<FPoint> p = toFPoints(points, count);
    // Offsets come from the whole point list, not just the drawn part, so the segments have the
    // same shape as in the full curve.
    const QVector<FPoint> t = openTangents(p, tension);
    appendContinuing(path, p[first].x, p[first].y, path->count > 0 ? PathPointLine : PathPointStart);
    appendCurveSegments(path, p, t, first, segments);
    return PathOk;
}

int addClosedCurve(PathData* path, const QPointF* points, int count, float tension)
{
    if (!path || !points || count < 3)
        return PathInvalidParameter;
    if (!reservePoints(path, 3 * count + 1))
        return PathOutOfMemory;
    const QVector<FPoint> p = toFPoints(points, count);
    const QVector<FPoint> t = closedTangents(p, tension);
    // If the open figure already ends at p[0], the point is skipped and the curve continues that
    // figure; otherwise it starts a new one.
    appendContinuing(path, p[0].x, p[0].y, PathPointStart);
    appendCurveSegments(path, p, t, 0, count - 1);
    // The segment from the last point back to the first is written separately, because
    // appendCurveSegments does not wrap its index.
    appendBezier(path, p[count - 1] + t[count - 1], p[0] - t[0], p[0]);
    markLastClosed(path);
    return PathOk;
}

// Must split the sweep exactly as addArc does, since addArc appends into the room counted here. A
// sweep of 200 degrees makes pieces of 90, 90 and 20, so 1 + 3 * 3 = 10 points; a full turn takes
// the 13 points of an ellipse.
int arcPointCount(float sweepAngle)
{
    if (std::fabs(sweepAngle) >= 360.0f)
        return 13;
    int pieces = 0;
    float remaining = sweepAngle;
    while (std::fabs(remaining) > 90.0f) {
        remaining -= remaining > 0 ? 90.0f : -90.0f;
        ++pieces;
    }
    if (std::fabs(remaining) > ArcEpsilon)
        ++pieces;
    return pieces == 0 ? 0 : 1 + 3 * pieces;
}

int addArc(PathData* path, float x, float y, float width, float height, float startAngle, float sweepAngle)
{
    // Written as a negated comparison so that NaN sizes are rejected as well.
    if (!path || !(width > 0) || !(height > 0))
        return PathInvalidParameter;
    if (!reservePoints(path, arcPointCount(sweepAngle)))
        return PathOutOfMemory;
    // A full turn or more ignores startAngle and the sign of the sweep.
    if (std::fabs(sweepAngle) >= 360.0f)
        return addEllipse(path, x, y, width, height);

    const float rx = width / 2.0f;
    const float ry = height / 2.0f;
    const float cx = x + rx;
    const float cy = y + ry;
    float angle = startAngle;
    float remaining = sweepAngle;
    bool first = true;
    // Starting at 30 degrees with a sweep of 200, the pieces run 30 to 120, 120 to 210 and 210 to
    // 230. Only the first adds a start point; the others continue from the end of the one before.
    // A sweep within ArcEpsilon adds nothing and still succeeds.
    while (std::fabs(remaining) > 90.0f) {
        const float piece = remaining > 0 ? 90.0f : -90.0f;
        appendArcPiece(path, cx, cy, rx, ry, angle, angle + piece, first);
        first = false;
        angle += piece;
        remaining -= piece;
    }
    if (std::fabs(remaining) > ArcEpsilon)
        appendArcPiece(path, cx, cy, rx, ry, angle, angle + remaining, first);
    return PathOk;
}

int addEllipse(PathData* path, float x, float y, float width, float height)
{
    if (!path)
        return PathInvalidParameter;
    if (!reservePoints(path, 13))
        return PathOutOfMemory;
    const float rx = width / 2.0f;
    const float ry = height / 2.0f;
    const float cx = x + rx;
    const float cy = y + ry;
    const float kx = EllipseKappa * rx;
    const float ky = EllipseKappa * ry;

    // Keeps the ellipse from being joined to an open figure. It starts at the right and passes cy
    // - ry, the left and cy + ry before closing; this direction matters for winding fills.
    path->newFigure = true;
    appendPoint(path, cx + rx, cy, PathPointStart);
    appendBezier(path, {cx + rx, cy - ky}, {cx + kx, cy - ry}, {cx, cy - ry});
    appendBezier(path, {cx - kx, cy - ry}, {cx - rx, cy - ky}, {cx - rx, cy});
    appendBezier(path, {cx - rx, cy + ky}, {cx - kx, cy + ry}, {cx, cy + ry});
    appendBezier(path, {cx + kx, cy + ry}, {cx + rx, cy + ky}, {cx + rx, cy});
    markLastClosed(path);
    return PathOk;
}

int transformPoints(const QMatrix* matrix, PathPoint* points, int count)
{
    if (!matrix || !points || count < 1)
        return PathInvalidParameter;
    for (int i = 0; i < count; ++i) {
        qreal x = 0;
        qreal y = 0;
        matrix->map(points[i].x, points[i].y, &x, &y);
        // Results are rounded to single precision and overwrite the input.
        points[i] = {static_cast<float>(x), static_cast<float>(y)};
    }
    return PathOk;
}

int flatten(PathData* path, const QMatrix* matrix, float flatness)
{
    if (!path || (path->count > 0 && !path->points))
        return PathInvalidParameter;
    // The transform comes before flattening, so flatness is measured in transformed units. It is
    // applied to the path itself and stays in effect when there are no curves or when flattening
    // later runs out of memory.
    if (matrix && path->count > 0 && !isIdentity(*matrix))
        transformPoints(matrix, path->points, path->count);
    if (path->count == 0 || hasCurves(path) != 1)
        return PathOk;

    PathData* flat = createPath(path->fillMode);
    if (!flat)
        return PathOutOfMemory;
    const float tolerance = std::fabs(flatness);
    bool malformed = false;
    int status = PathOk;
    for (int i = 0; i < path->count && status == PathOk;) {
        const uint8_t type = path->types[i];
        // This reference stays valid during the loop because only the arrays of flat are
        // reallocated.
        const PathPoint& point = path->points[i];
        if ((type & PathPointKindMask) != PathPointBezier) {
            if (!reservePoints(flat, 1)) {
                status = PathOutOfMemory;
                break;
            }
            appendPoint(flat, point.x, point.y, type);
            ++i;
            continue;
        }
        // A cubic needs the point before it as its start and three entries of its own.
        if (i == 0 || i + 2 >= path->count) {
            malformed = true;
            break;
        }
        const auto at = [path](int index) {
            return FPoint{static_cast<float>(path->points[index].x), static_cast<float>(path->points[index].y)};
        };
        // The start at i - 1 is already in flat, as a copied point or as the end of the previous
        // cubic, so subdivide adds only what follows it.
        status = subdivide(flat, at(i - 1), at(i), at(i + 1), at(i + 2), tolerance, 0);
        i += 3;
    }

    if (status == PathOk && malformed) {
        // A curve without its start or end points: the result is a degenerate figure at the origin.
        flat->count = 0;
        flat->newFigure = true;
        if (reservePoints(flat, 4)) {
            appendPoint(flat, 0, 0, PathPointStart);
            for (int k = 0; k < 3; ++k)
                appendPoint(flat, 0, 0, PathPointLine);
        } else {
            status = PathOutOfMemory;
        }
    }
    if (status != PathOk) {
        deletePath(flat);
        return status;
    }

    // The arrays of flat change owner, so only the object itself is deleted below; deletePath
    // would free memory the path now uses. The path's newFigure stays as it was, so later
    // additions behave as before flattening.
    freeArrays(path);
    path->types = flat->types;
    path->points = flat->points;
    path->count = flat->count;
    path->capacity = flat->capacity;
    delete flat;
    return PathOk;
}

} // namespace pathdata
