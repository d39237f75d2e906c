// The document view on a real window: zoom and fits from the reported DPI, page changes,
// flipping in the one-page layouts, and rendering only what is on screen.
#include "ViewTestSupport.h"

#include "document/PageNotifiers.h"
#include "tools/CursorHandler.h"

#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Toast.h"

#include <QScrollBar>
#include <QtTest>

#include <cmath>

using namespace viewtest;

// Most tests open a document through ViewFixture, change the zoom or page through the view or the
// controller, and read the result from the transform, the page items and the signals. The last
// argument pair of a test often leans on the document id: calls such as queuedRenders(16) must
// name the id the test opened.
class TestDocumentView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void zoomScalesByDpi();
    void toastWaitsForFirstPaint();
    void fits_data();
    void fits();
    void fitWithoutCurrentPageDoesNothing();
    void pageChangeScrollsAndShowsToast();
    void flipsInOnePageLayouts_data();
    void flipsInOnePageLayouts();
    void rendersOnlyTheExposedPart();
    void staleRendersLeaveTheQueue();
    void navigationViewFollowsZoomAndPageOnly();

private:
    opentest::WorkerThread m_worker;
};

void TestDocumentView::initTestCase()
{
    m_worker.start();
}

void TestDocumentView::cleanupTestCase()
{
    m_worker.stop();
}

void TestDocumentView::zoomScalesByDpi()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 11));
    // A page is measured in points, 72 to the inch. At 96 DPI one point is 96 / 72 = 1.333 pixels.
    const double pixelsPerPoint = f.view->logicalDpiX() / 72.0;
    // The scale has float precision, and QCOMPARE on doubles is far stricter than that, so the
    // expected value is rounded to float first.
    QCOMPARE(double(f.view->pointToPixelScale()), double(float(pixelsPerPoint)));

    f.controller()->setScale(0, 200);
    // At 96 DPI and 200 % the transform must scale by 2 * 1.333 = 2.667.
    QVERIFY(std::abs(f.view->transform().m11() - 2 * pixelsPerPoint) < 1e-5);
    QCOMPARE(f.view->toast()->text(), QStringLiteral("200 %"));
    QVERIFY(f.view->toast()->isVisible());

    // Full screen keeps the transform and shows nothing.
    f.view->toast()->hide();
    // Mode 5 must make the view ignore the factor that comes with it, here 400.
    f.view->applyZoom(5, 400);
    QVERIFY(std::abs(f.view->transform().m11() - 2 * pixelsPerPoint) < 1e-5);
    QVERIFY(!f.view->toast()->isVisible());

    // One step up from 200 % is 400 %, so the transform doubles.
    f.controller()->zoomIn();
    QVERIFY(std::abs(f.view->transform().m11() - 4 * pixelsPerPoint) < 1e-5);
}

// A layout set before the view ever painted asks for its first page before the zoom toast's
// window is made: the toast shows once the viewport painted.
void TestDocumentView::toastWaitsForFirstPaint()
{
    // The parts are put together by hand because the layout has to be set while the view is still
    // hidden.
    ViewFixture f;
    f.document = openDocument(QStringLiteral("Page5.ofd"), 12, QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(f.document);
    // The view does not own the scene set on it; the fixture holds both.
    f.scene = std::make_unique<DocumentGraphicsScene>(f.document.get(), nullptr);
    f.view = std::make_unique<DocumentGraphicsView>(f.document.get(), nullptr);
    f.view->setScene(f.scene.get());
    f.view->setupMainView();
    f.view->resize(1000, 800);
    f.document->displayController()->setPageMode(3);
    // This asks for two messages, one for the zoom of 150 and one for the page. Neither may show
    // before the window does.
    f.view->setPageMode(3, 0, 150, 0);
    QVERIFY(!f.view->toast()->isVisible());

    f.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.view.get(), testwait::kStateTimeout));
    // The last toast asked for is the one shown.
    QTRY_VERIFY(f.view->toast()->isVisible());
    QCOMPARE(f.view->toast()->text(), QStringLiteral("1 / 5"));
    // The item is tested for null first, since the scene may not have it yet on the first tries.
    QTRY_VERIFY(f.scene->pageItem(0) && f.scene->pageItem(0)->isImageReady());
}

