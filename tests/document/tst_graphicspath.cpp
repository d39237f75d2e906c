/*
 * Builds small paths with GraphicsPath and the pathdata functions beneath it, then compares the
 * stored points with coordinates worked out by hand. The helpers read a path back as a list of
 * points or of types alone, and the tests check these lists along with the returned status codes
 * and a few PathData fields. QtTest runs the private slots, taking the rows for a test from the
 * slot of the same name ending in _data. Tests share just the constant point lists and build their
 * own paths, so they do not depend on running order.
 */
#include "document/GraphicsPath.h"

#include <QDataStream>
#include <QtTest>

#include <cmath>

namespace {

struct Point {
    double x;
    double y;
    int type;
};

// Copies the points by value, so the list stays valid when the path later changes. A path without
// data gives an empty list, as the null test is part of the loop condition.
QVector<Point> contents(const GraphicsPath& path)
{
    QVector<Point> result;
    const PathData* data = path.data();
    for (int i = 0; data && i < data->count; ++i)
        result.append({data->points[i].x, data->points[i].y, data->types[i]});
    return result;
}

// The first difference between the path's points and the expected ones, or an empty text.
QString difference(const GraphicsPath& path, const QVector<Point>& expected, double tolerance = 1e-3)
{
    const QVector<Point> actual = contents(path);
    if (actual.size() != expected.size())
        return QStringLiteral("%1 points, expected %2").arg(actual.size()).arg(expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        const Point& a = actual[i];
        const Point& e = expected[i];
        // Types must match exactly, close mark included; the tolerance on x and y absorbs rounding
        // and shortened constants such as 0.552285.
        if (a.type != e.type || std::fabs(a.x - e.x) > tolerance || std::fabs(a.y - e.y) > tolerance)
            return QStringLiteral("point %1 is (%2, %3) type %4, expected (%5, %6) type %7")
                .arg(i).arg(a.x).arg(a.y).arg(a.type).arg(e.x).arg(e.y).arg(e.type);
    }
    return QString();
}

bool near(const QPointF& a, const QPointF& b, double tolerance = 1e-4)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
}

QVector<int> types(const GraphicsPath& path)
{
    QVector<int> result;
    for (const Point& p : contents(path))
        result.append(p.type);
    return result;
}

// Plain int copies, since QCOMPARE wants the same type on both sides and Point::type is an int.
constexpr int S = PathPointStart;
constexpr int L = PathPointLine;
constexpr int B = PathPointBezier;
constexpr int Closed = PathPointCloseMark;

// The last corners matter: the square ends at (0, 10), sharing x with its first point, while the
// triangle ends at (5, 5), which differs from (0, 0) in both coordinates. addPolygon() treats the
// two differently.
const QVector<QPointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const QVector<QPointF> triangle{{0, 0}, {10, 0}, {5, 5}};

} // namespace

class TestGraphicsPath : public QObject {
    Q_OBJECT
private slots:
    void continuingFiguresSkipDuplicatePoints();
    void polygonRepeatsFirstPointOnlyWhenBothCoordinatesDiffer_data();
    void polygonRepeatsFirstPointOnlyWhenBothCoordinatesDiffer();
    void invalidParametersChangeNothing();
    void closeMarksAndFigureStarts();
    void capacityGrowsBySixtyFourOrToTheNeed();
    void copiesAreDeep();

    void openCardinalCurve();
    void closedCardinalCurve();
    void closedCurveContinuesAnOpenFigureAtItsFirstPoint();
    void curveSegmentRange();
    void ellipseHasThirteenPoints();
    void arcPointCounts_data();
    void arcPointCounts();
    void arcFollowsTheEllipse();
    void arcJoinsTheCurrentFigure();

    void flattenLeavesLinesAlone();
    void flattenEllipse();
    void flattenMapsThroughMatrix();
    void flattenDegenerateCurveKeepsThePath();
    void flattenKeepsTheTurnsOfAStraightCurve();

    void fromPainterPath();
    void toPainterPathRoundTrip();
    void toPainterPathOfClosedPolygons();
    void toPainterPathClosesTheLastFigure();
    void serializeIsQtsStreamForm();
    void toPathItems();
};

