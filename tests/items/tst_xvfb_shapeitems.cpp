// The shape items over real PDF and OFD pages: the exact commit of a rectangle, moves that
// round-trip without growth, handles that go with their item, releases that change nothing or
// are refused, and the drawing-time previews in the default style.
#include "ShapeTestSupport.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/RegionAnnotation.h"
#include "document/PageTransform.h"
#include "history/UndoStack.h"
#include "items/LineGraphicsItem.h"
#include "items/PolygonGraphicsItem.h"
#include "items/RectangleGraphicsItem.h"
#include "items/ShapeVertexHandleItem.h"
#include "tools/AnnotationCreation.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWriteLocker>
#include <QtTest>

#include <algorithm>

using namespace viewtest;
using namespace shapetest;

namespace {

// Creates the annotation on page 0 as the shape tool does and waits until it is selected.
PageAnnotation::Ptr addShape(ViewFixture& f, CommandSteps& steps, const AnnotationCreation::Make& make)
{
    PageGraphicsItem* page = f.scene->pageItem(0);
    page->pdfDocPage(true);
    const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(f.document.get(), page, make);
    // The order matters: only a created annotation is added, and only an accepted addition is
    // waited for. A failure at any of the three stages gives null.
    if (!created || !AnnotationCreation::add(f.document.get(), created, true) || !steps.wait())
        return nullptr;
    return created;
}

// The three x values differ, so the handles on these vertices have a definite order from left to
// right, starting at (100, 500).
QPolygonF triangle()
{
    return QPolygonF({QPointF(100, 500), QPointF(200, 520), QPointF(150, 420)});
}

// An annotation of the type on the creator's page: polygons and ink through the triangle's
// vertices, lines along its first side, regions 120 x 90, a catalogue stamp.
PageAnnotation::Ptr createOfType(AnnotationCreator& c, int type)
{
    // The stamp takes only a point, the centre of the region: (100 + 60, 400 + 45) = (160, 445). A
    // type not listed gives null, which addShape passes on and the test's QVERIFY reports.
    const QPolygonF vertices = triangle();
    const QRectF region(100, 400, 120, 90);
    switch (type) {
    case AnnotationType::Rectangle:
        return c.createRectangle(region);
    case AnnotationType::Oval:
        return c.createOval(region);
    case AnnotationType::Line:
        return c.createLine(QLineF(vertices[0], vertices[1]));
    case AnnotationType::Arrow:
        return c.createArrow(QLineF(vertices[0], vertices[1]));
    case AnnotationType::Polygon:
        return c.createPolygon(vertices);
    case AnnotationType::PolyLine:
        return c.createPolyline(vertices);
    case AnnotationType::Cloud:
        return c.createCloud(vertices);
    case AnnotationType::Ink:
        return c.createInk({vertices});
    case AnnotationType::Stamp:
        return c.createStamp(QStringLiteral("已批准"), region.center());
    default:
        return nullptr;
    }
}

QGraphicsItem* selectedItem(ViewFixture& f)
{
    // Null also when the layer holds more than one item, so an item left behind by a rebuild fails
    // the test instead of being picked by chance.
    const QList<QGraphicsItem*> items = f.scene->pageItem(0)->annotationLayerItem()->annotationItems();
    return items.size() == 1 ? items.first() : nullptr;
}

int handleCount(QGraphicsScene* scene)
{
    // Counts every handle in the scene, hidden ones too, so a handle that was merely hidden does
    // not pass for deleted. 65537 is QGraphicsItem::UserType + 1.
    int count = 0;
    for (QGraphicsItem* item : scene->items())
        count += item->type() == 65537 ? 1 : 0;
    return count;
}

bool exactlyEqual(const QRectF& a, const QRectF& b)
{
    // QRectF's own == allows small differences. The fields are compared one by one so that undo
    // has to restore the same numbers to the last bit.
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

QString text(const QRectF& r)
{
    // Ten significant digits, because the tolerances go down to 1e-4: with the usual six,
    // 120.00005 would print as 120 and a failure message would show two equal rectangles.
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x(), 0, 'g', 10).arg(r.y(), 0, 'g', 10).arg(r.width(), 0, 'g', 10).arg(r.height(), 0, 'g', 10);
}

// Where the selected item shows its annotation: its scene bounds, then its visible handles'
// centres from left to right.
QVector<QPointF> lookOf(QGraphicsItem* item)
{
    const QRectF bounds = item->sceneBoundingRect();
    QVector<QPointF> handles;
    // Handles are sought in the whole scene and not among the item's children, so the result
    // describes this item only while no other item has handles.
    for (QGraphicsItem* other : item->scene()->items()) {
        if (other->type() == ShapeVertexHandleItem::Type && other->isVisible())
            handles << other->mapToScene(other->boundingRect().center());
    }
    // The scene lists items in stacking order, which says nothing about position. Sorting by x,
    // then by y for equal x, makes two looks comparable and puts the leftmost handle first, at
    // index 2 after the two bounds corners.
    std::sort(handles.begin(), handles.end(), [](const QPointF& a, const QPointF& b) {
        return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y();
    });
    return QVector<QPointF>{bounds.topLeft(), bounds.bottomRight()} + handles;
}

QImage paintItem(QGraphicsItem* item, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    // On a transparent ground a pixel's alpha tells how much the item painted there, and an
    // untouched pixel has alpha 0.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    // The whole image counts as exposed, so an item that paints only its exposed part leaves
    // nothing out.
    option.exposedRect = QRectF(QPointF(0, 0), size);
    item->paint(&painter, &option, nullptr);
    return image;
}

} // namespace