// Page mode 3 shows single pages and mode 5 pairs. The last column is the scale mode the
// controller must hold after the fit.
void TestDocumentView::fits_data()
{
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<QString>("fit");
    QTest::addColumn<int>("scaleMode");

    QTest::newRow("width, one page") << 3 << "width" << 2;
    QTest::newRow("height, one page") << 3 << "height" << 3;
    QTest::newRow("page, one page") << 3 << "page" << 4;
    QTest::newRow("width, pairs") << 5 << "width" << 2;
    QTest::newRow("page, pairs") << 5 << "page" << 4;
}

void TestDocumentView::fits()
{
    QFETCH(int, pageMode);
    QFETCH(QString, fit);
    QFETCH(int, scaleMode);

    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 12, pageMode));
    const QSizeF page = f.view->currentPageItem()->pageSize();
    // The scroll bars' thickness is taken off the view size of 1000 by 800, so a fit leaves room
    // for them.
    const double width = 1000 - f.view->verticalScrollBar()->width();
    const double height = 800 - f.view->horizontalScrollBar()->height();
    const float sx = float(f.view->logicalDpiX()) / 72.0f;
    const float sy = float(f.view->logicalDpiY()) / 72.0f;
    // The fit includes a margin around the page: 20 across for one page, 30 for a pair. A page 600
    // points wide gives 620 alone and 2 * 600 + 30 = 1230 as a pair.
    const double extentX = pageMode == 5 ? 2 * page.width() + 30 : page.width() + 20;
    const double extentY = page.height() + 10;

    int expected = 0;
    if (fit == QLatin1String("width")) {
        // The percentage is cut and not rounded, so the page never comes out wider than the room.
        // With 985 pixels for 620 points at 96 DPI, 985 / 620 * 100 / 1.333 is 119.15, which gives
        // 119.
        expected = int(width / extentX * 100 / sx);
        f.view->fitWidth();
    } else if (fit == QLatin1String("height")) {
        expected = int(height / extentY * 100 / sy);
        f.view->fitHeight();
    } else {
        // The smaller of the two ratios wins, since the larger one would push the page out of the
        // view in the other direction.
        expected = int(std::min(width / extentX / sx, height / extentY / sy) * 100);
        // From the middle of a later page.
        f.view->setCurrentPage(2);
        // Scrolling away from the page's top makes sure that fitPage has to bring the page back
        // into view and not just set the zoom.
        f.view->verticalScrollBar()->setValue(f.view->verticalScrollBar()->value() + 150);
        f.view->fitPage();
    }
    QCOMPARE(f.controller()->scaleMode(), scaleMode);
    QCOMPARE(f.controller()->scaleFactor(), expected);
    QVERIFY(std::abs(f.view->transform().m11() - sx * expected / 100.0) < 1e-4);
    if (fit == QLatin1String("page")) {
        // The current page is in view from its top to its bottom.
        const QRect shown = f.view->mapFromScene(f.view->currentPageItem()->sceneBoundingRect()).boundingRect();
        // Mapping to the view rounds to whole pixels, so the port is widened by one pixel on each
        // side.
        const QRect port = f.view->viewport()->rect().adjusted(-1, -1, 1, 1);
        QVERIFY2(port.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(shown.x()).arg(shown.y()).arg(shown.width())
                                                      .arg(shown.height())));
    }
    if (fit == QLatin1String("width")) {
        QScrollBar* bar = f.view->horizontalScrollBar();
        // After a width fit the view sits in the middle of the horizontal range. When there is
        // nothing to scroll, both sides are 0 and the check still holds.
        QCOMPARE(bar->value(), bar->maximum() / 2);
        if (pageMode == 3) {
            // The image is awaited first, as otherwise the saved picture could show the page
            // before it is rendered. The picture is for looking at; no check reads it.
            QTRY_VERIFY_WITH_TIMEOUT(f.view->currentPageItem()->isImageReady(), testwait::kStateTimeout);
            f.view->grab().save(QStringLiteral("view-fitwidth.png"));
        }
    }
}

