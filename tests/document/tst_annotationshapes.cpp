/*
 * Checks the geometry of annotation outlines: line endings, carets, squiggly lines, cloudy borders
 * and the painting of stamp items. The table-driven tests build the expected path by hand and
 * compare it element by element, so the order of points counts as well as the shape. The cloud
 * tests instead split the path into arcs and check circles, crossings and bounds. The last test
 * paints into an image and reads pixels back. Besides two constant squares the tests share no
 * state, so they can run in any order.
 */
#include "document/AnnotationShapes.h"
#include "document/CloudyBorder.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <cmath>

// Test data is stored in QVariant, so the path type has to be known to the meta-type system before
// a column of it is added or fetched.
Q_DECLARE_METATYPE(QPainterPath)

namespace {

// The first difference between two paths' elements, or an empty text.
QString difference(const QPainterPath& actual, const QPainterPath& expected, double tolerance = 1e-3)
{
    // The counts are compared first, so the loop can index both paths by the same number.
    if (actual.elementCount() != expected.elementCount())
        return QStringLiteral("%1 elements, expected %2").arg(actual.elementCount()).arg(expected.elementCount());
    for (int i = 0; i < actual.elementCount(); ++i) {
        const QPainterPath::Element a = actual.elementAt(i);
        const QPainterPath::Element e = expected.elementAt(i);
        // The control points of curves are elements as well, so they are compared too. The
        // tolerance absorbs expected values that are written with five decimals.
        if (a.type != e.type || std::fabs(a.x - e.x) > tolerance || std::fabs(a.y - e.y) > tolerance)
            return QStringLiteral("element %1 is (%2, %3) type %4, expected (%5, %6) type %7")
                .arg(i).arg(a.x).arg(a.y).arg(a.type).arg(e.x).arg(e.y).arg(e.type);
    }
    return QString();
}

// Does not close the outline by itself: a closed figure has to list its first point again. No
// points give an empty path.
QPainterPath polyline(const QVector<QPointF>& points)
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

// Compares the four edges one by one, so both position and size have to agree.
bool near(const QRectF& a, const QRectF& b, double tolerance)
{
    return std::fabs(a.left() - b.left()) <= tolerance && std::fabs(a.top() - b.top()) <= tolerance
        && std::fabs(a.right() - b.right()) <= tolerance && std::fabs(a.bottom() - b.bottom()) <= tolerance;
}

// The arcs of a cloud, each as its on-curve points (the start and the end of every piece).
QVector<QVector<QPointF>> arcsOf(const QPainterPath& path)
{
    // QPainterPath stores a cubic as three elements: the first control point, typed
    // CurveToElement, then the second control point and the end point. The end is therefore at i +
    // 2. A move and two cubics give three points. A curve has to follow a move, since last() needs
    // an arc to add to.
    QVector<QVector<QPointF>> arcs;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::MoveToElement)
            arcs.append({QPointF(e)});
        else if (e.type == QPainterPath::CurveToElement)
            arcs.last().append(QPointF(path.elementAt(i + 2)));
    }
    return arcs;
}

// Clockwise as seen on screen, where y grows downwards. The second square has the same corners in
// the opposite order.
const QVector<QPointF> clockwiseSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const QVector<QPointF> counterClockwiseSquare{{0, 0}, {0, 10}, {10, 10}, {10, 0}};

} // namespace

class TestAnnotationShapes : public QObject {
    Q_OBJECT
private slots:
    void lineEndings_data();
    void lineEndings();
    void arrowWingsSpreadAroundTheLine();
    void reversedArrowWingsAreWholeNumbers();
    void caret_data();
    void caret();
    void squiggly_data();
    void squiggly();

    void cloudyBorderSize_data();
    void cloudyBorderSize();
    void cloudBulgesOutwardsEitherWayRound_data();
    void cloudBulgesOutwardsEitherWayRound();
    void cloudArcsMeetTheirNeighbours();
    void cloudOfStraightCornersKeepsItsOrientation();
    void cloudOfTooFewVertices();
    void cloudIntensityAndWidth();
    void makeCloudyPathFromGraphicsPath();