class TestShapeItems : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Registered before the worker starts, since Qt can queue arguments only of types it knows
        // by name.
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
    }
    void cleanupTestCase() { m_worker.stop(); }

    void rectangleCommitGrowsByWholeBorder_data();
    void rectangleCommitGrowsByWholeBorder();
    void movesRoundTripExactly_data();
    void movesRoundTripExactly();
    void handlesGoWithTheirItem_data();
    void handlesGoWithTheirItem();
    void unchangedOrRefusedReleasesLeaveTheAnnotation_data();
    void unchangedOrRefusedReleasesLeaveTheAnnotation();
    void previewsUseTheDefaultStyle_data();
    void previewsUseTheDefaultStyle();

private:
    opentest::WorkerThread m_worker;
    int m_id = 400;
};

void TestShapeItems::rectangleCommitGrowsByWholeBorder_data()
{
    QTest::addColumn<float>("width");
    QTest::addColumn<QRectF>("expected");
    // The border adds half its width on each side of (10, 20, 100, 50). Width 3 gives 10 - 1.5 =
    // 8.5, 20 - 1.5 = 18.5, 100 + 3 = 103 and 50 + 3 = 53; 2.9 is cut to 2 and gives (9, 19, 102,
    // 52).
    QTest::newRow("3") << 3.0f << QRectF(8.5, 18.5, 103, 53);
    QTest::newRow("2.9 counts as 2") << 2.9f << QRectF(9, 19, 102, 52);
}