void TestGraphicsPath::continuingFiguresSkipDuplicatePoints()
{
    GraphicsPath path;
    // Six points go in through the three non-empty calls and four are stored: (5, 0) and (9, 0)
    // arrive again as the start of the next piece and are dropped. An empty list counts as success
    // and adds nothing.
    QCOMPARE(path.addLine(QLineF(0, 0, 5, 0)), 0);
    QCOMPARE(path.addLine(QLineF(5, 0, 9, 0)), 0); // starts at the open last point
    QCOMPARE(path.addLines({}), 0);
    QCOMPARE(path.addLines({{9, 0}, {9, 4}}), 0);
    QVERIFY2(difference(path, {{0, 0, S}, {5, 0, L}, {9, 0, L}, {9, 4, L}}).isEmpty(),
             qPrintable(difference(path, {{0, 0, S}, {5, 0, L}, {9, 0, L}, {9, 4, L}})));

    // After a close mark the same point starts a new figure.
    GraphicsPath closed;
    closed.addPolygon(triangle);
    closed.addLine(QLineF(0, 0, 1, 1));
    QCOMPARE(types(closed), (QVector<int>{S, L, L, L | Closed, S, L}));

    // A pending new figure keeps the point as well.
    GraphicsPath restarted;
    restarted.addLine(QLineF(0, 0, 5, 0));
    restarted.startFigure();
    restarted.addLines({{5, 0}, {5, 5}});
    QCOMPARE(types(restarted), (QVector<int>{S, L, S, L}));
}

void TestGraphicsPath::polygonRepeatsFirstPointOnlyWhenBothCoordinatesDiffer_data()
{
    // The triangle grows from 3 points to 4 because its first point is appended. The other two
    // polygons keep their size, as their last point shares x = 0 or y = 0 with (0, 0).
    QTest::addColumn<QVector<QPointF>>("polygon");
    QTest::addColumn<int>("count");

    QTest::newRow("square: last shares x with first") << square << 4;
    QTest::newRow("triangle: first repeated") << triangle << 4;
    QTest::newRow("last shares y with first") << QVector<QPointF>{{0, 0}, {5, 5}, {10, 0}} << 3;
}

void TestGraphicsPath::polygonRepeatsFirstPointOnlyWhenBothCoordinatesDiffer()
{
    QFETCH(QVector<QPointF>, polygon);
    QFETCH(int, count);

    GraphicsPath path;
    // An open figure beforehand shows that the polygon starts its own figure instead of continuing
    // this one; mid(2) then cuts off the line's two points.
    path.addLine(QLineF(-5, -5, -1, -1));
    QCOMPARE(path.addPolygon(polygon), 0);
    const QVector<Point> points = contents(path).mid(2);
    QCOMPARE(points.size(), count);
    QCOMPARE(points.first().type, S);
    QCOMPARE(points.last().type, L | Closed);
    QCOMPARE(QPointF(points.first().x, points.first().y), polygon.first());
    QVERIFY(path.data()->newFigure);
}

void TestGraphicsPath::invalidParametersChangeNothing()
{
    GraphicsPath path;
    path.addLine(QLineF(1, 1, 2, 2));
    const QVector<int> before = types(path);

    // A polygon and a closed curve refuse two points, an open curve refuses one, and an arc
    // refuses a zero width or a negative height.
    QCOMPARE(path.addPolygon({{0, 0}, {1, 1}}), int(PathInvalidParameter));
    QCOMPARE(path.addCurve({{0, 0}}), int(PathInvalidParameter));
    QCOMPARE(path.addClosedCurve({{0, 0}, {1, 1}}), int(PathInvalidParameter));
    QCOMPARE(path.addArc(QRectF(0, 0, 0, 10), 0, 90), int(PathInvalidParameter));
    QCOMPARE(path.addArc(QRectF(0, 0, 10, -1), 0, 90), int(PathInvalidParameter));
    const QPointF one(3, 3);
    QCOMPARE(pathdata::addLines(path.data(), &one, -1), int(PathInvalidParameter));
    QCOMPARE(types(path), before);

    // Every operation on a missing path.
    QCOMPARE(pathdata::addLine(nullptr, 0, 0, 1, 1), int(PathInvalidParameter));
    QCOMPARE(pathdata::addEllipse(nullptr, 0, 0, 1, 1), int(PathInvalidParameter));
    QCOMPARE(pathdata::flatten(nullptr, nullptr, 1), int(PathInvalidParameter));
    QCOMPARE(pathdata::closeFigure(nullptr), int(PathInvalidParameter));
    QCOMPARE(pathdata::transformPoints(nullptr, nullptr, 1), int(PathInvalidParameter));
    // reservePoints() answers 1 for success and 0 for failure, the reverse of the status codes
    // above, so 0 is a refusal here.
    QCOMPARE(pathdata::reservePoints(nullptr, 1), 0);
}