    void paintPathItemsStrokesAndFills();
};

// The ending is drawn at the second point, and the first one gives the direction the line comes
// from. The fourth column is the line width, which sets the size of several of the shapes.
void TestAnnotationShapes::lineEndings_data()
{
    QTest::addColumn<QPointF>("from");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("width");
    QTest::addColumn<QPainterPath>("expected");

    // The tip is at x = 100, so the wings are at 100 - 14 cos 0.5 = 87.71384 and 14 sin 0.5 =
    // 6.71196 to either side.
    const QPointF a(87.71384, 6.71196); // wings of length 14 at 0.5 rad around the backward direction
    const QPointF b(87.71384, -6.71196);
    const QPointF tip(100, 0);
    QTest::newRow("open arrow") << QPointF(0, 0) << tip << 4 << 1 << polyline({a, tip, b});
    // The closed arrow returns to its first wing and then runs along the first edge once more and
    // back, which makes six points instead of three.
    QTest::newRow("closed arrow") << QPointF(0, 0) << tip << 2 << 1 << polyline({a, tip, b, a, tip, a});
    // The wings lie beyond the tip and on whole numbers. Cutting 87.71 and 6.71 to 87 and 6 and
    // mirroring them through (100, 0) gives 113 and -6.
    QTest::newRow("reversed open arrow")
        << QPointF(0, 0) << tip << 6 << 1 << polyline({{113, -6}, tip, {113, 6}});
    QTest::newRow("reversed closed arrow")
        << QPointF(0, 0) << tip << 5 << 1 << polyline({{113, -6}, tip, {113, 6}, {113, -6}, tip, {113, -6}});
    // At width 2 the corners are 12 away from the end point (50, 50).
    QTest::newRow("diamond, first edge twice")
        << QPointF(0, 50) << QPointF(50, 50) << 3 << 2
        << polyline({{38, 50}, {50, 38}, {62, 50}, {50, 62}, {38, 50}, {50, 38}, {38, 50}});
    QTest::newRow("square, first edge twice")
        << QPointF(-10, 0) << QPointF(0, 0) << 8 << 0
        << polyline({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}, {10, -10}, {-10, -10}});
    QPainterPath circle;
    // 1.2 * 5 + 10 is a radius of 16 around (10, 10), so the square around the circle starts at -6
    // and is 32 wide.
    circle.addEllipse(QRectF(-6, -6, 32, 32));
    QTest::newRow("circle of radius 1.2 w + 10") << QPointF(0, 10) << QPointF(10, 10) << 1 << 5 << circle;
    // On a vertical line the bar reaches 5 to each side even at width 7. The slash on a vertical
    // line below gives the same kind of level bar.
    QTest::newRow("butt on a vertical line") << QPointF(5, 0) << QPointF(5, 100) << 0 << 7
                                             << polyline({{0, 100}, {10, 100}});
    QTest::newRow("butt on a horizontal line") << QPointF(0, 0) << tip << 0 << 1
                                               << polyline({{100, -10.2}, {100, 10.2}});
    // The bar stands across the line and reaches 9 to each side: 9 / sqrt 2 = 6.36396, added to
    // one coordinate of (10, 10) and taken from the other.
    QTest::newRow("butt on a diagonal") << QPointF(0, 0) << QPointF(10, 10) << 0 << 0
                                        << polyline({{16.36396, 3.63604}, {3.63604, 16.36396}});
    QTest::newRow("slash on a vertical line") << QPointF(5, 100) << QPointF(5, 0) << 7 << 4
                                              << polyline({{0, 0}, {10, 0}});
    // Half the length is 10, turned 0.75 rad from the line: 10 cos 0.75 = 7.31689 and 10 sin 0.75
    // = 6.81639 around (100, 0).
    QTest::newRow("slash") << QPointF(0, 0) << tip << 7 << 0
                           << polyline({{92.68311, 6.81639}, {107.31689, -6.81639}});
    // A style outside 0 to 8 adds nothing, so the path stays empty; it is not replaced by a
    // default shape.
    QTest::newRow("unknown style") << QPointF(0, 0) << tip << 9 << 1 << QPainterPath();
    QTest::newRow("negative style") << QPointF(0, 0) << tip << -1 << 1 << QPainterPath();
}