void TestShapeItems::rectangleCommitGrowsByWholeBorder()
{
    QFETCH(float, width);
    QFETCH(QRectF, expected);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    CommandSteps steps(f.document.get());
    const PageAnnotation::Ptr rectangle =
        addShape(f, steps, [](AnnotationCreator& c) { return c.createRectangle(QRectF(100, 300, 80, 60)); });
    QVERIFY(rectangle);
    {
        // The annotation is changed under its write lock, which is held for this block only and
        // released before the commit below. The appearance stream is rebuilt last, from the new
        // width.
        QWriteLocker locker(rectangle->lock());
        const auto region = rectangle->createRectangleAnnotation()->appearance()->asRegionAppearance();
        region->border()->setWidth(width);
        region->updateAppearanceStream();
    }
    // The static cast checks nothing itself; asRectangle() on the next line confirms the kind,
    // after the null test.
    auto* item = static_cast<RectangleGraphicsItem*>(selectedItem(f));
    QVERIFY(item && item->asRectangle());
    const QSharedPointer<PageTransform> context = f.scene->pageItem(0)->pageContext();
    // The new region is chosen in page units and converted to display units, so that the committed
    // result can be compared with round page numbers.
    item->updateRegion(item->rect(), context->mapRectFromPage(QRectF(10, 20, 100, 50)));
    QVERIFY(steps.wait());
    QVERIFY2(nearlyEqual(pageRectOf(rectangle), expected, 1e-4), qPrintable(text(pageRectOf(rectangle))));
    // Read back, the item shows the rectangle it committed.
    auto* rebuilt = static_cast<RectangleGraphicsItem*>(selectedItem(f));
    QVERIFY(rebuilt);
    // The commit gave the annotation a new item, hence the fresh lookup. Its rect leaves the
    // border out: it is (10, 20, 100, 50) again, not the grown rectangle, or each later commit
    // would add the border once more.
    QVERIFY(nearlyEqual(context->mapRectToPage(rebuilt->rect()), QRectF(10, 20, 100, 50), 1e-4));

    // The bottom-right handle widens and lowers the rectangle by what it was dragged.
    QVERIFY(rebuilt->vertexGroup());
    ShapeVertexHandleItem* corner = rebuilt->vertexGroup()->handle(4);
    const QPointF from = corner->mapToScene(corner->vertex());
    PageGraphicsItem* page = f.scene->pageItem(0);
    // The offset is added in the page item's units and mapped back to the scene, so the view's
    // scale does not change how far the page sees the drag go.
    const QPointF to = page->mapToScene(page->mapFromScene(from) + QPointF(10, 6));
    sceneDrag(f.scene.get(), from, (from + to) / 2, to);
    // Page y grows upwards, so dragging down by 6 lowers the y of the rectangle by 6. For width 3,
    // (8.5, 18.5, 103, 53) becomes (8.5, 12.5, 113, 59).
    QVERIFY(steps.wait());
    // Display units are page units up to the rounding of the displayed page size.
    QVERIFY2(nearlyEqual(pageRectOf(rectangle), expected.adjusted(0, -6, 10, 0), 0.02),
             qPrintable(text(pageRectOf(rectangle))));
}

void TestShapeItems::movesRoundTripExactly_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("type");
    // Both formats are run because PDF and OFD differ in page units and in the direction of the y
    // axis, and so in the conversions a move goes through.
    QTest::newRow("PDF rectangle") << QStringLiteral("pdf/minimal-document.pdf") << int(AnnotationType::Rectangle);
    QTest::newRow("OFD rectangle") << QStringLiteral("ofd/helloworld.ofd") << int(AnnotationType::Rectangle);
    QTest::newRow("PDF oval") << QStringLiteral("pdf/minimal-document.pdf") << int(AnnotationType::Oval);
    QTest::newRow("OFD oval") << QStringLiteral("ofd/helloworld.ofd") << int(AnnotationType::Oval);
}

