// Geometry of the drawn families over engine annotations: painter, fill and hit paths, the
// rectangle fitted to the outline, moving, the region's cloud margins and what each family
// draws into its appearance form.
#include "AnnotationTestSupport.h"

#include "annotation/AnnotationBorder.h"
#include "annotation/InkAnnotation.h"
#include "annotation/InsertCaretAnnotation.h"
#include "annotation/LineAnnotation.h"
#include "annotation/LinkAnnotation.h"
#include "annotation/PolygonAnnotation.h"
#include "annotation/RegionAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "annotation/UnknownAnnotation.h"
#include "document/PdfConversions.h"

using namespace annottest;
using namespace nsKestrum;

namespace {

// Records what a family draws into its form.
class RecordingBuilder : public CPdfUnknown<IPDFContentBuilder> {
public:
    struct Draw {
        int mode;
        int items;
    };
    bool QueryInterface(const GUID&, void**) override { return false; }
    void SetAlpha(float, float) override {}
    // The components are copied, since the pointer is the caller's and the values are compared
    // only after drawing has ended.
    void SetFillColor(int, const float* c, int n) override { fill = QVector<float>(c, c + n); }
    void SetStrokeColor(int, const float* c, int n) override { stroke = QVector<float>(c, c + n); }
    void SetLineWidth(float width) override { lineWidth = width; }
    void SetLineJoin(int join) override { lineJoin = join; }
    void SetLineCap(int cap) override { lineCap = cap; }
    void SetDash(const float* lengths, int count, float offset) override
    {
        dashes = QVector<float>(lengths, lengths + count);
        phase = offset;
    }
    // A null path is recorded with 0 items, so the drawing step still shows up in modes().
    void DrawPath(int mode, IPDFPathItems* path) override { draws.append({mode, path ? path->GetCount() : 0}); }
    void DrawImage(IPDFImage*, float, float, float, float) override {}
    void Finish() override {}
    void SetBlendMode(int mode) override { blend = mode; }

    QVector<int> modes() const
    {
        QVector<int> result;
        for (const Draw& d : draws)
            result << d.mode;
        return result;
    }

    QVector<float> fill, stroke, dashes;
    // A value of -1 means that the setter was never called, which the drawing rows use to say that
    // a family sets no join or no cap.
    float phase = -1, lineWidth = -1;
    int lineJoin = -1, lineCap = -1, blend = 0;
    QVector<Draw> draws;
};

// Members are destroyed in reverse order, so the appearance, the annotation and the page
// annotation go before the document they were made from.
struct Built {
    EngineDocument doc;
    PageAnnotation::Ptr page;
    Annotation::Ptr annotation;
    IAnnotationAppearance::Ptr appearance;
};

// A new annotation of the subtype on a blank page, with its appearance.
bool build(Built& b, int subtype, bool ofd = false)
{
    if (!b.doc.openBlank(ofd))
        return false;
    b.page = b.doc.add(subtype);
    // A null from one step is passed on to the next instead of being dereferenced, so callers need
    // only check the final result.
    b.annotation = b.page ? b.page->createAnnotation() : nullptr;
    b.appearance = b.annotation ? b.annotation->appearance() : nullptr;
    return static_cast<bool>(b.appearance);
}

QPolygonF triangle() { return QPolygonF({{0, 0}, {100, 0}, {50, 80}}); }

// A page rectangle as the engine keeps it: left, top, width and negative height.
QRectF pageRect(qreal left, qreal bottom, qreal right, qreal top) { return QRectF(left, top, right - left, bottom - top); }

} // namespace

// Each test builds its own blank document or opens a fixture, so the tests share no state and can
// run in any order.
class TestAnnotationGeometry : public QObject {
    Q_OBJECT

private slots:
    void caretFillsItsRectangle();
    void lineHitAndFit();
    void lineEndings();
    void regionPaths_data();
    void regionPaths();
    void cloudyRegionGrowsAroundTheDrawnRectangle_data();
    void cloudyRegionGrowsAroundTheDrawnRectangle();
    void regionHitTest();
    void polygonAndCloud();
    void polylineEndsAndMove();
    void textMarkupQuads();
    void squigglyRectangleGrowsOnce();
    void linkPointsAndHit();
    void inkStrokes();
    void unknownAppearanceIsInert();
    void bordersAndDownCasts();
    void drawing_data();
    void drawing();
};