void TestAnnotationShapes::lineEndings()
{
    QFETCH(QPointF, from);
    QFETCH(QPointF, at);
    QFETCH(int, style);
    QFETCH(int, width);
    QFETCH(QPainterPath, expected);

    QPainterPath path;
    addLineEndingPath(from, at, style, path, width);
    QVERIFY2(difference(path, expected).isEmpty(), qPrintable(difference(path, expected)));
}

void TestAnnotationShapes::arrowWingsSpreadAroundTheLine()
{
    // Length 4 * 2 + 3 along the backward direction (straight up) turned by -0.5 and +0.5 rad.
    const QPair<QPointF, QPointF> wings = arrowWingPoints(2, QPointF(0, 0), QPointF(0, 50), 3);
    // 11 sin 0.5 = 5.27368 to either side and 50 - 11 cos 0.5 = 40.34659 along the line. The first
    // wing is the one with the smaller x here.
    QVERIFY(std::fabs(wings.first.x() + 5.27368) < 1e-4);
    QVERIFY(std::fabs(wings.second.x() - 5.27368) < 1e-4);
    QVERIFY(std::fabs(wings.first.y() - 40.34659) < 1e-4);
    QVERIFY(std::fabs(wings.second.y() - 40.34659) < 1e-4);
}

void TestAnnotationShapes::reversedArrowWingsAreWholeNumbers()
{
    // Fractional ends on purpose, with negative coordinates among them: whole ones could hide a
    // missing rounding.
    const QVector<QPair<QPointF, QPointF>> lines{
        {{3.3, 4.4}, {33.7, 20.2}}, {{-12.5, 7}, {-40.25, -3.5}}, {{0, 0}, {0.5, 60.75}}};
    for (const auto& line : lines) {
        for (int style : {5, 6}) {
            QPainterPath path;
            addLineEndingPath(line.first, line.second, style, path, 3);
            for (int i = 0; i < path.elementCount(); ++i) {
                const QPointF p = path.elementAt(i);
                // The tip is kept exactly as given and may be fractional; the rule is for the
                // wings alone.
                if (p == line.second)
                    continue;
                QCOMPARE(p.x(), std::round(p.x()));
                QCOMPARE(p.y(), std::round(p.y()));
            }
        }
    }
}

void TestAnnotationShapes::caret_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QPainterPath>("expected");

    // The curve starts at the bottom left, rises to the middle and comes down to the bottom right.
    // The peak is 1 above the rectangle, and the control points are half a unit beside the middle,
    // at 0.9 and 0.75 of the height: 18 and 15 of 20.
    QPainterPath atOrigin;
    atOrigin.moveTo(0, 20);
    atOrigin.cubicTo(5.5, 18, 4.5, 15, 5, -1);
    atOrigin.cubicTo(4.5, 15, 5.5, 18, 10, 20);
    QTest::newRow("10 x 20 at the origin") << QRectF(0, 0, 10, 20) << atOrigin;

    // The middle is 102 and the heights scale, 50 + 0.9 * 8 = 57.2 and 50 + 0.75 * 8 = 56, but the
    // offsets of 0.5 and 1 stay as they are for the larger caret.
    QPainterPath moved;
    moved.moveTo(100, 58);
    moved.cubicTo(102.5, 57.2, 101.5, 56, 102, 49);
    moved.cubicTo(101.5, 56, 102.5, 57.2, 104, 58);
    QTest::newRow("4 x 8 at (100, 50)") << QRectF(100, 50, 4, 8) << moved;
}