void TestGraphicsPath::closeMarksAndFigureStarts()
{
    GraphicsPath path;
    path.addLines({{0, 0}, {1, 0}});
    path.startFigure();
    path.addLines({{2, 0}, {3, 0}});
    QCOMPARE(pathdata::isLastPointClosed(path.data()), 0);
    // The first figure gets its mark too, although startFigure() left it open and it is no longer
    // the current one.
    pathdata::closeAllFigures(path.data());
    QCOMPARE(types(path), (QVector<int>{S, L | Closed, S, L | Closed}));
    QCOMPARE(pathdata::isLastPointClosed(path.data()), 1);

    // A one-point figure gets no mark, but the next point starts a new figure.
    GraphicsPath single;
    single.addLines({{0, 0}});
    QCOMPARE(single.closeFigure(), 0);
    // The repeated (0, 0) is stored again as a start, because closing makes a new figure pending
    // even where there is no line to close.
    single.addLines({{0, 0}, {1, 1}});
    QCOMPARE(types(single), (QVector<int>{S, S, L}));
}

void TestGraphicsPath::capacityGrowsBySixtyFourOrToTheNeed()
{
    // No points are stored in this test, so the growth rule shows alone: the new capacity is the
    // larger of the need and the old capacity plus 64. A need of 200 beats 64 + 64 = 128, while a
    // need of 230 gets 200 + 64 = 264. A refused request leaves the capacity as it was.
    PathData* path = pathdata::createPath(1);
    QVERIFY(path);
    QCOMPARE(pathdata::reservePoints(path, 10), 1);
    QCOMPARE(path->capacity, 64);
    QCOMPARE(pathdata::reservePoints(path, 64), 1);
    QCOMPARE(path->capacity, 64);
    QCOMPARE(pathdata::reservePoints(path, 200), 1);
    QCOMPARE(path->capacity, 200);
    QCOMPARE(pathdata::reservePoints(path, 230), 1);
    QCOMPARE(path->capacity, 264);
    QCOMPARE(pathdata::reservePoints(path, std::numeric_limits<int>::max()), 0);
    QCOMPARE(path->capacity, 264);
    QCOMPARE(pathdata::resetPath(path), 0);
    QCOMPARE(path->capacity, 0);
    QCOMPARE(path->fillMode, 0);
    // createPath() hands out a raw pointer with no owning object here, so the test deletes it
    // itself.
    QCOMPARE(pathdata::deletePath(path), 0);
}

void TestGraphicsPath::copiesAreDeep()
{
    // With an empty painter path the second argument becomes the fill mode. Mode 0 differs from
    // the default of 1, so a copy that lost the mode would show.
    GraphicsPath original(QPainterPath(), 0);
    original.addPolygon(square);
    GraphicsPath copy(original);
    GraphicsPath assigned;
    assigned = original;
    original.addLine(QLineF(50, 50, 60, 60));
    original.setFillMode(1);

    for (const GraphicsPath* path : {&copy, &assigned}) {
        QCOMPARE(path->points(), square);
        QCOMPARE(path->data()->fillMode, 0);
        QCOMPARE(path->data()->capacity, 64);
        QVERIFY(path->data()->newFigure);
    }
}

void TestGraphicsPath::openCardinalCurve()
{
    GraphicsPath straight;
    QCOMPARE(straight.addCurve({{0, 0}, {10, 5}}), 0);
    // With just two points the control points fall on the end points, which gives a straight line
    // in curve form.
    QVERIFY2(difference(straight, {{0, 0, S}, {0, 0, B}, {10, 5, B}, {10, 5, B}}).isEmpty(), "");

    // Control points lie a sixth of a difference away from their curve point. In the middle that
    // is the difference of the two neighbours, (20, 0) / 6 = (3.33, 0), so x runs 6.67, 10, 13.33.
    // At an end it is the difference to the one neighbour, (10, 10) / 6.
    const double sixth = 10.0 / 6;
    GraphicsPath path;
    QCOMPARE(path.addCurve({{0, 0}, {10, 10}, {20, 0}}), 0);
    const QVector<Point> expected{{0, 0, S},
                                  {sixth, sixth, B},  {10 - 2 * sixth, 10, B}, {10, 10, B},
                                  {10 + 2 * sixth, 10, B}, {20 - sixth, sixth, B}, {20, 0, B}};
    QVERIFY2(difference(path, expected).isEmpty(), qPrintable(difference(path, expected)));
    QVERIFY(!path.data()->newFigure);

    // On a non-empty path the curve joins the figure with a line.
    GraphicsPath joined;
    joined.addLine(QLineF(-10, 0, -5, 0));
    joined.addCurve({{0, 0}, {10, 10}});
    QCOMPARE(types(joined), (QVector<int>{S, L, L, B, B, B}));
}