void TestAnnotationGeometry::caretFillsItsRectangle()
{
    Built b;
    QVERIFY(build(b, 18));
    b.appearance->setBoundingRect(QRectF(0, 0, 10, 20));
    // Page space keeps the top at y 20: the caret stands on y 0 and rises to one below the top.
    const QPainterPath path = b.appearance->painterPath();
    QCOMPARE(path.elementAt(0), QPainterPath::Element({0, 0, QPainterPath::MoveToElement}));
    // A cubic curve takes three path elements, two control points and an end point. Element 3 is
    // therefore the tip where the first curve ends, element 6 the right foot where the second
    // ends, and element 1 the first control point.
    QCOMPARE(QPointF(path.elementAt(3)), QPointF(5, 19));
    QCOMPARE(QPointF(path.elementAt(1)), QPointF(5.5, 2));
    QCOMPARE(QPointF(path.elementAt(6)), QPointF(10, 0));
    // Anywhere in the rectangle hits, far from the curves too.
    QVERIFY(b.appearance->contains(QPointF(1, 18)));
    QVERIFY(!b.appearance->contains(QPointF(11, 10)));
}

void TestAnnotationGeometry::lineHitAndFit()
{
    Built b;
    QVERIFY(build(b, 6));
    const auto line = b.appearance->asLineAppearance();
    line->border()->setWidth(0.5);
    line->setLineEndings({9, 9});

    line->setLine(QLineF(0, 0, 100, 100));
    line->fitRect();
    // The point is 1.5 above the diagonal, about 1.06 away from it, and within the half-width of 2
    // that a thin line is given for hitting. The next one, 3 above, is about 2.12 away and misses.
    QVERIFY(line->contains(QPointF(50, 51.5)));
    QVERIFY(!line->contains(QPointF(50, 53)));

    line->setLine(QLineF(0, 0, 100, 0));
    line->fitRect();
    // For a line the rectangle grows by the full border width on each side: 0.5 here, and 2 for
    // the border of width 2 further down.
    QVERIFY(near(line->boundingRect(), QRectF(-0.5, -0.5, 101, 1)));
    // Inside the 4-point hit path but outside the rectangle.
    QVERIFY(line->hitPath().contains(QPointF(50, 1.5)));
    // A hit needs both the hit path and the rectangle. The point is 1.5 off the segment, but the
    // rectangle ends at 0.5.
    QVERIFY(!line->contains(QPointF(50, 1.5)));
    QVERIFY(line->contains(QPointF(50, 0.4)));

    line->border()->setWidth(10);
    line->fitRect();
    // From a width of 4 upwards the real border counts: width 10 reaches 5 to either side, so 4.9
    // hits and 5.5 does not, although the rectangle reaches further.
    QVERIFY(line->contains(QPointF(50, 4.9)));
    QVERIFY(!line->contains(QPointF(50, 5.5)));

    line->border()->setWidth(2);
    line->fitRect();
    QVERIFY(near(line->boundingRect(), QRectF(-2, -2, 104, 4)));

    // Moving takes the segment and the rectangle along.
    QVERIFY(line->moveBy(QPointF(10, -5)));
    QVERIFY(near(QVector<QPointF>{line->line().p1(), line->line().p2()}, {{10, -5}, {110, -5}}));
    QVERIFY(near(line->boundingRect(), QRectF(8, -7, 104, 4)));
}

void TestAnnotationGeometry::lineEndings()
{
    Built b;
    QVERIFY(build(b, 7));
    const auto line = b.appearance->asLineAppearance();
    line->border()->setWidth(1.9f); // endings are built for width 1
    line->setLine(QLineF(0, 0, 100, 0));
    line->setLineEndings({1, 4});
    QCOMPARE(line->lineEndings(), qMakePair(1, 4));
    // A circle of radius 11.2 around the start, the open arrow's wings behind the end.
    QRectF bounds = line->painterPath().boundingRect();
    // The first half of the pair belongs to the start and the second to the end. With the halves
    // swapped the circle moves to the far side, at 100 + 11.2.
    QVERIFY(near(bounds.left(), -11.2) && near(bounds.right(), 100));
    line->setLineEndings({4, 1});
    bounds = line->painterPath().boundingRect();
    QVERIFY(near(bounds.left(), 0) && near(bounds.right(), 111.2));
    line->setLineEndings({9, 12});
    // Neither 9 nor 12 adds anything to the outline, so its box is exactly the segment.
    QCOMPARE(line->painterPath().boundingRect(), QRectF(0, 0, 100, 0));
}