void TestAnnotationShapes::caret()
{
    QFETCH(QRectF, rect);
    QFETCH(QPainterPath, expected);

    QPainterPath path;
    addCaretPath(path, rect.x(), rect.y(), rect.width(), rect.height());
    QVERIFY2(difference(path, expected).isEmpty(), qPrintable(difference(path, expected)));
}

void TestAnnotationShapes::squiggly_data()
{
    QTest::addColumn<QPointF>("p1");
    QTest::addColumn<QPointF>("p2");
    QTest::addColumn<bool>("startAbove");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<float>("step");
    QTest::addColumn<QPointF>("moveTo");
    QTest::addColumn<QVector<QPointF>>("points"); // used in pairs; a last unpaired one is dropped

    // With a step of 3 the wave swings half a step, 1.5, around y = 10. Each pair is a control
    // point and an end point, so these four points make two curves.
    const QVector<QPointF> wave{{0, 8.5}, {3, 11.5}, {6, 8.5}, {9, 11.5}};
    QTest::newRow("quad edge") << QPointF(0, 10) << QPointF(10, 10) << true << true << 3.0f << QPointF(0, 10) << wave;
    // The fifth point has no partner, so the path drawn is the same as in the row before.
    QTest::newRow("end point unpaired") << QPointF(0, 10) << QPointF(11, 10) << true << true << 3.0f
                                        << QPointF(0, 10) << (wave + QVector<QPointF>{{11, 8.5}});
    // The sixth point is the line's own end at 14, not a full step further at 15, and with it a
    // third curve is drawn.
    QTest::newRow("end point completes a pair")
        << QPointF(0, 10) << QPointF(14, 10) << true << true << 3.0f << QPointF(0, 10)
        << (wave + QVector<QPointF>{{12, 8.5}, {14, 11.5}});
    // The wave runs from the smaller coordinate to the larger one, whichever end is passed first.
    QTest::newRow("right to left") << QPointF(10, 10) << QPointF(0, 10) << true << true << 3.0f << QPointF(0, 10)
                                   << wave;
    QTest::newRow("starting below") << QPointF(0, 10) << QPointF(10, 10) << false << true << 3.0f
                                    << QPointF(0, 10)
                                    << QVector<QPointF>{{0, 11.5}, {3, 8.5}, {6, 11.5}, {9, 8.5}};
    // The swing is now in x, with the first point to the right of the line. The point at y = 6 is
    // unpaired, which leaves one curve.
    QTest::newRow("vertical") << QPointF(20, 0) << QPointF(20, 6) << true << false << 3.0f << QPointF(20, 0)
                              << QVector<QPointF>{{21.5, 0}, {18.5, 3}, {21.5, 6}};
    // The vertical wave is not cut at its end: the edge stops at 7, yet the last curve reaches 9.
    QTest::newRow("vertical runs a step past its end")
        << QPointF(20, 7) << QPointF(20, 0) << true << false << 3.0f << QPointF(20, 0)
        << QVector<QPointF>{{21.5, 0}, {18.5, 3}, {21.5, 6}, {18.5, 9}};
    // The edge has no width to run along, so the start point is set and no curve follows.
    QTest::newRow("horizontal wave of a vertical edge")
        << QPointF(5, 0) << QPointF(5, 10) << true << true << 3.0f << QPointF(5, 0) << QVector<QPointF>();
}

void TestAnnotationShapes::squiggly()
{
    QFETCH(QPointF, p1);
    QFETCH(QPointF, p2);
    QFETCH(bool, startAbove);
    QFETCH(bool, horizontal);
    QFETCH(float, step);
    QFETCH(QPointF, moveTo);
    QFETCH(QVector<QPointF>, points);

    QPainterPath expected;
    expected.moveTo(moveTo);
    // Stepping in pairs with i + 1 in the bound drops a last unpaired point. quadTo() stores a
    // cubic, so the comparison works on the converted control points.
    for (int i = 0; i + 1 < points.size(); i += 2)
        expected.quadTo(points[i], points[i + 1]);

    QPainterPath path;
    addSquigglyPath(path, p1, p2, startAbove, horizontal, step, 3);
    QVERIFY2(difference(path, expected).isEmpty(), qPrintable(difference(path, expected)));
}