void TestGraphicsPath::closedCardinalCurve()
{
    // On a closed curve the neighbours wrap round: at (0, 0) the difference is (10, 0) - (5, 10) =
    // (5, -10), and a sixth of it is (0.83, -1.67). Three segments of three points plus the start
    // make ten, the last lying on the first and carrying the close mark.
    const double sixth = 10.0 / 6;
    GraphicsPath path;
    QCOMPARE(path.addClosedCurve({{0, 0}, {10, 0}, {5, 10}}), 0);
    const QVector<Point> expected{{0, 0, S},
                                  {sixth / 2, -sixth, B}, {10 - sixth / 2, -sixth, B}, {10, 0, B},
                                  {10 + sixth / 2, sixth, B}, {5 + sixth, 10, B}, {5, 10, B},
                                  {5 - sixth, 10, B}, {-sixth / 2, sixth, B}, {0, 0, B | Closed}};
    QVERIFY2(difference(path, expected).isEmpty(), qPrintable(difference(path, expected)));
    QVERIFY(path.data()->newFigure);
}

void TestGraphicsPath::closedCurveContinuesAnOpenFigureAtItsFirstPoint()
{
    // The three segments give nine curve points. A line ending at (10, 0) already supplies the
    // start, so nine are added. After a line ending at (9, 0) the curve gets a start point of its
    // own, not a joining line as an open curve would.
    const QVector<QPointF> curve{{10, 0}, {20, 10}, {0, 10}};

    GraphicsPath continued;
    continued.addLine(QLineF(0, 0, 10, 0));
    continued.addClosedCurve(curve);
    QCOMPARE(continued.data()->count, 2 + 9);
    QCOMPARE(continued.data()->types[2], uint8_t(B));

    GraphicsPath separate;
    separate.addLine(QLineF(0, 0, 9, 0));
    separate.addClosedCurve(curve);
    QCOMPARE(separate.data()->count, 2 + 10);
    QCOMPARE(separate.data()->types[2], uint8_t(S));
}

void TestGraphicsPath::curveSegmentRange()
{
    const QVector<QPointF> points{{0, 0}, {10, 10}, {20, 0}, {30, 10}};
    GraphicsPath path;
    PathData* data = path.data();
    // Offset 1 with two segments runs from the second point to the fourth and stores 1 + 2 * 3 = 7
    // points. Tangents taken from the chosen points alone would leave (10, 10) along (10, -10) / 6
    // instead.
    QCOMPARE(pathdata::addCurve(data, points.constData(), 4, 1, 2, 0.5f), 0);
    // Tangents over all points: the segment from (10, 10) leaves along (20, 0) / 6.
    const double sixth = 10.0 / 6;
    const QVector<Point> expected{{10, 10, S},
                                  {10 + 2 * sixth, 10, B}, {20 - 2 * sixth, 0, B}, {20, 0, B},
                                  {20 + 2 * sixth, 0, B}, {30 - sixth, 10 - sixth, B}, {30, 10, B}};
    QVERIFY2(difference(path, expected).isEmpty(), qPrintable(difference(path, expected)));

    // Refused in turn: three segments from offset 1, which would need index 4 when the last is 3;
    // no segments; two points in total; a negative offset. This form refuses two points although
    // addCurve() on GraphicsPath accepts them.
    QCOMPARE(pathdata::addCurve(data, points.constData(), 4, 1, 3, 0.5f), int(PathInvalidParameter));
    QCOMPARE(pathdata::addCurve(data, points.constData(), 4, 0, 0, 0.5f), int(PathInvalidParameter));
    QCOMPARE(pathdata::addCurve(data, points.constData(), 2, 0, 1, 0.5f), int(PathInvalidParameter));
    QCOMPARE(pathdata::addCurve(data, points.constData(), 4, -1, 1, 0.5f), int(PathInvalidParameter));
    QCOMPARE(data->count, expected.size());
}