void TestDocumentView::fitWithoutCurrentPageDoesNothing()
{
    // setPageMode is never called here, so the view has no current page to measure.
    auto document = openDocument(QStringLiteral("five.ofd"), 13, QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    DocumentGraphicsView view(document.get(), nullptr);
    view.setScene(&scene);
    view.setupMainView();
    QSignalSpy spy(document->displayController(), &DisplayController::scaleChanged);
    view.fitWidth();
    view.fitHeight();
    view.fitPage();
    // A fit without a page must leave the controller alone, with no signal and the zoom still at
    // 100.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(document->displayController()->scaleFactor(), 100);
    // No fixture does this here. The document is taken off the worker while it still exists, and
    // the id must be the one it was opened with.
    DocumentWorker::instance()->removeDocument(13);
}

void TestDocumentView::pageChangeScrollsAndShowsToast()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 14));
    QSignalSpy active(f.view.get(), &DocumentGraphicsView::activeIndexChanged);
    QList<NotifierPtr> notifiers;
    connect(f.document.get(), &DocumentDetail::notifierChanged, this,
            [&](NotifierPtr notifier) { notifiers << notifier; });
    // Plain pointers are enough for comparing identities; this list keeps no page alive.
    QList<nsKestrum::IPDFDocPage*> pages;
    connect(f.view.get(), &DocumentGraphicsView::activePageChanged, this,
            [&](IPDFDocPagePtr page) { pages << page.get(); });

    // The change starts at the controller and reaches the view, the listeners and the toast within
    // this call, so the checks need no waiting.
    f.controller()->setPageIndex(2);
    QCOMPARE(active.count(), 1);
    QCOMPARE(active.first().first().toInt(), 2);
    QCOMPARE(pages.count(), 1);
    QCOMPARE(pages.first(), f.document->page(2).get());
    QCOMPARE(f.view->currentPageIndex(), 2);
    QCOMPARE(f.view->toast()->text(), QStringLiteral("3 / 5"));
    // The interval is in milliseconds, so the page toast stays for two seconds.
    QCOMPARE(f.view->toast()->hideTimer().interval(), 2000);
    // One notifier names the new current page.
    QCOMPARE(notifiers.count(), 1);
    auto* change = dynamic_cast<ActivePageChangeNotifier*>(notifiers.first().data());
    QVERIFY(change);
    QCOMPARE(change->pageIndex(), 2);
    QCOMPARE(change->page().get(), pages.first());
    // The page's top-left corner is at the viewport's top-left corner.
    const QPointF topLeft = f.view->mapToScene(QPoint(0, 0));
    // Scroll bars move in whole pixels, so the page's top may be off by a fraction of a scene
    // unit.
    QVERIFY(std::abs(topLeft.y() - f.scene->pageItem(2)->pos().y()) < 1.0);

    // The same page again changes nothing.
    f.view->setCurrentPage(2);
    QCOMPARE(active.count(), 1);
    QCOMPARE(notifiers.count(), 1);
    // The view's own change reaches the controller.
    f.view->gotoPage(4, QPointF(0, 0));
    QCOMPARE(f.controller()->pageIndex(), 4);
    QCOMPARE(notifiers.count(), 2);
    QCOMPARE(static_cast<PageNotifier*>(notifiers.last().data())->pageIndex(), 4);
}

// Page mode 2 steps by one page and mode 4 by two, on a document of five pages. The target is the
// page index after one step from the start.
void TestDocumentView::flipsInOnePageLayouts_data()
{
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("target");

    QTest::newRow("2: forward") << 2 << 1 << true << 2;
    QTest::newRow("2: last page stays") << 2 << 4 << true << 4;
    QTest::newRow("2: back") << 2 << 3 << false << 2;
    QTest::newRow("4: forward a pair") << 4 << 0 << true << 2;
    // Two steps on from 3 would be 5, past the last index of 4, so the flip stops at 4.
    QTest::newRow("4: from n - 2") << 4 << 3 << true << 4;
    // Two steps back from 1 would be -1, so the flip stops at 0.
    QTest::newRow("4: back from 1 to 0") << 4 << 1 << false << 0;
    QTest::newRow("4: back from 3 to 1") << 4 << 3 << false << 1;
}