void TestAnnotationGeometry::regionPaths_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<float>("width");
    QTest::addColumn<int>("effect");
    QTest::addColumn<QRectF>("painted");
    QTest::addColumn<QRectF>("filled");

    for (bool ofd : {false, true}) {
        const char* f = ofd ? "ofd" : "pdf";
        // With width 2 the border is drawn on a path 1 inside the rectangle, 200 - 2 = 198 wide,
        // so its outer edge meets the rectangle. The fill starts 2 inside, at the border's inner
        // edge, and is 196 wide.
        QTest::addRow("%s rectangle", f) << ofd << 8 << 2.0f << 1 << QRectF(1, 1, 198, 98) << QRectF(2, 2, 196, 96);
        QTest::addRow("%s oval", f) << ofd << 9 << 2.0f << 1 << QRectF(1, 1, 198, 98) << QRectF(2, 2, 196, 96);
        // The oval ignores the cloudy effect.
        QTest::addRow("%s cloudy oval", f) << ofd << 9 << 2.0f << 0 << QRectF(1, 1, 198, 98) << QRectF(2, 2, 196, 96);
    }
}

void TestAnnotationGeometry::regionPaths()
{
    QFETCH(bool, ofd);
    QFETCH(int, subtype);
    QFETCH(float, width);
    QFETCH(int, effect);
    QFETCH(QRectF, painted);
    QFETCH(QRectF, filled);
    Built b;
    QVERIFY(build(b, subtype, ofd));
    const auto region = b.appearance->asRegionAppearance();
    // The negative height is the page-space form of y 0 to 100; the paths have to come out as for
    // the same box with a positive height.
    region->setBoundingRect(QRectF(0, 100, 200, -100));
    region->border()->setWidth(width);
    region->border()->setEffectKind(effect);
    QVERIFY(near(region->painterPath().boundingRect(), painted));
    QVERIFY(near(region->fillPath().boundingRect(), filled));
    // The rectangle is the geometry: fitting leaves it.
    region->fitRect();
    QVERIFY(near(region->boundingRect(), QRectF(0, 0, 200, 100)));
}

void TestAnnotationGeometry::cloudyRegionGrowsAroundTheDrawnRectangle_data()
{
    QTest::addColumn<QRectF>("drawn");
    // The four rows describe one and the same area, x 0 to 200 and y 0 to 100, from different
    // corners. Adding margins to a rectangle with a negative side without normalizing it would
    // shrink that side.
    QTest::newRow("down right") << QRectF(0, 0, 200, 100);
    QTest::newRow("page space") << QRectF(0, 100, 200, -100);
    QTest::newRow("up left") << QRectF(200, 100, -200, -100);
    QTest::newRow("down left") << QRectF(200, 0, -200, 100);
}

// However the tool hands over the drawn rectangle, a cloudy border grows it on every side.
void TestAnnotationGeometry::cloudyRegionGrowsAroundTheDrawnRectangle()
{
    QFETCH(QRectF, drawn);
    Built b;
    QVERIFY(build(b, 8));
    const auto region = b.appearance->asRegionAppearance();
    region->border()->setWidth(2);
    region->border()->setEffectKind(0);
    // Half the width, 1, plus a bulge of 10 gives 11 on every side.
    QCOMPARE(region->cloudMargins(drawn), QMarginsF(11, 11, 11, 11));
    region->setRegionRect(drawn);
    // setRegionRect() takes the drawn rectangle and stores the grown one: 200 + 2 * 11 = 222 by
    // 100 + 2 * 11 = 122. innerPolygon() takes the margins off again.
    QVERIFY(near(region->boundingRect(), QRectF(-11, -11, 222, 122)));
    // The cloud is built around the drawn rectangle again.
    QVERIFY(near(region->innerPolygon().boundingRect(), QRectF(0, 0, 200, 100)));
    QVERIFY(region->painterPath().boundingRect().contains(QRectF(0, 0, 200, 100)));

    // Without the cloudy effect no margin is added, so the stored rectangle is the drawn one.
    region->border()->setEffectKind(1);
    region->setRegionRect(drawn);
    QVERIFY(near(region->boundingRect(), QRectF(0, 0, 200, 100)));
}