void TestGraphicsPath::ellipseHasThirteenPoints()
{
    GraphicsPath path;
    path.addLine(QLineF(0, 0, 20, 5)); // ends where the ellipse starts: still a new figure
    QCOMPARE(path.addEllipse(QRectF(0, 0, 20, 10)), 0);
    // 0.552285 times the half-axis is the usual control distance for a quarter ellipse drawn as
    // one Bezier piece, here 5.52 across and 2.76 down. Four quarters of three points plus the
    // start make 13, beginning at the right-hand end and passing y = 0 first.
    const double kx = 0.552285 * 10;
    const double ky = 0.552285 * 5;
    const QVector<Point> expected{
        {0, 0, S}, {20, 5, L},
        {20, 5, S},
        {20, 5 - ky, B}, {10 + kx, 0, B}, {10, 0, B},
        {10 - kx, 0, B}, {0, 5 - ky, B}, {0, 5, B},
        {0, 5 + ky, B}, {10 - kx, 10, B}, {10, 10, B},
        {10 + kx, 10, B}, {20, 5 + ky, B}, {20, 5, B | Closed}};
    QVERIFY2(difference(path, expected).isEmpty(), qPrintable(difference(path, expected)));
    QVERIFY(path.data()->newFigure);
}

void TestGraphicsPath::arcPointCounts_data()
{
    QTest::addColumn<float>("sweep");
    QTest::addColumn<int>("count");

    // A sweep is cut into pieces of at most 90 degrees with three points each, plus one start
    // point: 180 gives 2 * 3 + 1 = 7 and 359 gives 4 * 3 + 1 = 13. A remainder of 0.0005 degrees
    // adds no piece, so 90.0005 stays at 4, and sweeps beyond a full turn stay at 13.
    QTest::newRow("0") << 0.0f << 0;
    QTest::newRow("within epsilon") << 0.0005f << 0;
    QTest::newRow("45") << 45.0f << 4;
    QTest::newRow("90") << 90.0f << 4;
    QTest::newRow("-90") << -90.0f << 4;
    QTest::newRow("180") << 180.0f << 7;
    QTest::newRow("90 and a sliver") << 90.0005f << 4;
    QTest::newRow("270") << 270.0f << 10;
    QTest::newRow("359") << 359.0f << 13;
    QTest::newRow("360") << 360.0f << 13;
    QTest::newRow("-400") << -400.0f << 13;
}

void TestGraphicsPath::arcPointCounts()
{
    QFETCH(float, sweep);
    QFETCH(int, count);

    GraphicsPath path;
    QCOMPARE(path.addArc(QRectF(0, 0, 20, 20), 30, sweep), 0);
    QCOMPARE(path.data()->count, count);
    QCOMPARE(pathdata::arcPointCount(sweep), count);
    if (std::fabs(sweep) >= 360) {
        // A full turn is the closed ellipse from angle 0, whatever the start.
        QCOMPARE(path.points().first(), QPointF(20, 10));
        QCOMPARE(pathdata::isLastPointClosed(path.data()), 1);
    }
}