void TestAnnotationShapes::cloudyBorderSize_data()
{
    QTest::addColumn<int>("intensity");
    QTest::addColumn<double>("lineWidth");
    QTest::addColumn<double>("size");

    // The size is 5 * intensity * width, with widths below 1 raised to 1. So 0.5 gives 5, 2 * 3
    // gives 30 and 3 * 1.5 gives 22.5.
    QTest::newRow("thin line") << 1 << 0.5 << 5.0;
    QTest::newRow("width 1 counts as thin") << 1 << 1.0 << 5.0;
    QTest::newRow("intensity 2, width 3") << 2 << 3.0 << 30.0;
    QTest::newRow("intensity 3, width 1.5") << 3 << 1.5 << 22.5;
}

void TestAnnotationShapes::cloudyBorderSize()
{
    QFETCH(int, intensity);
    QFETCH(double, lineWidth);
    QFETCH(double, size);
    // The leading :: reaches the function under test, which the test method of the same name would
    // otherwise hide.
    QCOMPARE(::cloudyBorderSize(intensity, lineWidth), size);
}

// Four ways to write one square. The direction must not turn the bulges inwards, and a first
// vertex repeated at the end must not add an edge of zero length with arcs of its own.
void TestAnnotationShapes::cloudBulgesOutwardsEitherWayRound_data()
{
    QTest::addColumn<QVector<QPointF>>("vertices");

    QTest::newRow("clockwise") << clockwiseSquare;
    QTest::newRow("clockwise, first vertex repeated") << (clockwiseSquare + QVector<QPointF>{{0, 0}});
    QTest::newRow("counter-clockwise") << counterClockwiseSquare;
    QTest::newRow("counter-clockwise, first vertex repeated") << (counterClockwiseSquare + QVector<QPointF>{{0, 0}});
}

void TestAnnotationShapes::cloudBulgesOutwardsEitherWayRound()
{
    QFETCH(QVector<QPointF>, vertices);

    CloudyBorder border(1, 1);
    const QPainterPath cloud = border.buildPath(vertices, true);
    // The vertices are kept as given: the repeated one is still there after the build.
    QCOMPARE(border.points, vertices);
    QCOMPARE(cloud.fillRule(), Qt::WindingFill);
    // Arcs of radius 5 around the edges of a square of 10 reach from -5 to 15 on both axes.
    QVERIFY(near(cloud.boundingRect(), QRectF(-5, -5, 20, 20), 0.01));

    // Four edges of two arcs of radius 5, the first on the edge's start vertex and the second
    // 5 sqrt 2 along the edge, each bulging away from the square's centre.
    const double step = 5 * std::sqrt(2.0);
    const QVector<QPointF> centres{{0, 0},         {10, 0},       {10, 10},      {0, 10},      // vertices
                                   {step, 0},      {10, step},    {10 - step, 10}, {0, 10 - step}, // clockwise
                                   {0, step},      {step, 10},    {10, 10 - step}, {10 - step, 0}}; // counter-clockwise
    const QPointF middle(5, 5);
    const QVector<QVector<QPointF>> arcs = arcsOf(cloud);
    QCOMPARE(arcs.size(), 8);
    for (const QVector<QPointF>& arc : arcs) {
        // An arc belongs to a centre when all its on-curve points are 5 away from it. The list
        // holds the centres for both directions, so one test serves all four rows.
        const auto onCircle = [&](const QPointF& centre) {
            return std::all_of(arc.begin(), arc.end(),
                               [&](const QPointF& p) { return std::fabs(QLineF(centre, p).length() - 5) < 1e-3; });
        };
        const auto centre = std::find_if(centres.begin(), centres.end(), onCircle);
        QVERIFY(centre != centres.end());
        // The average of an arc's points lies on the side to which it bulges. If it is further
        // from the square's middle than the arc's centre is, the bulge points outwards.
        QPointF mean;
        for (const QPointF& p : arc)
            mean += p / arc.size();
        QVERIFY(QLineF(middle, mean).length() > QLineF(middle, *centre).length());
    }
}