void TestAnnotationGeometry::regionHitTest()
{
    Built b;
    QVERIFY(build(b, 8, true));
    const auto region = b.appearance->asRegionAppearance();
    region->setBoundingRect(QRectF(0, 0, 200, 100));
    region->border()->setWidth(2);
    region->border()->setEffectKind(1);

    region->setFillColor(Qt::blue);
    // With a fill colour the fill path alone decides, and it starts 2 inside the rectangle: x 2.5
    // hits, x 1.5 does not.
    QVERIFY(region->contains(QPointF(2.5, 50)));
    QVERIFY(region->contains(QPointF(100, 50)));
    QVERIFY(!region->contains(QPointF(1.5, 50))); // on the drawn border, outside the fill
    // A colour with alpha 0 counts as no fill, so hitting goes back to the border.
    region->setFillColor(QColor(0, 0, 255, 0));
    QVERIFY(region->contains(QPointF(1.5, 50)));
    // The border's path runs at x 1 and is hit 2 to either side, from -1 to 3. So -0.9 hits
    // although it is outside the rectangle, which does not limit a region as it does a line.
    QVERIFY(region->contains(QPointF(-0.9, 50)));
    QVERIFY(!region->contains(QPointF(3.5, 50)));
    QVERIFY(!region->contains(QPointF(100, 50)));

    // Cloud margins: half the width plus the bulge, capped at half the side.
    region->border()->setWidth(0.5);
    // Half of 0.5 is 0.25, and the bulge is 5 at this width.
    QVERIFY(near(region->cloudMargins(QRectF(0, 0, 200, 100)).left(), 5.25));
    region->border()->setWidth(2);
    // The margin would be 11, but half of the side of 6 is 3. The cap keeps the inner outline from
    // turning inside out: it shrinks to the single point (3, 3).
    QCOMPARE(region->cloudMargins(QRectF(0, 0, 6, 6)), QMarginsF(3, 3, 3, 3));
    region->border()->setEffectKind(0);
    region->setBoundingRect(QRectF(0, 0, 6, 6));
    const QRectF inner = region->innerPolygon().boundingRect();
    QVERIFY(near(inner, QRectF(3, 3, 0, 0)));

    QVERIFY(region->moveBy(QPointF(10, -5)));
    QVERIFY(near(region->boundingRect(), QRectF(10, -5, 6, 6)));
}

void TestAnnotationGeometry::polygonAndCloud()
{
    Built b;
    QVERIFY(build(b, 10));
    auto polygon = b.appearance->asPolygonAppearance();
    QVERIFY(!polygon->asCloudAppearance());
    polygon->setPolygon(triangle());
    polygon->border()->setWidth(1);
    polygon->border()->setEffectKind(1);
    QVERIFY(near(polygon->polygon(), triangle()));
    // This compares the pointers: border() returns the same shared object every time, so a change
    // made through one call is seen by the next.
    QCOMPARE(polygon->border(), polygon->border());

    // The height is the mean of the three vertices, 80 / 3, about 26.7. The point is well away
    // from the outline, so only a fill can make it hit.
    const QPointF centroid(50, 26.7);
    QVERIFY(polygon->contains(QPointF(50, -2.5))); // stroke half-width 3
    QVERIFY(!polygon->contains(QPointF(50, -3.5)));
    QVERIFY(!polygon->contains(centroid));
    polygon->setFillColor(Qt::green);
    QVERIFY(polygon->contains(centroid));

    // The effect kind alone makes a polygon cloudy; the stored intensity is not used.
    const QRectF plain = polygon->painterPath().boundingRect();
    // Unlike a region, a polygon draws its border on the vertices themselves, without moving it
    // inwards by half the width.
    QVERIFY(near(plain, QRectF(0, 0, 100, 80)));
    polygon->border()->setEffectKind(0);
    polygon->border()->setCloudIntent(1);
    const QPainterPath cloud = polygon->painterPath();
    QVERIFY(cloud.boundingRect().contains(plain.adjusted(1, 1, -1, -1)));
    QVERIFY(cloud.boundingRect().width() > 105);
    polygon->border()->setCloudIntent(3);
    // Intensities 1 and 3 have to give the same path, element by element.
    QCOMPARE(polygon->painterPath(), cloud);

    polygon->fitRect();
    const QRectF fitted = polygon->boundingRect().normalized();
    QVERIFY(polygon->moveBy(QPointF(10, -5)));
    // Both the vertices and the rectangle must move; if one stayed behind, hitting and drawing
    // would no longer agree.
    QVERIFY(near(polygon->polygon(), triangle().translated(10, -5)));
    QVERIFY(near(polygon->boundingRect(), fitted.translated(10, -5)));

    // A cloud annotation with a plain border draws the plain triangle.
    const Annotation::Ptr asCloud = b.page->createCloudAnnotation();
    const auto cloudAppearance = asCloud->appearance();
    // Both casts lead to the same object, so the border changed through the polygon view is the
    // one the cloud draws with.
    QCOMPARE(cloudAppearance->asCloudAppearance().get(), cloudAppearance->asPolygonAppearance().get());
    cloudAppearance->asPolygonAppearance()->border()->setEffectKind(1);
    // The cloud was made from the same page annotation, so it reads the vertices already moved by
    // (10, -5).
    QVERIFY(near(cloudAppearance->painterPath().boundingRect(), QRectF(10, -5, 100, 80)));

    // No vertices: an empty outline grown by half the width.
    Built empty;
    QVERIFY(build(empty, 10));
    empty.appearance->asPolygonAppearance()->border()->setWidth(2);
    empty.appearance->fitRect();
    QVERIFY(near(empty.appearance->boundingRect(), QRectF(-1, -1, 2, 2)));
}