void TestGraphicsPath::arcFollowsTheEllipse()
{
    // A quarter of a circle, clockwise on the screen from +x to +y.
    GraphicsPath quarter;
    quarter.addArc(QRectF(0, 0, 20, 20), 0, 90);
    const double k = 10 * 0.5522847;
    const QVector<Point> expected{{20, 10, S}, {20, 10 + k, B}, {10 + k, 20, B}, {10, 20, B}};
    QVERIFY2(difference(quarter, expected).isEmpty(), qPrintable(difference(quarter, expected)));

    GraphicsPath back;
    back.addArc(QRectF(0, 0, 20, 20), 0, -90);
    QVERIFY2(difference(back, {{20, 10, S}, {20, 10 - k, B}, {10 + k, 0, B}, {10, 0, B}}).isEmpty(), "");

    // Angles are geometric: on a 40 x 20 ellipse the 45 degree end lies on the diagonal ray.
    GraphicsPath flat;
    flat.addArc(QRectF(0, 0, 40, 20), 0, 45);
    // With x = y, the equation x * x / 400 + y * y / 100 = 1 gives x = sqrt(80) = 8.94. Using 45
    // degrees as the ellipse's parameter would end at (14.14, 7.07), off the diagonal.
    const QPointF end = flat.points().last() - QPointF(20, 10);
    QVERIFY(std::fabs(end.x() - end.y()) < 1e-3);
    QVERIFY(std::fabs(end.x() * end.x() / 400 + end.y() * end.y() / 100 - 1) < 1e-5);

    // Every piece of a long arc ends on the circle.
    GraphicsPath longArc;
    // 300 degrees make four pieces and 13 points, so indices 0, 3, 6, 9 and 12 are piece ends; the
    // points between are control points, which lie off the circle.
    longArc.addArc(QRectF(0, 0, 20, 20), 10, 300);
    const QVector<QPointF> points = longArc.points();
    for (int i = 0; i < points.size(); i += 3)
        QVERIFY(std::fabs(QLineF(QPointF(10, 10), points[i]).length() - 10) < 1e-4);
    // The arc ends at 10 + 300 = 310 degrees clockwise, but QLineF::angle() counts
    // counter-clockwise, hence 360 - 310 = 50.
    QVERIFY(std::fabs(QLineF(QPointF(10, 10), points.last()).angle() - (360 - 310)) < 1e-3);
}

void TestGraphicsPath::arcJoinsTheCurrentFigure()
{
    GraphicsPath joined;
    joined.addLine(QLineF(0, 0, 5, 5));
    // The arc begins at (20, 10), away from (5, 5), so its first point is stored as a line point.
    // After startFigure() the same point becomes a start instead.
    joined.addArc(QRectF(0, 0, 20, 20), 0, 90);
    QCOMPARE(types(joined), (QVector<int>{S, L, L, B, B, B}));
    QVERIFY(!joined.data()->newFigure);

    GraphicsPath separate;
    separate.addLine(QLineF(0, 0, 5, 5));
    separate.startFigure();
    separate.addArc(QRectF(0, 0, 20, 20), 0, 90);
    QCOMPARE(types(separate), (QVector<int>{S, L, S, B, B, B}));
}

void TestGraphicsPath::flattenLeavesLinesAlone()
{
    QPainterPath source;
    source.moveTo(0.1, 0.2);
    source.lineTo(3.3, 4.4);
    GraphicsPath path(source, 0);
    const QMatrix identity;
    QCOMPARE(path.flatten(&identity, 0.25f), 0);
    // A trip through float would shift 0.1 by about 1.5e-9, enough to fail the comparison of
    // QPointF, which is fuzzy at about 1e-12.
    QCOMPARE(path.points(), (QVector<QPointF>{{0.1, 0.2}, {3.3, 4.4}})); // doubles untouched
    QCOMPARE(types(path), (QVector<int>{S, L}));
}

void TestGraphicsPath::flattenEllipse()
{
    GraphicsPath path(QPainterPath(), 0);
    path.addEllipse(QRectF(0, 0, 40, 20));
    path.addLine(QLineF(100, 100, 110, 100));
    QCOMPARE(path.flatten(nullptr, 0.01f), 0);

    const QVector<Point> points = contents(path);
    // Before flattening the path holds 13 + 2 = 15 points, so a count above 16 shows that the
    // curves were split.
    QVERIFY(points.size() > 16);
    QCOMPARE(pathdata::hasCurves(path.data()), 0);
    QCOMPARE(path.data()->fillMode, 0);
    QCOMPARE(points.first().type, S);
    // The ellipse's last point loses its close mark; the line after it still starts a figure.
    const int lineStart = points.size() - 2;
    QCOMPARE(points[lineStart - 1].type, L);
    QCOMPARE(points[lineStart].type, S);
    QCOMPARE(QPointF(points[lineStart - 1].x, points[lineStart - 1].y), QPointF(40, 10));
    for (int i = 1; i < lineStart; ++i) {
        QCOMPARE(points[i].type, L);
        // Dividing the offsets from the centre by the half-axes 20 and 10 turns the ellipse into a
        // unit circle, so one radius check fits points all the way round.
        const double dx = (points[i].x - 20) / 20;
        const double dy = (points[i].y - 10) / 10;
        QVERIFY2(std::fabs(std::sqrt(dx * dx + dy * dy) - 1) < 1e-3, qPrintable(QString::number(i)));
    }
}

