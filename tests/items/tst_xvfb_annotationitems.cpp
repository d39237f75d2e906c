// Annotation items and the page's annotation layer over real documents: the item each kind
// gets, selection frames at every zoom, the read-only handles of other kinds, and handle
// groups reporting a resize.
#include "../view/ViewTestSupport.h"

#include "annotation/AnnotationHitTester.h"
#include "items/ShapeVertexHandleItem.h"
#include "items/TextMarkupGraphicsItem.h"
#include "items/UnknownAnnotGraphicsItem.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/PageGraphicsItem.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

using namespace viewtest;

namespace {

// Paints the item at the zoom into an image that shows the item space rectangle `area`.
QImage paintArea(QGraphicsItem* item, const QRectF& area, double zoom)
{
    // The image is the scaled area plus a margin of 10 pixels on each side. An area 0.625 units
    // wide at zoom 64 gives 40 + 20 = 60 pixels.
    QImage image((area.size() * zoom).toSize() + QSize(20, 20), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Painter transforms apply to points in reverse order of the calls: the area's corner is moved
    // to the origin, then scaled, then shifted by the margin, so it lands on pixel (10, 10).
    painter.translate(10, 10);
    painter.scale(zoom, zoom);
    painter.translate(-area.topLeft());
    QStyleOptionGraphicsItem option;
    option.exposedRect = area;
    item->paint(&painter, &option, nullptr);
    return image;
}

// Records what its handles report.
class Holder : public IVertexHolder {
public:
    // The three calls are logged in one list, so a test can check their order as well as their
    // number.
    void vertexPressed() override { calls << QStringLiteral("pressed"); }
    void vertexMoved() override { calls << QStringLiteral("moved"); }
    void vertexReleased() override { calls << QStringLiteral("released"); }
    QStringList calls;
};

PageAnnotation::Ptr firstOfType(PageGraphicsItem* page, int type)
{
    // A page may have no annotation of the type, so callers verify the result before using it.
    return AnnotationHitTester(page).findFirst([type](const PageAnnotation::Ptr& a) { return a->type() == type; });
}

} // namespace

class TestAnnotationItems : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt needs the pointer type registered under this name to carry it in queued signals, so
        // this comes before the worker starts.
        qRegisterMetaType<std::shared_ptr<PageAnnotation>>("std::shared_ptr<PageAnnotation>");
        m_worker.start();
    }
    void cleanupTestCase() { m_worker.stop(); }

    void layerBuildsTheItemOfEachKind();
    void markupFrameIsOnePixelAtEveryZoom_data();
    void markupFrameIsOnePixelAtEveryZoom();
    void otherKindsShowReadOnlyHandles();
    void handleGroupReportsTheResize_data();
    void handleGroupReportsTheResize();
    void handlesHideOnShortSides_data();
    void handlesHideOnShortSides();

private:
    opentest::WorkerThread m_worker;
};

void TestAnnotationItems::layerBuildsTheItemOfEachKind()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 81));
    PageGraphicsItem* page = f.scene->pageItem(0);
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    const PageAnnotation::Ptr highlight = firstOfType(page, AnnotationType::Highlight);
    const PageAnnotation::Ptr note = firstOfType(page, AnnotationType::Bubble);
    QVERIFY(highlight && note);
    QSignalSpy selected(f.view.get(), &DocumentGraphicsView::pageAnnotationSelected);

    AnnotationLayerGraphicsItem* layer = page->annotationLayerItem();
    layer->selectAnnotation(highlight);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(layer->annotationItems().size(), 1);
    // The type number tells which item class the layer chose: 0x20002 for the highlight here,
    // 0x20007 for the note below.
    QCOMPARE(layer->annotationItems().first()->type(), 0x20002);
    QVERIFY(layer->hasAnnotationItem(highlight));
    QCOMPARE(highlight->pageItem(), page);

    // Toggling adds the other one and then takes it out again, silently.
    layer->toggleAnnotation(note);
    QCOMPARE(selected.count(), 2);
    QCOMPARE(layer->selectedAnnotations().size(), 2);
    QCOMPARE(layer->annotationItems().last()->type(), 0x20007);
    layer->toggleAnnotation(note);
    QCOMPARE(selected.count(), 2);
    QCOMPARE(layer->selectedAnnotations().size(), 1);

    // Clearing leaves nothing behind, handles included.
    layer->selectAnnotations({highlight, note});
    // Checked before clearing, so that the drop to a single child shows that items and handles
    // were really removed.
    QVERIFY(layer->childItems().size() > 2);
    layer->clearSelection(true);
    QVERIFY(layer->selectedAnnotations().isEmpty());
    QCOMPARE(layer->childItems().size(), 1); // the empty group
    QVERIFY(layer->childItems().first()->childItems().isEmpty());
}