void TestDocumentView::flipsInOnePageLayouts()
{
    QFETCH(int, pageMode);
    QFETCH(int, start);
    QFETCH(bool, down);
    QFETCH(int, target);

    // At 10 % a page fits in the view: every step flips.
    ViewFixture f;
    // The last argument is the zoom. It matters here: on a page taller than the view a step would
    // first scroll within the page and not flip.
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 15, pageMode, 10));
    f.view->gotoPage(start, QPointF(0, 0));
    QCOMPARE(f.view->currentPageIndex(), start);
    down ? f.view->scrollDown() : f.view->scrollUp();
    QCOMPARE(f.view->currentPageIndex(), target);
    // Only the current page (or pair) is shown.
    int shown = 0;
    // Pages not on show are told by their position, far to the left, and not by a visibility flag.
    f.scene->forEachPageItem([&](PageGraphicsItem* item, int) { shown += item->pos().x() > -10000 ? 1 : 0; });
    // A pair layout may show a single page, as the last of five pages can have no partner.
    QVERIFY(shown >= 1 && shown <= (pageMode == 2 ? 1 : 2));
    QVERIFY(f.scene->pageItem(target)->pos().x() > -10000);
}

void TestDocumentView::rendersOnlyTheExposedPart()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 16, 3, 200));
    PageGraphicsItem* first = f.scene->pageItem(0);
    QTRY_VERIFY_WITH_TIMEOUT(first->isImageReady(), testwait::kStateTimeout);

    // The image covers exactly the visible part of the page, in device pixels.
    const double scale = f.view->transform().m11();
    // The viewport is mapped to the scene and then into the page's own coordinates, and clipped to
    // the page. The result can be compared with imageRect, which is in page coordinates too.
    const QRectF visible = first->mapFromScene(f.view->mapToScene(f.view->viewport()->rect()).boundingRect())
                               .boundingRect()
                               .intersected(first->boundingRect());
    // A slice of an earlier rectangle at the same zoom may be shown first; the next paint asks
    // for the visible one.
    QTRY_VERIFY_WITH_TIMEOUT(first->isImageReady()
                                 && std::abs(first->imageRect().width() - visible.width()) < 1.0
                                 && std::abs(first->imageRect().height() - visible.height()) < 1.0,
                                     testwait::kStateTimeout);
    // The image has one pixel per device pixel, so 300 points at a scale of 2.667 need about 800.
    // One pixel of slack covers rounding.
    QVERIFY(std::abs(first->image().width() - first->imageRect().width() * scale) <= 1.0);
    QVERIFY(std::abs(first->image().height() - first->imageRect().height() * scale) <= 1.0);
    // This fails if the whole page is rendered: 800 points at 200 % and 96 DPI would be 2133
    // pixels high, more than the viewport.
    QVERIFY(first->image().height() <= f.view->viewport()->height());
    // The page has ink where the engine drew text.
    bool ink = false;
    // Sampling each third pixel both ways is enough to meet dark text and keeps the scan short.
    // Both loops stop at the first dark pixel.
    for (int y = 0; y < first->image().height() && !ink; y += 3)
        for (int x = 0; x < first->image().width() && !ink; x += 3)
            ink = qGray(first->image().pixel(x, y)) < 128;
    QVERIFY(ink);
    // Pages off screen have nothing queued.
    QCOMPARE(f.controller()->mainViewVisibleRange(), IndexRange(0, 0));
    // Each queued entry is a page index with its scale. The queue may hold more work for page 0,
    // but for no other page.
    for (const auto& render : queuedRenders(16))
        QCOMPARE(render.first, 0);

    f.view->grab().save(QStringLiteral("view-200.png"));
}