void TestGraphicsPath::flattenMapsThroughMatrix()
{
    GraphicsPath lines;
    lines.addLines({{0, 0}, {10, 5}});
    // Maps x to 2x + 1 and y to 2y + 1, so (10, 5) becomes (21, 11), and the arc's ends (20, 10)
    // and (10, 20) become (41, 21) and (21, 41).
    const QMatrix matrix(2, 0, 0, 2, 1, 1);
    QCOMPARE(lines.flatten(&matrix, 1), 0);
    QCOMPARE(lines.points(), (QVector<QPointF>{{1, 1}, {21, 11}}));

    GraphicsPath arc;
    arc.addArc(QRectF(0, 0, 20, 20), 0, 90);
    QCOMPARE(arc.flatten(&matrix, 0.01f), 0);
    QVERIFY(near(arc.points().first(), QPointF(41, 21)));
    QVERIFY(near(arc.points().last(), QPointF(21, 41)));
}

void TestGraphicsPath::flattenDegenerateCurveKeepsThePath()
{
    // Both control points on the start point: no halving ever makes the first piece flat.
    QPainterPath source;
    source.moveTo(0, 0);
    source.cubicTo(0, 0, 0, 0, 100, 0);
    source.lineTo(100, 50);
    GraphicsPath path(source, 1);
    QCOMPARE(path.flatten(nullptr, 0.01f), 0);

    const QVector<QPointF> points = path.points();
    // The start point, at most 1024 pieces of curve and the end of the line. The splitting needs
    // such a limit, since waiting for flatness would not end it.
    QVERIFY(points.size() <= 1 + 1024 + 1);
    QCOMPARE(points.first(), QPointF(0, 0));
    QCOMPARE(points.last(), QPointF(100, 50));
    QCOMPARE(points[points.size() - 2], QPointF(100, 0));
    // Along the curve x = 100 * t * t * t, which does not turn back, so the points must come in
    // order. The last point is left out because it lies at y = 50.
    for (int i = 1; i < points.size() - 1; ++i) {
        QCOMPARE(points[i].y(), 0.0);
        QVERIFY(points[i].x() >= points[i - 1].x());
    }
}

void TestGraphicsPath::flattenKeepsTheTurnsOfAStraightCurve()
{
    // All points on one line, but the curve runs out to x = 12.8 and back to -2.8.
    QPainterPath source;
    source.moveTo(0, 0);
    source.cubicTo(40, 0, -30, 0, 10, 0);
    GraphicsPath path(source, 1);
    QCOMPARE(path.flatten(nullptr, 0.25f), 0);

    // The curve's ends lie at 0 and 10. A flatness test that looked just at the distance from the
    // chord, which is zero here, would give the range 0 .. 10 and miss both bounds.
    double low = 0;
    double high = 0;
    for (const QPointF& p : path.points()) {
        low = std::min(low, p.x());
        high = std::max(high, p.x());
    }
    QVERIFY2(high > 12.5 && low < -2.5, qPrintable(QStringLiteral("%1 .. %2").arg(low).arg(high)));
}

void TestGraphicsPath::fromPainterPath()
{
    QPainterPath onlyMove;
    onlyMove.moveTo(3, 4);
    onlyMove.setFillRule(Qt::WindingFill);
    const GraphicsPath empty = pathFromPainterPath(onlyMove, 0);
    // A lone moveTo() yields no points, and the mode then comes from the argument, not from the
    // winding rule. Once there are points, the source's rule wins over the argument.
    QCOMPARE(empty.data()->count, 0);
    QCOMPARE(empty.data()->fillMode, 0);
    QCOMPARE(GraphicsPath().data()->fillMode, 1);

    QPainterPath source;
    source.moveTo(0.1, 0.2);
    source.lineTo(1, 2);
    source.cubicTo(3, 4, 5, 6, 7, 8);
    // QPainterPath closes with a line back to (0.1, 0.2), which arrives as an ordinary line point
    // without a close mark.
    source.closeSubpath();
    const GraphicsPath path = pathFromPainterPath(source, 1);
    QCOMPARE(path.data()->fillMode, 0); // the path's own odd-even rule
    QCOMPARE(types(path), (QVector<int>{S, L, B, B, B, L}));
    QCOMPARE(path.points().first(), QPointF(0.1, 0.2));
    QVERIFY(path.data()->newFigure);
}