void TestAnnotationItems::markupFrameIsOnePixelAtEveryZoom_data()
{
    QTest::addColumn<double>("zoom");
    // Two far ends of the zoom range: a frame whose width grew with the zoom would be far too thin
    // at one and 64 times too thick at the other.
    QTest::newRow("10 %") << 0.1;
    QTest::newRow("6400 %") << 64.0;
}

void TestAnnotationItems::markupFrameIsOnePixelAtEveryZoom()
{
    QFETCH(double, zoom);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 82));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const PageAnnotation::Ptr highlight = firstOfType(page, AnnotationType::Highlight);
    QVERIFY(highlight);
    page->annotationLayerItem()->selectAnnotation(highlight);
    QGraphicsItem* item = page->annotationLayerItem()->annotationItems().first();
    QVERIFY(!item->boundingRect().isEmpty());
    // Around the top-left corner of the first quad (page space 141.73, 719.36 on a page
    // 841.89 high); 40 device pixels wide.
    const QPointF corner(141.73, 841.89 - 719.36);
    // The area starts 5 device pixels above and left of the corner at either zoom. At 64 that is
    // about 0.08 units, and at 0.1 it is 50. With the margin, the corner lands near pixel (15,
    // 15).
    const QRectF area(corner - QPointF(5, 5) / zoom, QSizeF(40, 40) / zoom);
    const QImage image = paintArea(item, area, zoom);
    int framed = 0;
    int other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Untouched pixels are skipped. The colour name leaves out alpha, so the others are
            // judged by colour alone.
            if (c.alpha() == 0)
                continue;
            (c.name() == QStringLiteral("#798caa") ? framed : other) += 1;
        }
    }
    // Without this, an item that painted nothing would pass the check for stray colours.
    QVERIFY(framed > 0);
    QCOMPARE(other, 0);
    // At 10 % the image covers hundreds of units and may take in other edges of the frame, so the
    // thickness is measured only when zoomed in.
    if (zoom > 1) {
        // The top edge crosses this column once, one device pixel thick.
        int column = 0;
        // Column 55 of 60 lies well to the right of the left edge near 15, so only the top edge
        // can cross it.
        for (int y = 0; y < image.height(); ++y)
            column += image.pixelColor(image.width() - 5, y).alpha() ? 1 : 0;
        QCOMPARE(column, 1);
    }
}

void TestAnnotationItems::otherKindsShowReadOnlyHandles()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/annotated_pdf.pdf"), 83));
    PageGraphicsItem* page = f.scene->pageItem(0);
    const PageAnnotation::Ptr note = firstOfType(page, AnnotationType::Bubble);
    QVERIFY(note);
    page->annotationLayerItem()->selectAnnotation(note);
    // The cast gives null for any other item class, so the check below also proves which class the
    // note gets.
    auto* item = dynamic_cast<UnknownAnnotGraphicsItem*>(page->annotationLayerItem()->annotationItems().first());
    QVERIFY(item);
    QVERIFY(!(item->flags() & QGraphicsItem::ItemIsMovable));
    QVERIFY(!(item->flags() & QGraphicsItem::ItemIsSelectable));
    // A rectangle's group has eight handles, numbered 0 to 7, and each of them must refuse to
    // move.
    for (int i = 0; i < 8; ++i) {
        ShapeVertexHandleItem* handle = item->vertexGroup()->handle(i);
        QVERIFY(!(handle->flags() & QGraphicsItem::ItemIsMovable));
        QCOMPARE(handle->cursor().shape(), Qt::ForbiddenCursor);
    }
}

