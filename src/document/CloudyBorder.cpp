/*
 * Turns a polygon into a cloud outline by setting equal circles along each edge and keeping the
 * outer arc of each. buildPath first weighs the corners to learn which way the polygon runs, then
 * walks the edges and trims each edge's first arc where it meets the last circle of the edge
 * before. Angles are in degrees with y pointing down, and they become single precision only where
 * the path or a direction needs it.
 */
#include "document/CloudyBorder.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double DegreesPerRadian = 180.0 / M_PI;

double angleOf(const QPointF& from, const QPointF& to)
{
    return std::atan2(to.y() - from.y(), to.x() - from.x()) * DegreesPerRadian;
}

double distance(const QPointF& a, const QPointF& b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

// Heron's formula; rounding on a straight corner must not give the root of a negative number.
double triangleArea(const QPointF& a, const QPointF& b, const QPointF& c)
{
    const double x = distance(a, b);
    const double y = distance(b, c);
    const double z = distance(c, a);
    const double s = (x + y + z) / 2;
    return std::sqrt(std::max(0.0, s * (s - x) * (s - y) * (s - z)));
}

// One edge of the outline with its row of arc centres.
struct CloudEdge {
    QPointF start;
    double angle = 0; // degrees
    int arcCount = 0;
    QPointF direction; // single precision cosine and sine of the angle

    CloudEdge(const QPointF& p, const QPointF& q, double centreStep) : start(p), angle(angleOf(p, q))
    {
        // At least 1, so an edge of no length still gets an arc. With radius 10 the centres lie
        // 14.14 apart, and an edge of 100 gives trunc(7.07 + 1) = 8 arcs, the last centred at
        // 98.99.
        arcCount = static_cast<int>(std::trunc(distance(p, q) / centreStep + 1));
        const float radians = static_cast<float>(angle / DegreesPerRadian);
        direction = QPointF(std::cos(radians), std::sin(radians));
    }

    QPointF centre(int j, double halfStep) const { return start + (2.0 * j * halfStep) * direction; }
};

} // namespace

CloudyBorder::CloudyBorder(int intensity, double lineWidth) : lineWidth(lineWidth), intensity(std::max(intensity, 1)) {}

double CloudyBorder::radius() const { return cloudyBorderSize(intensity, lineWidth); }

// The sums of the corner triangles that turn clockwise and counter-clockwise on the screen;
// the outline is mirrored when the counter-clockwise ones weigh more.
bool CloudyBorder::runsCounterClockwise() const
{
    QVector<QPointF> ring = points;
    // The first two points are repeated so that the corners at the last points can be read without
    // wrapping. A polygon that already repeats its first point only gains triangles of area 0.
    ring << points[0] << points[1];
    double clockwise = 0;
    double counterClockwise = 0;
    for (int i = 0; i < points.size(); ++i) {
        const double a = angleOf(ring[i], ring[i + 1]);
        const double c = angleOf(ring[i + 1], ring[i + 2]);
        const bool turnsClockwise = (a > 0 && (c > a || c < a - 180)) || (a < 0 && a < c && c < a + 180);
        (turnsClockwise ? clockwise : counterClockwise) += triangleArea(ring[i], ring[i + 1], ring[i + 2]);
    }
    return clockwise < counterClockwise;
}

QPainterPath CloudyBorder::buildPath(const QVector<QPointF>& vertices, bool closedOutline)
{
    points = vertices;
    closed = closedOutline;
    GraphicsPath cloud(QPainterPath(), 1);
    if (points.size() < 2)
        return cloud.toPainterPath();

    const bool reversed = runsCounterClockwise();
    // A closing point equal to the first is not an edge of its own: five points with the last
    // repeated give four edges.
    const int edges = points.size() - (points.last() == points.first() ? 1 : 0);
    const double r = radius();
    const double halfStep = r * std::cos(arcAngle / DegreesPerRadian);
    const auto edgeAt = [&](int i) {
        return CloudEdge(points[i % edges], points[(i + 1) % edges], 2 * halfStep);
    };

    for (int i = 0; i < edges; ++i) {
        const CloudEdge edge = edgeAt(i);
        // Adding edges before subtracting 1 keeps the index from going negative at the first edge,
        // whose predecessor is the last one.
        const CloudEdge previous = edgeAt(i + edges - 1);
        // Where the first arc meets the last arc of the previous edge.
        const QPointF previousCentre = previous.centre(previous.arcCount - 1, halfStep);
        // Two circles of radius r whose centres lie d apart cross at acos(d / 2r) from the line
        // between them. With radius 10 and centres 1.005 apart that is acos(0.05), about 87
        // degrees. The cap at 1 keeps acos defined when the circles do not reach each other.
        const float meet = static_cast<float>(std::min(1.0, distance(edge.start, previousCentre) / (2 * r)));
        const double g = std::acos(meet) * static_cast<float>(DegreesPerRadian);

        for (int j = 0; j < edge.arcCount; ++j) {
            // On an edge at angle 0 a middle arc runs from -135 to -20, a sweep of 115 that passes
            // a little beyond the crossing at -45; the last arc stops at -45, a sweep of 90.
            double from = edge.angle + arcAngle - 180;
            double to = j == edge.arcCount - 1 ? edge.angle - arcAngle : edge.angle - tailAngle;
            if (j == 0 && !reversed) {
                from = previous.angle + g - 180;
                to = edge.arcCount == 1 ? edge.angle - arcAngle : edge.angle - tailAngle;
            } else if (j == 0) {
                to = previous.angle - g - 360;
            }
            // fmod keeps the sign of its first operand, so a negative result is lifted into 0 to
            // 360 before the direction is chosen.
            double sweep = std::fmod(to - from, 360.0);
            if (sweep < 0)
                sweep += 360;
            // A mirrored arc is drawn backwards from the point opposite its end.
            const double startAngle = reversed ? to + 180 : from;
            if (reversed)
                sweep = -sweep;

            const QPointF centre = edge.centre(j, halfStep);
            cloud.startFigure();
            cloud.addArc(static_cast<float>(centre.x() - r), static_cast<float>(centre.y() - r),
                         static_cast<float>(2 * r), static_cast<float>(2 * r), static_cast<float>(startAngle),
                         static_cast<float>(sweep));
        }
    }
    return cloud.toPainterPath();
}

double cloudyBorderSize(int intensity, double lineWidth)
{
    // Intensity 2 gives 10 at width 0.5 and 30 at width 3; lines of width 1 or less do not shrink
    // the arcs.
    return lineWidth > 1 ? intensity * 5.0 * lineWidth : intensity * 5.0;
}

GraphicsPath makeCloudyPath(const GraphicsPath& path, int intensity, float lineWidth)
{
    CloudyBorder border(intensity, lineWidth);
    return GraphicsPath(border.buildPath(path.points(), true), 1);
}