void TestDocumentView::staleRendersLeaveTheQueue()
{
    ViewFixture f;
    // The low zoom matters: more than one page must be in view, or zooming in would push no page
    // out.
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 17, 3, 50));
    QTRY_VERIFY_WITH_TIMEOUT(f.scene->pageItem(0)->isImageReady(), testwait::kStateTimeout);
    const IndexRange before = f.controller()->mainViewVisibleRange();
    QVERIFY(before.last >= 1);

    // Hold the document's queues while the user zooms twice and scrolls away.
    DocumentWorker::instance()->setCurrentDocument(-1);
    f.controller()->setScale(0, 75);
    // repaint paints at once, so the requests for 75 % are in the queue before the next zoom. With
    // update the two paints could merge into one, and no old request would be there to drop.
    f.view->viewport()->repaint();
    f.controller()->setScale(0, 100);
    f.view->viewport()->repaint();
    const double scale = f.view->transform().m11();
    QList<QPair<int, double>> queued = queuedRenders(17);
    QVERIFY(!queued.isEmpty());
    // What is left must carry the scale of 100 % and belong to a page in view; the requests made
    // at 75 % have to be gone.
    for (const auto& render : queued) {
        QVERIFY2(qFuzzyCompare(render.second, scale), "a render at an old zoom is still queued");
        QVERIFY(f.controller()->mainViewVisibleRange().contains(render.first));
    }

    f.view->gotoPage(3, QPointF(0, 0));
    f.view->viewport()->repaint();
    // The range is read again after the jump, since the one taken before the zooms no longer
    // holds.
    const IndexRange now = f.controller()->mainViewVisibleRange();
    QVERIFY(!now.contains(0));
    for (const auto& render : queuedRenders(17))
        QVERIFY2(now.contains(render.first), "a render of a page that left the view is still queued");

    // Naming the document again lets its queues run, and the page in view must then be rendered
    // and the queue run dry.
    DocumentWorker::instance()->setCurrentDocument(17);
    QTRY_VERIFY_WITH_TIMEOUT(f.scene->pageItem(3)->isImageReady(), testwait::kStateTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(queuedRenders(17).isEmpty(), testwait::kStateTimeout);
    // A page that left the view gave its image up when its last render came back, or kept
    // nothing new.
    QVERIFY(!f.scene->pageItem(0)->isImageReady() || f.scene->pageItem(0)->imageScale() != scale);

    // Going up by 300 pixels from the top of page 3 brings the end of page 2 into view, so both
    // must have an image.
    f.view->verticalScrollBar()->setValue(f.view->verticalScrollBar()->value() - 300);
    QTRY_VERIFY_WITH_TIMEOUT(f.scene->pageItem(2)->isImageReady() && f.scene->pageItem(3)->isImageReady(),
                             testwait::kStateTimeout);
    f.view->grab().save(QStringLiteral("view-100.png"));
}

// A page picker over a document: the hand tool, zoom and current page, nothing more.
void TestDocumentView::navigationViewFollowsZoomAndPageOnly()
{
    auto document = openDocument(QStringLiteral("picker.ofd"), 18, QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    // There is no fixture in this test, so the controller is given the page count by hand.
    document->displayController()->setPageCount(document->pageCount());
    DocumentGraphicsScene scene(document.get(), nullptr);
    DocumentGraphicsView view(document.get(), nullptr);
    view.setScene(&scene);
    view.setupNavigationView();
    QCOMPARE(document->cursorHandler()->kind(), int(CursorHandler::HandKind));
    // A navigation view makes no toast, so code that uses toast() must reckon with null.
    QVERIFY(!view.toast());
    QVERIFY(!view.viewport()->acceptDrops());
    view.resize(600, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, testwait::kStateTimeout));
    // The layout is given to the view directly, because this view does not follow the controller's
    // page mode.
    view.setPageMode(3, 0, 100, 0);
    QTRY_VERIFY(view.currentPageItem());

    document->displayController()->setScale(0, 200);
    // The view follows the controller's zoom without a call of its own, at twice the scale of 100
    // %.
    QVERIFY(std::abs(view.transform().m11() - 2 * view.pointToPixelScale()) < 1e-4);
    document->displayController()->setPageIndex(3);
    QCOMPARE(view.currentPageIndex(), 3);
    // Page layout changes are the main view's business.
    const QPointF before = scene.pageItem(1)->pos();
    // A switch to pairs would move page 1 beside another page in a view that follows it; here its
    // position must stay exactly the same.
    document->displayController()->setPageMode(5);
    QCOMPARE(scene.pageItem(1)->pos(), before);
    DocumentWorker::instance()->removeDocument(18);
}

LEXVANE_VIEW_TEST_MAIN(TestDocumentView)
#include "tst_xvfb_documentview.moc"