// A drag back to the start pushes nothing, half a unit pushes one; ten moves keep the size and
// undoing them all restores the exact rectangle.
void TestShapeItems::movesRoundTripExactly()
{
    QFETCH(QString, fixture);
    QFETCH(int, type);
    ViewFixture f;
    QVERIFY(f.open(fixture, ++m_id));
    f.document->setView(f.view.get());
    CommandSteps steps(f.document.get());
    const QRectF drawn(120, 400, 90, 70);
    const PageAnnotation::Ptr shape = addShape(f, steps, [type, drawn](AnnotationCreator& c) {
        return type == AnnotationType::Rectangle ? c.createRectangle(drawn) : c.createOval(drawn);
    });
    QVERIFY(shape);
    // Taken from the annotation and not from drawn, because the stored rectangle includes the
    // border.
    const QRectF original = pageRectOf(shape);
    QUndoStack* stack = f.document->undoStack().data();
    // Creating the shape is already a step on the stack, so the later counts are relative to this
    // one.
    const int base = stack->count();
    PageGraphicsItem* page = f.scene->pageItem(0);

    auto* item = static_cast<ShapeGraphicsItem*>(selectedItem(f));
    QVERIFY(item);
    QPointF grip = bodyGrip(item, item->hitShape());
    QVERIFY(!grip.isNull());
    // The pointer moves away and comes back, so only the net distance can decide that nothing is
    // pushed. There is no step to wait for here; processing the events gives a wrongly queued one
    // the chance to show.
    sceneDrag(f.scene.get(), grip, grip + QPointF(20, 5), grip);
    QApplication::processEvents();
    QCOMPARE(stack->count(), base);

    // Half a scene unit in all: a small drag must not be dropped as if it were a click.
    sceneDrag(f.scene.get(), grip, grip + QPointF(0.25, 0), grip + QPointF(0.5, 0));
    QVERIFY(steps.wait());
    QCOMPARE(stack->count(), base + 1);

    for (int i = 0; i < 10; ++i) {
        // Each commit can replace the item, so the pointer and the grip are fetched anew in each
        // round; the old ones may point to a deleted item and to a place the shape has left.
        item = static_cast<ShapeGraphicsItem*>(selectedItem(f));
        QVERIFY(item);
        grip = bodyGrip(item, item->hitShape());
        QVERIFY(!grip.isNull());
        sceneDrag(f.scene.get(), grip, grip + QPointF(1, 1), page->mapToScene(page->mapFromScene(grip) + QPointF(3, 2)));
        QVERIFY(steps.wait());
        // Compared with the original and not with the previous round, so growth too small to
        // notice in one move would add up over ten and be caught.
        const QRectF now = pageRectOf(shape);
        QVERIFY2(std::abs(now.width() - original.width()) < 1e-4 && std::abs(now.height() - original.height()) < 1e-4,
                 qPrintable(text(now) + text(original)));
    }
    // One step from the half-unit drag and ten from the loop.
    QCOMPARE(stack->count(), base + 11);
    for (int i = 0; i < 11; ++i) {
        // Each undo is waited for before the next, since its effect on the annotation is not
        // complete when the call returns.
        stack->undo();
        QVERIFY(steps.wait());
    }
    // Shifting the shape back by the opposite offsets could leave rounding errors in the last
    // digits; this comparison allows none.
    QVERIFY2(exactlyEqual(pageRectOf(shape), original), qPrintable(text(pageRectOf(shape)) + text(original)));
}

void TestShapeItems::handlesGoWithTheirItem_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("handles");
    // The vertex shapes have one handle for each point of the triangle, and the line has one at
    // each end.
    QTest::newRow("polygon") << int(AnnotationType::Polygon) << 3;
    QTest::newRow("polyline") << int(AnnotationType::PolyLine) << 3;
    QTest::newRow("cloud") << int(AnnotationType::Cloud) << 3;
    QTest::newRow("line") << int(AnnotationType::Line) << 2;
    QTest::newRow("rectangle") << int(AnnotationType::Rectangle) << 8;
}