void TestAnnotationGeometry::polylineEndsAndMove()
{
    Built b;
    QVERIFY(build(b, 11, true));
    const auto polyline = b.appearance->asPolylineAppearance();
    polyline->border()->setWidth(1);
    polyline->setPolygon(QPolygonF({{0, 0}, {50, 50}, {100, 0}}));
    // The low half at the last vertex, the high half at the first.
    polyline->setLineEndings({4, 1});
    QRectF bounds = polyline->painterPath().boundingRect();
    // The pair is the other way round than for a line: here {4, 1} puts the circle at the first
    // vertex, where a line needs {1, 4}.
    QVERIFY(near(bounds.left(), -11.2) && near(bounds.right(), 100, 0.5));
    polyline->setLineEndings({1, 4});
    bounds = polyline->painterPath().boundingRect();
    QVERIFY(near(bounds.left(), 0, 0.5) && near(bounds.right(), 111.2));

    polyline->fitRect();
    // The point is 1.5 above the first leg, about 1.06 away from it. The next one lies between the
    // legs and misses, as the open outline encloses nothing.
    QVERIFY(polyline->contains(QPointF(25, 26.5)));
    QVERIFY(!polyline->contains(QPointF(50, 10)));
    QVERIFY(polyline->moveBy(QPointF(5, 5)));
    QVERIFY2(near(polyline->polygon(), QPolygonF({{5, 5}, {55, 55}, {105, 5}})), describe(polyline->polygon()));

    polyline->setPolygon(QPolygonF({{7, 7}}));
    // A single vertex gives just the starting move, with no segment and no endings, since there is
    // no direction to turn them to.
    QCOMPARE(polyline->painterPath().elementCount(), 1);
}

void TestAnnotationGeometry::textMarkupQuads()
{
    struct Case {
        int subtype;
        QPainterPath expected;
    };
    // Quads span descender to ascender: the underline just above the bottom, the strike-out
    // a little below the middle.
    QPainterPath underline;
    // The quad runs from its first pair of points at y 0 to its second at y 5. The underline sits
    // at 0.88 of that way, 4.4, and the strike-out at 0.52, 2.6.
    underline.moveTo(0, 4.4);
    underline.lineTo(10, 4.4);
    QPainterPath strikeout;
    strikeout.moveTo(0, 2.6);
    strikeout.lineTo(10, 2.6);
    for (const Case& c : {Case{14, underline}, Case{16, strikeout}}) {
        Built b;
        QVERIFY(build(b, c.subtype));
        const auto markup = b.appearance->asTextMarkupAppearance();
        // The last two points do not make up a quad: they are kept and read back, but nothing is
        // drawn for them.
        markup->setPoints({{0, 0}, {10, 0}, {0, 5}, {10, 5}, {20, 20}, {30, 30}});
        QCOMPARE(markup->points().size(), 6);
        QCOMPARE(markup->painterPath(), c.expected);
        QVERIFY(!markup->isFilled());
    }

    Built b;
    QVERIFY(build(b, 13));
    const auto highlight = b.appearance->asTextMarkupAppearance();
    QVERIFY(highlight->isFilled());
    highlight->setPoints({{0, 0}, {10, 0}, {0, 5}, {10, 5}});
    QCOMPARE(highlight->painterPath().boundingRect(), QRectF(0, 0, 10, 5));
    // Corners in clockwise order give an inside-out rectangle over the same area.
    highlight->setPoints({{0, 0}, {10, 0}, {10, 5}, {0, 5}});
    QCOMPARE(highlight->painterPath().boundingRect(), QRectF(0, 0, 10, 5));

    // Two lines of text: the gap between them does not hit.
    highlight->setPoints({{0, 100}, {50, 100}, {0, 90}, {50, 90}, {0, 80}, {50, 80}, {0, 70}, {50, 70}});
    // The rectangle covers the gap at y 80 to 90 as well, so it is the quads that keep a point
    // there from hitting.
    highlight->setBoundingRect(QRectF(0, 70, 50, 30));
    QVERIFY(highlight->contains(QPointF(25, 95)));
    QVERIFY(highlight->contains(QPointF(25, 75)));
    QVERIFY(!highlight->contains(QPointF(25, 85)));
    // Fewer than four points: nothing to hit.
    highlight->setPoints({{0, 100}, {50, 100}, {0, 70}});
    QVERIFY(highlight->painterPath().isEmpty());
    QVERIFY(!highlight->contains(QPointF(25, 95)));
}

