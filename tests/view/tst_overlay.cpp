// The overlays over a page: the rubber band, the search hits and the text selection, painted
// over real pages of real documents.
#include "ViewTestSupport.h"

#include "app/StyleProvider.h"
#include "document/PageTransform.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/PageGraphicsItem.h"
#include "view/RubberGraphicsItem.h"
#include "view/TextSearchGraphicsItem.h"
#include "view/TextSelectionGraphicsItem.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <memory>

using namespace viewtest;

namespace {

// Paints the item as a view at the zoom would, into a transparent image of the page.
QImage paintAt(QGraphicsItem* item, const QSizeF& size, double zoom)
{
    // Two spare pixels each way keep ink on the right and bottom edges inside the image: 60 x 50
    // at zoom 4 gives 242 x 202.
    QImage image((size * zoom).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(zoom, zoom);
    QStyleOptionGraphicsItem option;
    // The exposed rectangle is in item coordinates, so it stays unscaled while the painter carries
    // the zoom.
    option.exposedRect = QRectF(QPointF(0, 0), size);
    // Calling paint() directly bypasses the scene, so the item's position, visibility, z value and
    // children play no part in the result.
    item->paint(&painter, &option, nullptr);
    return image;
}

// Counts each pixel with any ink, so translucent fills and soft edges count as much as solid ones.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

// Counts its paints.
class CountingRubber : public RubberGraphicsItem {
public:
    using RubberGraphicsItem::RubberGraphicsItem;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        ++paints;
        RubberGraphicsItem::paint(painter, option, widget);
    }
    int paints = 0;
};

// A tool of the hand kind, for the rule that only select tools show text selections.
class HandKindTool : public CursorHandler {
public:
    using CursorHandler::CursorHandler;
    int kind() override { return HandKind; }
};

} // namespace

// Checks what the overlay items paint and how a page item creates, stacks and drops them. Most
// painting tests send one item through paintAt() into a transparent image and then count or sample
// its pixels. The repaint test needs a shown view instead, because it watches whether the scene
// asks for a paint at all. The layer and marker tests look at item state, and the marker test also
// at the record the document keeps. The worker thread runs from initTestCase() to
// cleanupTestCase(), around all the tests.
class TestOverlay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void rubberBandIsNormalised_data();
    void rubberBandIsNormalised();
    void rubberRepaintsOnTheEndPointOnly();
    void rubberOutlineIsOnePixelAtEveryZoom_data();
    void rubberOutlineIsOnePixelAtEveryZoom();
    void searchHitsFollowThePageAndClear();
    void textSelectionShowsForSelectToolsOnly();
    void layerModes_data();
    void layerModes();
    void markerRectsAreRecordedWithTheDocument();

private:
    opentest::WorkerThread m_worker;
};

void TestOverlay::rubberBandIsNormalised_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::newRow("down right") << QPointF(10, 20) << QPointF(110, 70);
    QTest::newRow("up left") << QPointF(110, 70) << QPointF(10, 20);
    QTest::newRow("up right") << QPointF(10, 70) << QPointF(110, 20);
}

void TestOverlay::rubberBandIsNormalised()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    RubberGraphicsItem rubber(nullptr);
    rubber.setStartPoint(start);
    rubber.setEndPoint(end);
    // Dragging from (110, 70) to (10, 20) must give x = 10, y = 20 and size 100 x 50, as the
    // opposite drag does. The rectangle is exact, with no margin for the outline.
    QCOMPARE(rubber.boundingRect(), QRectF(10, 20, 100, 50));
}

void TestOverlay::rubberRepaintsOnTheEndPointOnly()
{
    QGraphicsScene scene(0, 0, 400, 300);
    auto* rubber = new CountingRubber(nullptr);
    rubber->setBrush(QBrush(StyleProvider::instance()->rubberFillColor()));
    scene.addItem(rubber);
    QGraphicsView view(&scene);
    view.resize(420, 320);
    view.show();
    // Until the window is exposed no paint events arrive, and the count would stay at zero.
    QVERIFY(QTest::qWaitForWindowExposed(&view, testwait::kStateTimeout));
    rubber->setStartPoint(QPointF(10, 10));
    rubber->setEndPoint(QPointF(100, 100));
    QTRY_VERIFY(rubber->paints > 0);
    // Lets paints still under way finish, so that the count taken next is a steady baseline.
    QCoreApplication::processEvents();
    const int painted = rubber->paints;

    rubber->setStartPoint(QPointF(20, 20));
    QCoreApplication::processEvents();
    // A repaint can take more than one step, as the scene first queues its own handling of a
    // change and then asks the viewport to update. The second pass gives an unwanted repaint time
    // to show up.
    QCoreApplication::processEvents();
    QCOMPARE(rubber->paints, painted);
    rubber->setEndPoint(QPointF(120, 120));
    QTRY_VERIFY(rubber->paints > painted);
}

void TestOverlay::rubberOutlineIsOnePixelAtEveryZoom_data()
{
    QTest::addColumn<double>("zoom");
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("400 %") << 4.0;
}