// Deleted other than through the layer, an item takes its handles along, so that no handle is
// left whose callbacks reach a deleted item.
void TestShapeItems::handlesGoWithTheirItem()
{
    QFETCH(int, type);
    QFETCH(int, handles);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/helloworld.ofd"), ++m_id));
    CommandSteps steps(f.document.get());
    const QPolygonF vertices = triangle();
    const PageAnnotation::Ptr shape = addShape(f, steps, [type](AnnotationCreator& c) { return createOfType(c, type); });
    QVERIFY(shape);
    QGraphicsItem* item = selectedItem(f);
    QVERIFY(item);
    // Checked before the deletion as well; otherwise the zero below would also pass for an item
    // that never had handles.
    QCOMPARE(handleCount(f.scene.get()), handles);
    // The cast succeeds for polylines and clouds too, since both classes derive from the polygon
    // item.
    if (auto* polygon = dynamic_cast<PolygonGraphicsItem*>(item)) {
        // The handles sit on the vertices, in page space where they were drawn.
        const QPolygonF page = polygon->pagePolygon();
        QCOMPARE(page.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(QLineF(page[i], vertices[i]).length() < 1e-3);
    }
    // Deleted behind the layer's back on purpose. The clearSelection() below then has to cope with
    // an item that no longer exists, and leave the layer empty.
    delete item;
    QCOMPARE(handleCount(f.scene.get()), 0);
    f.scene->pageItem(0)->annotationLayerItem()->clearSelection(true);
    QVERIFY(f.scene->pageItem(0)->annotationLayerItem()->annotationItems().isEmpty());
}

void TestShapeItems::unchangedOrRefusedReleasesLeaveTheAnnotation_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("rectangle") << int(AnnotationType::Rectangle);
    QTest::newRow("oval") << int(AnnotationType::Oval);
    QTest::newRow("line") << int(AnnotationType::Line);
    QTest::newRow("arrow") << int(AnnotationType::Arrow);
    QTest::newRow("polygon") << int(AnnotationType::Polygon);
    QTest::newRow("polyline") << int(AnnotationType::PolyLine);
    QTest::newRow("cloud") << int(AnnotationType::Cloud);
    QTest::newRow("ink") << int(AnnotationType::Ink);
    QTest::newRow("stamp") << int(AnnotationType::Stamp);
}

// A press released in place pushes nothing and leaves the document unmodified; a drag while
// the document saves is refused and the item goes back where it was, handles and all. Once the
// save is over the same drag is one step.
void TestShapeItems::unchangedOrRefusedReleasesLeaveTheAnnotation()
{
    QFETCH(int, type);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/minimal-document.pdf"), ++m_id));
    f.document->setView(f.view.get());
    CommandSteps steps(f.document.get());
    const PageAnnotation::Ptr annotation =
        addShape(f, steps, [type](AnnotationCreator& c) { return createOfType(c, type); });
    QVERIFY(annotation);
    UndoStack* stack = f.document->undoStack().data();
    // Adding the annotation modified the document. Marking the stack clean makes isModified()
    // below tell only of what the releases do.
    stack->setClean();
    const int base = stack->count();
    const QRectF pageRect = pageRectOf(annotation);
    PageGraphicsItem* page = f.scene->pageItem(0);
    const auto by = [page](const QPointF& scenePoint) {
        return page->mapToScene(page->mapFromScene(scenePoint) + QPointF(15, 10));
    };

    // The leftmost handle and a point of the body.
    const auto grips = [](QGraphicsItem* item) {
        // value(2) is the leftmost handle, or a null point if there is none, where [2] would be
        // out of range. An item of another class gets a null body point, which the checks below
        // reject.
        const QVector<QPointF> look = lookOf(item);
        const auto* held = dynamic_cast<PageAnnotationGraphicsItem*>(item);
        return QVector<QPointF>{look.value(2), held ? bodyGrip(item, held->hitShape()) : QPointF()};
    };

    QGraphicsItem* item = selectedItem(f);
    QVERIFY(item);
    const QVector<QPointF> look = lookOf(item);
    // The first two entries are the bounds, so more than two means that at least one handle is
    // visible.
    QVERIFY(look.size() > 2);
    const QVector<QPointF> pressPoints = grips(item);
    QVERIFY(!pressPoints[1].isNull());

    for (const QPointF& at : pressPoints) {
        sceneMouse(f.scene.get(), QEvent::GraphicsSceneMousePress, at, at, Qt::LeftButton);
        sceneMouse(f.scene.get(), QEvent::GraphicsSceneMouseRelease, at, at, Qt::NoButton);
        QApplication::processEvents();
        QCOMPARE(stack->count(), base);
        QVERIFY(!f.document->isModified());
        // The same pointer, not just an equal item: a release that changes nothing must not
        // rebuild the item either.
        QCOMPARE(selectedItem(f), item);
        QCOMPARE(lookOf(item), look);
    }

    // The flag is set by hand, so the document counts as saving for exactly as long as the refused
    // drags need, with no real save to time.
    f.document->setStateFlag(DocumentDetail::Saving, true);
    for (const QPointF& at : pressPoints) {
        sceneDrag(f.scene.get(), at, (at + by(at)) / 2, by(at));
        QApplication::processEvents();
        QCOMPARE(stack->count(), base);
        // The tolerance is 0: a refused drag must not write back even a rounded copy of the old
        // rectangle.
        QVERIFY(nearlyEqual(pageRectOf(annotation), pageRect, 0));
        QCOMPARE(selectedItem(f), item);
        QCOMPARE(lookOf(item), look);
    }

    f.document->setStateFlag(DocumentDetail::Saving, false);
    // The first round drags the handle and the second the body, as grips() orders them. Item and
    // grips are looked up again each time because the accepted step before may have replaced the
    // item and moved its handles.
    for (int accepted = 1; accepted <= 2; ++accepted) {
        item = selectedItem(f);
        QVERIFY(item);
        const QPointF at = grips(item)[accepted - 1];
        QVERIFY(!at.isNull());
        sceneDrag(f.scene.get(), at, (at + by(at)) / 2, by(at));
        QVERIFY(steps.wait());
        QCOMPARE(stack->count(), base + accepted);
        QVERIFY(f.document->isModified());
        // Compared with the rectangle from before both drags, so the body move must not cancel out
        // the change made by the handle either.
        QVERIFY(!nearlyEqual(pageRectOf(annotation), pageRect));
    }
}