void TestAnnotationGeometry::squigglyRectangleGrowsOnce()
{
    Built b;
    QVERIFY(build(b, 15, true));
    const auto squiggly = b.appearance->asTextMarkupAppearance();
    squiggly->setPoints({{0, 20}, {30, 20}, {0, 10}, {30, 10}});
    squiggly->setBoundingRect(QRectF(0, 10, 30, 10));
    squiggly->fitRect();
    const QRectF grown = squiggly->boundingRect().normalized();
    // The wave reaches below the quad's lower edge at y 10, which is why fitting has to grow the
    // rectangle.
    QVERIFY(grown.top() < 10);
    QVERIFY2(grown.adjusted(-0.01, -0.01, 0.01, 0.01).contains(QRectF(0, 10, 30, 10)), describe(grown));
    squiggly->fitRect();
    // A second fit must give the same rectangle. If it started from the one already grown, each
    // save or move that fits again would make it larger.
    QCOMPARE(squiggly->boundingRect().normalized(), grown);

    // Other markups keep their rectangle.
    Built h;
    QVERIFY(build(h, 13, true));
    // The quad is 300 wide and the rectangle only 30, so a fit that went by the points would be
    // noticed.
    h.appearance->asTextMarkupAppearance()->setPoints({{0, 20}, {300, 20}, {0, 10}, {300, 10}});
    h.appearance->setBoundingRect(QRectF(0, 10, 30, 10));
    h.appearance->fitRect();
    QVERIFY(near(h.appearance->boundingRect(), QRectF(0, 10, 30, 10)));
}

void TestAnnotationGeometry::linkPointsAndHit()
{
    for (bool ofd : {false, true}) {
        Built b;
        QVERIFY(build(b, 2, ofd));
        const auto link = b.appearance->asLinkAppearance();
        link->border()->setWidth(1);
        link->setBoundingRect(QRectF(10, 10, 100, 20));
        QVector<QPointF> points = link->points();
        // Sorted by x, then y, so that the check does not depend on the order of the corners.
        std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& c) {
            return std::make_pair(a.x(), a.y()) < std::make_pair(c.x(), c.y());
        });
        // Without stored quads the points come from the rectangle, narrowed by the border width at
        // the left and right: 10 + 1 and 110 - 1. The heights stay.
        QVERIFY2(near(points, {{11, 10}, {11, 30}, {109, 10}, {109, 30}}), describe(points));

        // Stored quads narrow the frame; the whole rectangle still hits.
        link->setPoints(rectsToQuadPoints({QRectF(20, 15, 10, 5)}));
        // The quad covers x 20 to 30 and y 15 to 20. The frame lies half the border width inside
        // it at the sides and half outside above and below: 10 - 1 = 9 by 5 + 1 = 6.
        QVERIFY(near(link->painterPath().boundingRect(), QRectF(20.5, 14.5, 9, 6)));
        QVERIFY(link->contains(QPointF(100, 12)));
        QVERIFY(!link->contains(QPointF(5, 12)));
    }
}