void TestGraphicsPath::toPainterPathRoundTrip()
{
    QPainterPath source;
    source.setFillRule(Qt::WindingFill);
    source.moveTo(0, 0);
    source.lineTo(10, 0);
    source.cubicTo(20, 0, 20, 10, 10, 10);
    source.moveTo(50, 50);
    source.cubicTo(60, 50, 60, 60, 50, 60);
    source.lineTo(40, 60);

    const QPainterPath converted = GraphicsPath(source, 0).toPainterPath();
    QCOMPARE(converted, source);
    // A cubic takes three elements: its first control point at index 2 and two data elements after
    // it. toReversed() relies on these types, so wrong ones would spoil the reversed path.
    QCOMPARE(converted.elementAt(3).type, QPainterPath::CurveToDataElement);
    QCOMPARE(converted.toReversed(), source.toReversed());

    GraphicsPath built(QPainterPath(), 1);
    built.addArc(QRectF(0, 0, 20, 20), 0, 180);
    const QPainterPath arc = built.toPainterPath();
    QCOMPARE(arc.elementCount(), 7);
    QCOMPARE(arc.fillRule(), Qt::WindingFill);
    QVERIFY(std::fabs(arc.boundingRect().bottom() - 20) < 1e-3);
}

void TestGraphicsPath::toPainterPathOfClosedPolygons()
{
    GraphicsPath squarePath;
    squarePath.addPolygon(square);
    const QPainterPath open = squarePath.toPainterPath();
    QCOMPARE(open.elementCount(), 4); // the close mark draws no closing element
    QCOMPARE(QPointF(open.elementAt(3)), QPointF(0, 10));

    GraphicsPath trianglePath;
    trianglePath.addPolygon(triangle);
    const QPainterPath closed = trianglePath.toPainterPath();
    QCOMPARE(closed.elementCount(), 4);
    QCOMPARE(QPointF(closed.elementAt(3)), QPointF(0, 0));

    QCOMPARE(GraphicsPath().toPainterPath(), QPainterPath());
}

void TestGraphicsPath::toPainterPathClosesTheLastFigure()
{
    GraphicsPath path;
    path.addLines({{0, 0}, {10, 0}});
    path.startFigure();
    path.addLines({{20, 0}, {30, 0}, {30, 10}});
    // The pending figure must not turn into a move in the converted path, or closeSubpath() would
    // no longer return to (20, 0), the start of the last figure with points.
    path.startFigure();
    QPainterPath converted = path.toPainterPath();
    converted.closeSubpath();
    QCOMPARE(QPointF(converted.elementAt(converted.elementCount() - 1)), QPointF(20, 0));

    GraphicsPath single;
    single.addLines({{5, 5}});
    single.startFigure();
    QPainterPath one = single.toPainterPath();
    // The lone point has to survive the conversion, as lineTo() on an empty QPainterPath would
    // start from (0, 0).
    one.lineTo(6, 6);
    one.closeSubpath();
    QCOMPARE(QPointF(one.elementAt(one.elementCount() - 1)), QPointF(5, 5));
}

void TestGraphicsPath::serializeIsQtsStreamForm()
{
    GraphicsPath path(QPainterPath(), 0);
    path.addCurve({{0, 0}, {10, 10}, {20, 0}});
    path.addLine(QLineF(20, 0, 20, 20));

    QByteArray expected;
    // The stream keeps its default settings, so serialize() must write with the same ones to match
    // byte for byte.
    QDataStream stream(&expected, QIODevice::WriteOnly);
    stream << path.toPainterPath();
    QCOMPARE(path.serialize(), expected);
}

void TestGraphicsPath::toPathItems()
{
    GraphicsPath path;
    path.addPolygon(square);
    path.addEllipse(QRectF(0, 0, 4, 2));
    path.addLines({{7, 7}, {8, 8}});
    const auto items = path.toPathItems();
    QVERIFY(items);

    QVector<int> kinds;
    for (int i = 0; i < items->GetCount(); ++i)
        kinds.append(items->GetType(i));
    QVector<int> expected{6, 2, 2, 1, 6};
    expected += QVector<int>(11, 4);
    expected += QVector<int>{1, 6, 2};
    QCOMPARE(kinds, expected);
    QCOMPARE(items->GetPoint(2).x, 10.0f);
    QCOMPARE(items->GetPoint(2).y, 10.0f);
    QCOMPARE(items->GetPoint(16).x, 4.0f);
}

QTEST_GUILESS_MAIN(TestGraphicsPath)
#include "tst_graphicspath.moc"