void TestShapeItems::previewsUseTheDefaultStyle_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("closed");
    QTest::newRow("line") << int(ShapeGraphicsItem::LineShape) << false;
    QTest::newRow("arrow") << int(ShapeGraphicsItem::ArrowShape) << false;
    QTest::newRow("rectangle") << int(ShapeGraphicsItem::RectangleShape) << true;
    QTest::newRow("oval") << int(ShapeGraphicsItem::OvalShape) << true;
    QTest::newRow("polygon") << int(ShapeGraphicsItem::PolygonShape) << true;
    QTest::newRow("polyline") << int(ShapeGraphicsItem::PolylineShape) << false;
    QTest::newRow("cloud") << int(ShapeGraphicsItem::CloudShape) << true;
}

// No style files in this test's home: an opaque RGB (255, 1, 1) stroke one unit wide, no fill,
// opacity 1; the arrow alone has a head, at its end.
void TestShapeItems::previewsUseTheDefaultStyle()
{
    QFETCH(int, kind);
    QFETCH(bool, closed);
    std::unique_ptr<ShapeGraphicsItem> item;
    // The top edge runs along y = 20.5, through the middle of the pixel row 20.
    const QPointF a(20.5, 20.5), b(100.5, 20.5), c(100.5, 80.5), d(20.5, 80.5);
    switch (kind) {
    case ShapeGraphicsItem::LineShape:
    case ShapeGraphicsItem::ArrowShape: {
        // The items have no parent and no scene, so the unique_ptr alone owns them. One pointer
        // type serves both kinds, because the arrow item derives from the line item, as the oval
        // does from the rectangle.
        auto* line = kind == ShapeGraphicsItem::LineShape ? new LineGraphicsItem(nullptr) : new ArrowGraphicsItem(nullptr);
        line->setStartPoint(a);
        line->setEndPoint(b);
        item.reset(line);
        break;
    }
    case ShapeGraphicsItem::RectangleShape:
    case ShapeGraphicsItem::OvalShape: {
        auto* region = kind == ShapeGraphicsItem::RectangleShape ? new RectangleGraphicsItem(nullptr)
                                                                 : new OvalGraphicsItem(nullptr);
        region->setStartPoint(a);
        region->setEndPoint(c);
        item.reset(region);
        break;
    }
    // Takes the polygon, polyline and cloud, which share the calls for adding vertices.
    default: {
        PolygonGraphicsItem* polygon = nullptr;
        if (kind == ShapeGraphicsItem::PolygonShape)
            polygon = new PolygonGraphicsItem(nullptr);
        else if (kind == ShapeGraphicsItem::PolylineShape)
            polygon = new PolylineGraphicsItem(nullptr);
        else
            polygon = new CloudGraphicsItem(nullptr);
        polygon->appendVertex(a);
        polygon->appendVertex(b);
        polygon->appendVertex(b); // the last vertex again changes nothing
        // a, b, b leaves two vertices. A repeated point would otherwise add a side of no length.
        QCOMPARE(polygon->polygon().size(), 2);
        polygon->appendVertex(c);
        // The fourth corner is never appended; it stands for the pointer's position while drawing,
        // so the preview has to draw up to it as well.
        polygon->setTrackingPoint(d);
        item.reset(polygon);
        break;
    }
    }
    QVERIFY(item->testStateFlag(ShapeGraphicsItem::Drawing));
    const QImage image = paintItem(item.get(), QSize(140, 110));
    QCOMPARE(item->opacity(), 1.0);

    // Strong pixels (curves are antialiased) are all of the stroke colour; opaque ones exactly.
    int strong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The image is not premultiplied, so the colour of a half-transparent pixel is rounded
            // when it is recovered. That is why green and blue may reach 3 there, while opaque
            // pixels must be exactly (255, 1, 1), and pixels below alpha 128 are left out.
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) < 128)
                continue;
            ++strong;
            QVERIFY(qRed(pixel) == 255 && qGreen(pixel) <= 3 && qBlue(pixel) <= 3);
            if (qAlpha(pixel) == 255)
                QCOMPARE(pixel, qRgb(255, 1, 1));
        }
    }
    // Without this an item that painted nothing would pass the loop above.
    QVERIFY(strong > 20);
    // Nothing fills the inside.
    QCOMPARE(qAlpha(image.pixel(60, 50)), 0);
    // The top edge at y = 20.5 covers 20 to 21, exactly row 20, and x = 60 is its middle. The oval
    // and the cloud are curved there, so they are left out, as is the arrow.
    if (kind == ShapeGraphicsItem::LineShape || kind == ShapeGraphicsItem::PolygonShape
        || kind == ShapeGraphicsItem::PolylineShape || kind == ShapeGraphicsItem::RectangleShape) {
        // A solid edge one unit wide: only row 20 is opaque along the top edge.
        QCOMPARE(qAlpha(image.pixel(60, 20)), 255);
        QCOMPARE(qAlpha(image.pixel(60, 19)) == 255 || qAlpha(image.pixel(60, 21)) == 255, false);
    }
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence <= in
    // both loops: QRect(85, 24, 8, 4) covers columns 85 to 92 and rows 24 to 27.
    const auto inked = [&image](QRect area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
        return false;
    };
    // The line ends at (100.5, 20.5), so an arrow head reaches into the first area, below and to
    // the left of that end. The second area lies as far from the start at x = 20.5. Closed shapes
    // are skipped, since a curved outline may cross these areas.
    if (!closed) {
        // Below the end of the open shape an arrow head; nothing at the start.
        QCOMPARE(inked(QRect(85, 24, 8, 4)), kind == ShapeGraphicsItem::ArrowShape);
        QVERIFY(!inked(QRect(24, 24, 8, 4)));
    }
}

LEXVANE_VIEW_TEST_MAIN(TestShapeItems)
#include "tst_xvfb_shapeitems.moc"