void TestOverlay::rubberOutlineIsOnePixelAtEveryZoom()
{
    QFETCH(double, zoom);
    RubberGraphicsItem rubber(nullptr);
    rubber.setStartPoint(QPointF(10, 10));
    rubber.setEndPoint(QPointF(50, 40));
    // If this pen scaled with the painter, each edge would be 4 pixels wide at 400 % and the row
    // would hold 8 inked pixels instead of 2.
    rubber.setPen(QPen(Qt::black, 1));
    const QImage image = paintAt(&rubber, QSizeF(60, 50), zoom);
    // Across the middle row only the two vertical edges are inked, one pixel each.
    const int y = int(25 * zoom);
    int inked = 0;
    for (int x = 0; x < image.width(); ++x)
        inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    QCOMPARE(inked, 2);
}

void TestOverlay::searchHitsFollowThePageAndClear()
{
    auto document = openDocument(QStringLiteral("search.pdf"), 61, QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    PageGraphicsItem* page = scene.pageItem(0);
    QSharedPointer<PageTransform> context = page->pageContext();
    QVERIFY(context);

    const QRectF hit(100, 700, 80, 12); // page space, y up
    page->setSearchResults({hit});
    TextSearchGraphicsItem* layer = page->textSearchItem();
    QCOMPARE(layer->type(), 65542);
    // The z value orders children of the same page item, so -1 puts this layer below siblings left
    // at the default 0.
    QCOMPARE(layer->zValue(), -1.0);
    QCOMPARE(layer->parentItem(), page);
    QCOMPARE(layer->boundingRect(), page->boundingRect());
    // Hits are handed over in page space but kept in item space, mapped through the page's own
    // transform.
    QCOMPARE(layer->hits(), QList<QRectF>{context->mapRectFromPageNormalized(hit)});
    const QRectF itemHit = layer->hits().first();
    // Shows that y was flipped: on a page 842 high the hit's top lands at 842 - 712 = 130, below
    // the limit of 242, whereas an unflipped hit would start at 700.
    QVERIFY(itemHit.top() < page->pageSize().height() - 600); // near the top of the page

    const QPoint centre = itemHit.center().toPoint();
    const QImage plain = paintAt(layer, page->pageSize(), 1.0);
    // An alpha equal to the style colour's means the hit was filled exactly once.
    QCOMPARE(plain.pixelColor(centre).alpha(), StyleProvider::instance()->textSearchColor().alpha());
    const int area = opaquePixels(plain);
    // The mapped edges may fall between pixels, so one pixel of slack is allowed in each
    // direction: a hit of 80 x 12 may cover from 79 x 11 = 869 to 81 x 13 = 1053 pixels.
    QVERIFY(area >= int(itemHit.width() - 1) * int(itemHit.height() - 1));
    QVERIFY(area <= int(itemHit.width() + 1) * int(itemHit.height() + 1));

    // The current hit is filled once more, more opaquely.
    layer->setCurrentHitRect(hit);
    const QImage current = paintAt(layer, page->pageSize(), 1.0);
    QVERIFY(current.pixelColor(centre).alpha() > plain.pixelColor(centre).alpha());

    // No hits: nothing at all, the current hit neither.
    page->setSearchResults({});
    QCOMPARE(opaquePixels(paintAt(layer, page->pageSize(), 1.0)), 0);
    // Clearing the hits empties the layer but keeps the same item, so pointers to it stay valid.
    QCOMPARE(page->textSearchItem(), layer);
    DocumentWorker::instance()->removeDocument(61);
}

void TestOverlay::textSelectionShowsForSelectToolsOnly()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 62));
    PageGraphicsItem* page = f.scene->pageItem(0);
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool && tool->textSelection());
    QVERIFY(!tool->hasTextSelection());

    TextSelectionGraphicsItem* layer = page->textSelectionItem();
    QCOMPARE(layer->type(), 65539);
    // Baseline: with nothing selected the layer paints nothing, so later ink can only come from
    // the selection.
    QCOMPARE(opaquePixels(paintAt(layer, page->pageSize(), 1.0)), 0);

    // The selection is held by the tool, one part per page. Selecting through the part is enough
    // for the layer to show it, since nothing is passed to the layer itself.
    std::shared_ptr<PageTextSelection> part = tool->textSelection()->pageSelection(page);
    part->selectAll();
    QVERIFY(tool->hasTextSelection());
    QVERIFY(!tool->textSelection()->pageText(page).isEmpty());
    QVERIFY(!part->selectedRects().isEmpty());
    const QImage selected = paintAt(layer, page->pageSize(), 1.0);
    // The limit only has to tell a page full of selected text from a few stray pixels.
    QVERIFY(opaquePixels(selected) > 1000);
    // The selection colour, as the style gives it.
    bool found = false;
    // Samples every second pixel in both directions and stops at the first match. Only the alpha
    // is compared, not the hue.
    for (int y = 0; y < selected.height() && !found; y += 2)
        for (int x = 0; x < selected.width() && !found; x += 2)
            found = selected.pixelColor(x, y).alpha() == StyleProvider::instance()->textSelectedColor().alpha();
    QVERIFY(found);

    // Another page's layer paints nothing of it.
    QCOMPARE(opaquePixels(paintAt(f.scene->pageItem(1)->textSelectionItem(), page->pageSize(), 1.0)), 0);

    // The hand kind keeps the selection but does not show it.
    CursorHandler::Ptr selectTool = f.document->cursorHandler();
    f.document->setCursorHandler(CursorHandler::Ptr(new HandKindTool(f.view.get())));
    // The layer was not told of the change, so it must look up the current tool each time it
    // paints.
    QCOMPARE(opaquePixels(paintAt(layer, page->pageSize(), 1.0)), 0);
    f.document->setCursorHandler(selectTool);
    QVERIFY(opaquePixels(paintAt(layer, page->pageSize(), 1.0)) > 1000);
}