void TestAnnotationGeometry::inkStrokes()
{
    Built b;
    QVERIFY(build(b, 20));
    const auto ink = b.appearance->asInkAppearance();
    const InkStrokes strokes{{{10, 10}, {50, 10}}, {}, {{80, 80}}};
    ink->setInkList(strokes);
    // Empty and single-point strokes are kept in the list and read back in their places; only
    // drawing and hitting pass over them.
    QCOMPARE(ink->inkList(), strokes);
    // The single point is neither drawn nor hit.
    QCOMPARE(ink->painterPath().boundingRect(), QRectF(10, 10, 40, 0));
    QVERIFY(!ink->hitPath().contains(QPointF(80, 80)));

    const auto style = ink->borderStyle();
    style->setWidth(1);
    // The changed style is handed back with setBorderStyle(), while the other families' border is
    // changed in place through border().
    ink->setBorderStyle(*style);
    ink->fitRect();
    // Ink grows by half the thickness on each side: x 10 to 50 becomes 9.5 to 50.5, and the flat
    // stroke gets a height of 1.
    QVERIFY(near(ink->boundingRect(), QRectF(9.5, 9.5, 41, 1)));
    // Thickness 1 still hits 2 points off the stroke (hit width 4) inside the rectangle only.
    ink->setBoundingRect(QRectF(0, 0, 100, 100));
    QVERIFY(ink->contains(QPointF(30, 11.9)));
    QVERIFY(!ink->contains(QPointF(30, 12.5)));
    style->setWidth(6);
    ink->setBorderStyle(*style);
    QVERIFY(ink->contains(QPointF(30, 12.9)));
    // The rectangle shrinks to the outline as well as it grows.
    ink->fitRect();
    // Thickness 6 gives 3 on each side: x 7 to 53 and y 7 to 13. The wide rectangle set before is
    // replaced, not united with the outline.
    QVERIFY(near(ink->boundingRect(), QRectF(7, 7, 46, 6)));
}

void TestAnnotationGeometry::unknownAppearanceIsInert()
{
    EngineDocument doc;
    QVERIFY(doc.openFixture(QStringLiteral("ofd/AddWatermarkAnnot.ofd")));
    const Annotation::Ptr watermark = doc.all().first()->createAnnotation();
    const auto appearance = watermark->appearance();
    QVERIFY(appearance->asUnknownAppearance());
    QCOMPARE(appearance->kind(), 24);
    const QRectF rect = appearance->boundingRect();
    // Not even the centre of the rectangle hits, and no form is built, so annotations of unknown
    // kinds keep what they show.
    QVERIFY(!appearance->contains(rect.center()));
    QVERIFY(!appearance->updateAppearanceStream());
    QVERIFY(!appearance->lastForm());
    appearance->setBoundingRect(QRectF(10, 20, 30, 40));
    // Read through a newly fetched appearance, so the rectangle is stored in the annotation and
    // not just in the object it was set on.
    QVERIFY(near(watermark->appearance()->boundingRect(), QRectF(10, 20, 30, 40)));
}

void TestAnnotationGeometry::bordersAndDownCasts()
{
    Built b;
    QVERIFY(build(b, 8));
    const auto border = b.appearance->asRegionAppearance()->border();
    QVERIFY(border->dashes().isEmpty());
    border->setStyle(7);
    // Style 7 is not kept as given but reads back as 3.
    QCOMPARE(border->style(), 3);
    border->setStyle(1);
    border->setDashes({3, 2});
    QCOMPARE(border->style(), 1);
    QCOMPARE(border->dashes(), (QVector<int>{3, 2}));
    border->setEffectKind(0);
    border->setCloudIntent(2);
    QVERIFY(border->isCloudy());
    QCOMPARE(border->cloudIntent(), 2);
    QCOMPARE(border->color(), b.appearance->asRegionAppearance()->border()->color());

    QVERIFY(!b.appearance->asLineAppearance());
    QVERIFY(!b.appearance->asPolygonAppearance());
    QVERIFY(!b.appearance->asUnknownAppearance());
}