void TestAnnotationShapes::cloudArcsMeetTheirNeighbours()
{
    // The first arc starts where the last arc of the left edge (centre (0, 10 - 5 sqrt 2))
    // crosses its circle and ends 20 degrees short of the edge's direction.
    const QVector<QVector<QPointF>> arcs = arcsOf(CloudyBorder(1, 1).buildPath(clockwiseSquare, true));
    // The centres (0, 0) and (0, 2.92893) have their crossings halfway between them, at y =
    // 1.46447, and x is -sqrt(25 - 1.46447^2) = -4.78072. The end is at 5 cos 20 = 4.69846 and 5
    // sin 20 = 1.71010.
    QVERIFY(QLineF(arcs[0].first(), QPointF(-4.78072, 1.46447)).length() < 1e-3);
    QVERIFY(QLineF(arcs[0].last(), QPointF(4.69846, -1.71010)).length() < 1e-3);
    // A last arc ends 45 degrees short, where the next edge's first arc begins.
    QVERIFY(QLineF(arcs[1].last(), QPointF(10.6066, -3.53553)).length() < 1e-3);

    const QVector<QVector<QPointF>> mirrored = arcsOf(CloudyBorder(1, 1).buildPath(counterClockwiseSquare, true));
    // For the other direction the start has its coordinates swapped, but the first arc ends 45
    // degrees short of the edge's direction instead of 20, at 5 cos 45 = 3.53553 from the vertex
    // on each axis.
    QVERIFY(QLineF(mirrored[0].first(), QPointF(1.46447, -4.78072)).length() < 1e-3);
    QVERIFY(QLineF(mirrored[0].last(), QPointF(-3.53553, 3.53553)).length() < 1e-3);
}

void TestAnnotationShapes::cloudOfStraightCornersKeepsItsOrientation()
{
    // (0, 0), (1, 1), (4, 4) is a straight corner whose Heron product rounds below zero.
    const QVector<QPointF> counterClockwise{{0, 0}, {1, 1}, {4, 4}, {4, -20}};
    const QVector<QPointF> clockwise{{4, -20}, {4, 4}, {1, 1}, {0, 0}};
    const QRectF bounds = CloudyBorder(1, 1).buildPath(counterClockwise, true).boundingRect();
    QVERIFY(near(bounds, CloudyBorder(1, 1).buildPath(clockwise, true).boundingRect(), 0.01));
    // The leftmost vertex is at x = 0 and the radius is 5, so only a cloud that bulges outwards
    // gets this far left. Equal bounds alone would also hold if both were turned inwards.
    QVERIFY(bounds.left() < -4.9);
}

void TestAnnotationShapes::cloudOfTooFewVertices()
{
    // One border builds three times, so a build must not depend on the one before. Two vertices
    // are enough for a cloud; none or one give an empty path.
    CloudyBorder border(1, 1);
    QVERIFY(border.buildPath({}, true).isEmpty());
    QVERIFY(border.buildPath({{3, 3}}, true).isEmpty());
    QVERIFY(!border.buildPath({{0, 0}, {30, 0}}, true).isEmpty());
}

void TestAnnotationShapes::cloudIntensityAndWidth()
{
    const CloudyBorder defaults(0, 1);
    // An intensity below 1 counts as 1. The comparison with -3 further down shows the same on the
    // whole path.
    QCOMPARE(defaults.intensity, 1);
    QCOMPARE(defaults.arcAngle, 45.0);
    QCOMPARE(defaults.tailAngle, 20.0);
    QVERIFY(defaults.closed);
    QVERIFY(defaults.points.isEmpty());
    QCOMPARE(CloudyBorder(-3, 1).buildPath(clockwiseSquare, true), CloudyBorder(1, 1).buildPath(clockwiseSquare, true));

    // Radius 15: one arc per edge of 10, bulging 15 out.
    const QPainterPath wide = CloudyBorder(1, 3).buildPath(clockwiseSquare, true);
    QCOMPARE(arcsOf(wide).size(), 4);
    // The radius is 5 * 1 * 3 = 15, so the square from 0 to 10 grows to -15 to 25, which is 40
    // wide.
    QVERIFY(near(wide.boundingRect(), QRectF(-15, -15, 40, 40), 0.01));
}