void TestOverlay::layerModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("z");
    QTest::addColumn<bool>("visible");
    QTest::newRow("0") << 0 << -1.0 << false;
    QTest::newRow("1: annotations on top") << 1 << -1.0 << false;
    QTest::newRow("2: selection on top") << 2 << 999.0 << true;
    // The test sets mode 2 before this one, so 999 is also the z value already in place: an
    // unlisted mode hides the layer without lowering it.
    QTest::newRow("other") << 5 << 999.0 << false;
}

void TestOverlay::layerModes()
{
    QFETCH(int, mode);
    QFETCH(double, z);
    QFETCH(bool, visible);
    // The page has neither document nor parent; switching layer modes must work without them.
    PageGraphicsItem page(0, QSizeF(595, 842), nullptr, nullptr);
    // No layer yet: nothing is made.
    page.setLayerMode(2);
    // textSelectionItem() creates the layer on demand, so asking it here would spoil the check;
    // this query creates nothing.
    QVERIFY(page.textSelectionItemMissing());
    QVERIFY(page.childItems().isEmpty());

    TextSelectionGraphicsItem* layer = page.textSelectionItem();
    QCOMPARE(layer->zValue(), -1.0);
    // Starting from raised and visible makes modes 0 and 1 prove that they lower and hide the
    // layer, instead of finding it that way.
    page.setLayerMode(2);
    page.setLayerMode(mode);
    QCOMPARE(layer->zValue(), z);
    QCOMPARE(layer->isVisible(), visible);

    // The layer pointer must not be used after this call; the empty child list shows that the item
    // has left the page.
    page.deleteTextSelectionItem();
    QVERIFY(page.textSelectionItemMissing());
    QVERIFY(page.childItems().isEmpty());
}

void TestOverlay::markerRectsAreRecordedWithTheDocument()
{
    auto document = openDocument(QStringLiteral("markers.pdf"), 62, QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    // Held by pointer so that the scene can be destroyed further down while the document lives on.
    auto scene = std::make_unique<DocumentGraphicsScene>(document.get(), nullptr);
    PageGraphicsItem* page = scene->pageItem(1);
    QVERIFY(page->pdfDocPage(true));

    QGraphicsRectItem* first = page->addMarkerRect(Qt::red, QRectF(10, 10, 100, 100));
    QGraphicsRectItem* second = page->addMarkerRect(Qt::blue, QRectF(50, 50, 100, 100));
    QCOMPARE(first->parentItem(), page);
    QCOMPARE(first->brush(), QBrush(Qt::red, Qt::SolidPattern));
    QCOMPARE(first->pen().joinStyle(), Qt::MiterJoin);
    QCOMPARE(page->markerRects(), (QList<QGraphicsRectItem*>{first, second}));
    // The document keeps its own record of the markers, looked up by page index, and it has to
    // stay in step with the page item's list.
    QCOMPARE(document->overlapPrintAreas(1).size(), 2);

    // The most recent marker wins where they overlap.
    QCOMPARE(page->markerRectAt(QPointF(60, 60)), second);
    QCOMPARE(page->markerRectAt(QPointF(20, 20)), first);
    QVERIFY(!page->markerRectAt(QPointF(300, 300)));

    page->setMarkerRectsVisible(false);
    QVERIFY(!first->isVisible() && !second->isVisible());

    page->removeMarkerRect(second);
    // Hiding did not unlist the markers: the first is still here, and only the removed one is
    // gone.
    QCOMPARE(page->markerRects(), QList<QGraphicsRectItem*>{first});
    QCOMPARE(document->overlapPrintAreas(1).size(), 1);
    // Each record starts with the marker item itself, which tells which of the two was kept.
    QCOMPARE(document->overlapPrintAreas(1).begin()->first, first);

    page->clearMarkerRects();
    QVERIFY(page->markerRects().isEmpty());
    QVERIFY(document->overlapPrintAreas(1).isEmpty());

    // Areas whose page item goes (a reload) leave the document with it.
    page->addMarkerRect(Qt::green, QRectF(0, 0, 20, 20));
    QCOMPARE(document->overlapPrintAreas(1).size(), 1);
    // The document outlives the scene here, so records left behind would point to deleted items.
    scene.reset();
    QVERIFY(document->overlapPrintAreas(1).isEmpty());
    DocumentWorker::instance()->removeDocument(62);
}

LEXVANE_VIEW_TEST_MAIN(TestOverlay)
#include "tst_overlay.moc"