void TestAnnotationItems::handleGroupReportsTheResize_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("drag");
    QTest::addColumn<QRectF>("expected");
    // The group starts at (10, 10) with size 100 by 100. Handle 4 moves the right and bottom
    // edges, so a drag of (20, 10) gives 120 by 110 with the top-left corner unchanged.
    QTest::newRow("bottom-right") << 4 << QPointF(20, 10) << QRectF(10, 10, 120, 110);
    // The top middle moves only up and down.
    QTest::newRow("top-middle sideways") << 1 << QPointF(30, -10) << QRectF(10, 0, 100, 110);
    // Past the opposite corner: negative sizes, normalised by the owner.
    QTest::newRow("bottom-right across") << 4 << QPointF(-150, -150) << QRectF(10, 10, -50, -50);
}

void TestAnnotationItems::handleGroupReportsTheResize()
{
    QFETCH(int, handle);
    QFETCH(QPointF, drag);
    QFETCH(QRectF, expected);
    QGraphicsScene scene;
    auto* parent = new QGraphicsRectItem(0, 0, 400, 400);
    scene.addItem(parent);
    // The holder and both rectangles are declared before the group that refers to them, so they
    // outlive it.
    Holder holder;
    QRectF oldRect;
    QRectF newRect;
    // The callback receives the rectangle before and after the drag, while the holder is told only
    // of the press, the move and the release.
    RectangleVertexGroup group(QRectF(10, 10, 100, 100), {}, {}, [&](const QRectF& o, const QRectF& n) {
        oldRect = o;
        newRect = n;
    }, &holder, parent);
    ShapeVertexHandleItem* item = group.handle(handle);
    // Read before the press and kept as the button-down point of every event, even once the handle
    // has moved. The parent sits at the scene's origin, so the vertex serves as a scene position.
    const QPointF start = item->vertex();

    // Builds events as Qt delivers them: a move names no changed button, and a release has no
    // button still held. Item positions are mapped anew for each event because the handle may have
    // moved.
    auto send = [&](QEvent::Type type, const QPointF& at) {
        QGraphicsSceneMouseEvent event(type);
        event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
        event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
        event.setScenePos(at);
        event.setPos(item->mapFromScene(at));
        event.setButtonDownScenePos(Qt::LeftButton, start);
        event.setButtonDownPos(Qt::LeftButton, item->mapFromScene(start));
        event.setLastScenePos(at);
        QApplication::sendEvent(&scene, &event);
    };
    send(QEvent::GraphicsSceneMousePress, start);
    // The scene sends later moves to its mouse grabber, so the handle must have accepted the press
    // for the drag to reach it.
    QCOMPARE(scene.mouseGrabberItem(), item);
    send(QEvent::GraphicsSceneMouseMove, start + drag);
    send(QEvent::GraphicsSceneMouseRelease, start + drag);
    QCOMPARE(holder.calls, QStringList({"pressed", "moved", "released"}));
    QCOMPARE(oldRect, QRectF(10, 10, 100, 100));
    // Dragged across, the size is 100 - 150 = -50 both ways, and the callback must pass that on
    // without normalising it.
    QCOMPARE(newRect, expected);
}

void TestAnnotationItems::handlesHideOnShortSides_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<int>("shown");
    // Each dimension that is too short costs two handles: 29 by 80 leaves 6, and 29 by 29 leaves
    // 4. At exactly 30 all eight stay, so the limit itself still counts as long enough.
    QTest::newRow("narrow") << QSizeF(29, 80) << 6;
    QTest::newRow("small") << QSizeF(29, 29) << 4;
    QTest::newRow("exactly 30") << QSizeF(30, 30) << 8;
}

void TestAnnotationItems::handlesHideOnShortSides()
{
    QFETCH(QSizeF, size);
    QFETCH(int, shown);
    QGraphicsRectItem parent(0, 0, 200, 200);
    // No scene, callback or holder is needed, because nothing is dragged: visibility is settled
    // when the group is built. The group is declared after its parent and so is destroyed first.
    RectangleVertexGroup group(QRectF(QPointF(5, 5), size), {}, {}, {}, nullptr, &parent);
    int visible = 0;
    // Only the number of visible handles is compared, not which ones they are.
    for (int i = 0; i < 8; ++i)
        visible += group.handle(i)->isVisible() ? 1 : 0;
    QCOMPARE(visible, shown);
}

LEXVANE_VIEW_TEST_MAIN(TestAnnotationItems)
#include "tst_xvfb_annotationitems.moc"
