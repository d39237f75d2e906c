// The flat path model under GraphicsPath: one array of points and a parallel array of
// point-type bytes, with the operations that build, flatten and convert it. Every operation
// answers a PathStatus; room is reserved before anything is added, so a failed operation
// leaves the path as it was.
#pragma once

#include <QMatrix>
#include <QPainterPath>
#include <QPointF>

#include <cstdint>

struct PathPoint {
    double x;
    double y;
};

// Low two bits: the point kind. The close mark on the last point of a figure closes it.
enum PathPointType : uint8_t {
    PathPointStart = 0x00,
    PathPointLine = 0x01,
    PathPointBezier = 0x03,
    PathPointKindMask = 0x03,
    PathPointCloseMark = 0x80,
};

enum PathStatus {
    PathOk = 0,
    PathInvalidParameter = 2,
    PathOutOfMemory = 3,
};

struct PathData {
    int32_t fillMode = 0; // 0 alternate (odd-even), 1 winding
    int32_t count = 0;
    int32_t capacity = 0;
    uint8_t* types = nullptr;
    PathPoint* points = nullptr;
    bool newFigure = true; // the next appended point starts a figure
};

namespace pathdata {

constexpr float DefaultTension = 0.5f;

// Null when the record cannot be allocated.
PathData* createPath(int fillMode);
// A deep copy with the same capacity; null for a null source or when out of memory.
PathData* clonePath(const PathData* path);
// Element for element: move-to 0, line-to 1, curve points 3; no close marks. A path that Qt
// counts as empty gives an empty path with the requested fill mode, any other path takes its
// own fill rule.
PathData* fromPainterPath(const QPainterPath& path, int fillMode);
int deletePath(PathData* path);
int resetPath(PathData* path);

// Room for `extra` more points: 1 on success, 0 on failure (also for a missing path).
int reservePoints(PathData* path, int extra);

int startFigure(PathData* path);
int closeFigure(PathData* path);
int closeAllFigures(PathData* path);
// 1 or 0; 2 for a missing path.
int hasCurves(const PathData* path);
int isLastPointClosed(const PathData* path);

int addLine(PathData* path, float x1, float y1, float x2, float y2);
int addLines(PathData* path, const QPointF* points, int count);
int addPolygon(PathData* path, const QPointF* points, int count);

// Cardinal curves with the factor tension / 3.
int addCurve(PathData* path, const QPointF* points, int count, float tension = DefaultTension);
int addCurve(PathData* path, const QPointF* points, int count, int first, int segments, float tension);
int addClosedCurve(PathData* path, const QPointF* points, int count, float tension = DefaultTension);

// Degrees, growing clockwise on the screen (y down), 0 along +x.
int addArc(PathData* path, float x, float y, float width, float height, float startAngle, float sweepAngle);
int addEllipse(PathData* path, float x, float y, float width, float height);
// Points addArc adds for a sweep: 13 for a full turn, else 1 + 3 per quarter piece, 0 for none.
int arcPointCount(float sweepAngle);

int transformPoints(const QMatrix* matrix, PathPoint* points, int count);
// Replaces every cubic by line points within the flatness, after mapping through the matrix.
int flatten(PathData* path, const QMatrix* matrix, float flatness);

} // namespace pathdata