void TestAnnotationShapes::makeCloudyPathFromGraphicsPath()
{
    GraphicsPath square(QPainterPath(), 0);
    square.addPolygon(clockwiseSquare);
    // Intensity 0 again counts as 1, which is why the result equals a border built with 1.
    const GraphicsPath cloud = makeCloudyPath(square, 0, 1);
    QCOMPARE(cloud.data()->fillMode, 1);
    // Path equality includes the fill rule, so fill mode 1 has to come back as the winding fill
    // that buildPath() sets.
    QCOMPARE(cloud.toPainterPath(), CloudyBorder(1, 1).buildPath(clockwiseSquare, true));

    // An empty source gives an empty result, so callers need not test for it first.
    QCOMPARE(makeCloudyPath(GraphicsPath(), 1, 1).points(), QVector<QPointF>());
}

void TestAnnotationShapes::paintPathItemsStrokesAndFills()
{
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    // With a clear background an alpha of 0 proves that a pixel was never painted.
    image.fill(Qt::transparent);

    auto filled = QSharedPointer<StampPathItem>::create();
    filled->path.addRect(0, 0, 20, 20);
    filled->kind = StampPathItem::Filled;
    filled->brush = QBrush(Qt::red);
    filled->pen = QPen(Qt::black, 10); // not drawn for a filled item

    auto outline = QSharedPointer<StampPathItem>::create();
    outline->path.addRect(30, 5, 20, 20);
    outline->kind = StampPathItem::Outline;
    outline->pen = QPen(Qt::blue, 2);
    outline->brush = QBrush(Qt::yellow); // not drawn for an outline

    // Lies below the filled square and clear of the outline, so its slanted edge meets nothing but
    // the empty background.
    auto triangle = QSharedPointer<StampPathItem>::create();
    triangle->path = polyline({{0, 25}, {25, 39}, {0, 39}});
    triangle->kind = StampPathItem::Filled;
    triangle->brush = QBrush(Qt::green);

    QPainter painter(&image);
    const QPen pen(Qt::magenta, 3);
    painter.setPen(pen);
    // The null pointer in the list must be skipped and the items after it still painted.
    paintPathItems({filled, QSharedPointer<StampPathItem>(), outline, triangle}, &painter);
    QVERIFY(painter.testRenderHint(QPainter::Antialiasing));
    // The painter's own pen must come back after the items' pens, whereas the antialiasing hint is
    // left switched on.
    QCOMPARE(painter.pen(), pen);
    // Painting is ended before the image is read.
    painter.end();

    QCOMPARE(image.pixelColor(10, 10), QColor(Qt::red));
    // A pen of 10 on the square's edge at x = 20 would cover 15 to 25, so an empty pixel at 22
    // shows that it was not used.
    QCOMPARE(image.pixelColor(22, 10).alpha(), 0);
    // The pen of 2 is centred on x = 30 and covers 29 to 31, so this pixel is wholly blue. The one
    // at 40 is inside the outline and stays empty.
    QCOMPARE(image.pixelColor(30, 15), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(40, 15).alpha(), 0);
    // Antialiased: pixels on the triangle's slanted edge are partly covered.
    bool partial = false;
    // The edge from (0, 25) to (25, 39) crosses row 32 at about x = 13. Without antialiasing each
    // alpha along the row would be 0 or 255.
    for (int x = 0; x < 25 && !partial; ++x) {
        const int alpha = image.pixelColor(x, 32).alpha();
        partial = alpha > 0 && alpha < 255;
    }
    QVERIFY(partial);
}

QTEST_MAIN(TestAnnotationShapes)
#include "tst_annotationshapes.moc"