void TestAnnotationGeometry::drawing_data()
{
    QTest::addColumn<int>("subtype");
    QTest::addColumn<int>("effect");
    QTest::addColumn<QColor>("interior");
    QTest::addColumn<QColor>("stroke");
    QTest::addColumn<QVector<int>>("modes");
    QTest::addColumn<bool>("dashed");
    QTest::addColumn<int>("join");
    QTest::addColumn<int>("cap");

    // Fully transparent, which the families treat as no colour: no drawing step is expected for
    // it.
    const QColor none(0, 0, 0, 0);
    // The border is set to dashed for every row, yet a cloudy polygon must not pass the dashes on,
    // whereas the cloudy rectangle and oval below do.
    QTest::newRow("dashed cloudy polygon drawn solid") << 10 << 0 << none << QColor(Qt::red) << QVector<int>{1} << false
                                                       << 0 << -1;
    QTest::newRow("dashed plain polygon") << 10 << 1 << none << QColor(Qt::red) << QVector<int>{1} << true << 0 << -1;
    // Mode 2 fills and mode 1 strokes. The fill comes first so that the border is drawn over its
    // edge.
    QTest::newRow("filled polygon") << 10 << 1 << QColor(Qt::green) << QColor(Qt::red) << QVector<int>{2, 1} << true
                                    << 0 << -1;
    QTest::newRow("dashed cloudy rectangle") << 8 << 0 << none << QColor(Qt::red) << QVector<int>{1} << true << -1 << 0;
    QTest::newRow("cloudy oval") << 9 << 0 << none << QColor(Qt::red) << QVector<int>{1} << true << -1 << 0;
    QTest::newRow("dashed polyline") << 11 << 1 << none << QColor(Qt::red) << QVector<int>{1} << true << 0 << -1;
    QTest::newRow("line") << 6 << 1 << QColor(Qt::blue) << QColor(Qt::red) << QVector<int>{2, 1} << true << -1 << -1;
    // With nothing to stroke, the dash setter must not be called either, although the border is
    // dashed.
    QTest::newRow("line without border colour") << 6 << 1 << QColor(Qt::blue) << QColor() << QVector<int>{2} << false
                                                << -1 << -1;
    QTest::newRow("rectangle without any colour") << 8 << 1 << none << none << QVector<int>{} << false << -1 << -1;
}

void TestAnnotationGeometry::drawing()
{
    QFETCH(int, subtype);
    QFETCH(int, effect);
    QFETCH(QColor, interior);
    QFETCH(QColor, stroke);
    QFETCH(QVector<int>, modes);
    QFETCH(bool, dashed);
    QFETCH(int, join);
    QFETCH(int, cap);

    Built b;
    QVERIFY(build(b, subtype));
    std::shared_ptr<AnnotationBorder> border;
    // The casts give null for another family, so the first that fits picks the branch. Of the
    // subtypes in the rows only 8 and 9 reach the last one, which takes a region for granted.
    if (const auto line = b.appearance->asLineAppearance()) {
        line->setLine(QLineF(10, 10, 90, 10));
        line->setLineEndings({8, 2});
        line->setFillColor(interior);
        border = line->border();
    } else if (const auto polygon = b.appearance->asPolygonAppearance()) {
        polygon->setPolygon(triangle());
        polygon->setFillColor(interior);
        border = polygon->border();
    } else if (const auto polyline = b.appearance->asPolylineAppearance()) {
        polyline->setPolygon(triangle());
        border = polyline->border();
    } else {
        const auto region = b.appearance->asRegionAppearance();
        region->setBoundingRect(QRectF(0, 0, 100, 50));
        region->setFillColor(interior);
        border = region->border();
    }
    border->setColor(stroke);
    border->setWidth(2);
    border->setStyle(1);
    border->setDashes({3, 2});
    border->setEffectKind(effect);

    PdfAutoPtr<RecordingBuilder> builder(new RecordingBuilder);
    b.appearance->drawContent(builder.get());
    QCOMPARE(builder->modes(), modes);
    QCOMPARE(!builder->dashes.isEmpty(), dashed);
    if (dashed) {
        // The lengths arrive as they were set, not multiplied by the border width of 2.
        QCOMPARE(builder->dashes, (QVector<float>{3, 2}));
        QCOMPARE(builder->phase, 2.0f);
    }
    QCOMPARE(builder->lineJoin, join);
    QCOMPARE(builder->lineCap, cap);
    // Stroke colour and width are looked at only where a stroke is expected; three components mean
    // that alpha is not part of the colour.
    if (modes.contains(1)) {
        QCOMPARE(builder->stroke.size(), 3);
        QCOMPARE(builder->lineWidth, 2.0f);
    }
    // The whole form then goes to the engine.
    QVERIFY(b.appearance->updateAppearanceStream());
    // The form must exist for every row, also for the rectangle without any colour, whose content
    // has no drawing step.
    QVERIFY(b.appearance->lastForm());
}

QTEST_GUILESS_MAIN(TestAnnotationGeometry)
#include "tst_annotationgeometry.moc"
