// The document view's visible-page tracking, full screen, wheel, keys and dropped files, on a
// real window over real documents.
#include "ViewTestSupport.h"

#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Toast.h"
#include "window/WindowContext.h"

#include <QMimeData>
#include <QScrollBar>
#include <QtTest>

using namespace viewtest;

namespace {

// The caller owns the returned object. Drag and drop events keep only a pointer to it, so the
// callers hold it in a unique_ptr that outlives every sendEvent using it.
QMimeData* urls(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> list;
    for (const QString& path : paths)
        list << QUrl::fromLocalFile(path);
    data->setUrls(list);
    return data;
}

} // namespace

// Each test builds its own ViewFixture and opens a document afresh, so scroll position, scale and
// page mode do not carry over between tests or data rows. Only the worker thread is shared.
class TestViewInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void tracksVisiblePagesOnPaint();
    void onePageLayoutsPublishTheCurrentPages_data();
    void onePageLayoutsPublishTheCurrentPages();
    void scrollingMakesTheTopPageCurrent();
    void wheel_data();
    void wheel();
    void fullScreenAndEscape();
    void dropsOpenOnlyDocuments();
    void reopenReleasesEveryPage();

private:
    opentest::WorkerThread m_worker;
};

void TestViewInput::initTestCase()
{
    // Signals queued between threads, and the signal spies, can carry only argument types known to
    // Qt's meta-type system. Registering before the worker starts means none of its signals can
    // come too early.
    qRegisterMetaType<DocumentDetail*>("DocumentDetail*");
    qRegisterMetaType<IndexRange>("IndexRange");
    m_worker.start();
}

void TestViewInput::cleanupTestCase()
{
    m_worker.stop();
}

// Ranges are zero-based and inclusive, so the five pages have indexes 0 to 4. The range is read
// after a paint, because painting is what brings it up to date.
void TestViewInput::tracksVisiblePagesOnPaint()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 31));
    f.paint();
    const IndexRange start = f.controller()->mainViewVisibleRange();
    QCOMPARE(start.first, 0);
    // How many pages fit depends on the window size, so the upper end stays open. It must only
    // stop short of page 4, or scrolling to the end could not bring in a new page.
    QVERIFY(start.last >= 0 && start.last < 4);
    QCOMPARE(f.view->visiblePageItems().first(), f.scene->pageItem(0));
    PageGraphicsItem* first = f.scene->pageItem(0);
    // The image must exist before the page leaves the view. Otherwise the later check that it was
    // dropped would pass without anything having been dropped.
    QTRY_VERIFY_WITH_TIMEOUT(first->isImageReady(), testwait::kStateTimeout);

    // Scrolling within the same range changes nothing and drops no image.
    QSignalSpy visible(f.view.get(), &DocumentGraphicsView::visibleRectChanged);
    QSignalSpy exposed(f.view.get(), &DocumentGraphicsView::pageExposedRectChanged);
    f.view->verticalScrollBar()->setValue(f.view->verticalScrollBar()->value() + 1);
    f.paint();
    QCOMPARE(visible.count(), 0);
    QCOMPARE(f.controller()->mainViewVisibleRange(), start);

    // The last page alone: the first page leaves, drops its image and is reported twice
    // (far from the new range and no longer in the list).
    exposed.clear();
    f.view->verticalScrollBar()->setValue(f.view->verticalScrollBar()->maximum());
    f.paint();
    QCOMPARE(visible.count(), 1);
    const IndexRange end = f.controller()->mainViewVisibleRange();
    QCOMPARE(end.last, 4);
    // A first index of 2 or more puts page 0 at least two pages away from the range. That distance
    // is what brings the first of its two reports.
    QVERIFY(end.first > 1);
    QVERIFY(!f.view->visiblePageItems().contains(first));
    QVERIFY(!first->isImageReady());
    int firstReports = 0;
    // The first signal argument is the page index. The comparison adds 1 for page 0 and 0 for
    // other pages, whose reports may come in between and must not count.
    for (const QList<QVariant>& args : exposed)
        firstReports += args.first().toInt() == 0;
    QCOMPARE(firstReports, 2);
}

// Mode 4 pairs pages from even indexes: 2 and 3 both give 2 to 3, and 4 has no partner. Mode 6
// pairs from odd indexes, so page 3 gives 3 to 4.
void TestViewInput::onePageLayoutsPublishTheCurrentPages_data()
{
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("single") << 2 << 3 << 3 << 3;
    QTest::newRow("pair, odd") << 4 << 3 << 2 << 3;
    QTest::newRow("pair, even") << 4 << 2 << 2 << 3;
    QTest::newRow("pair, last alone") << 4 << 4 << 4 << 4;
    QTest::newRow("cover, by intersection") << 6 << 3 << 3 << 4;
}

void TestViewInput::onePageLayoutsPublishTheCurrentPages()
{
    QFETCH(int, pageMode);
    QFETCH(int, page);
    QFETCH(int, first);
    QFETCH(int, last);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 32, pageMode));
    f.controller()->setPageIndex(page);
    f.paint();
    QCOMPARE(f.controller()->mainViewVisibleRange(), IndexRange(first, last));
    // Both ends of the range count, so 2 to 3 must give 3 - 2 + 1 = 2 items.
    QCOMPARE(f.view->visiblePageItems().size(), last - first + 1);
}

void TestViewInput::scrollingMakesTheTopPageCurrent()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 33));
    QSignalSpy active(f.view.get(), &DocumentGraphicsView::activeIndexChanged);
    PageGraphicsItem* third = f.scene->pageItem(2);
    // Scroll bar values are in scaled scene units, so the scene position is multiplied by the
    // vertical scale. The extra 20 units put the top of the viewport inside the third page and not
    // on its edge.
    const int y = int((third->scenePos().y() + 20) * f.view->transform().m22());
    f.view->verticalScrollBar()->setValue(y);
    // No paint comes between the scroll and this check: the current page must follow the scroll
    // bar at once. The index counts from 0 and the toast from 1, so index 2 reads "3 / 5".
    QCOMPARE(f.view->currentPageIndex(), 2);
    QCOMPARE(f.controller()->pageIndex(), 2);
    QCOMPARE(f.view->toast()->text(), QStringLiteral("3 / 5"));
    QCOMPARE(active.count(), 1);

    // Navigation goes to its own target only.
    active.clear();
    f.view->gotoPage(4, QPointF(0, 0));
    // The jump from page 2 to page 4 scrolls past page 3. A second signal here would mean that the
    // scroll handling had reported a page on the way.
    QCOMPARE(active.count(), 1);
    QCOMPARE(f.view->currentPageIndex(), 4);
}

// An angle of 120 is one wheel notch and must move the bar by 100 the other way: 240 gives -200
// and -60 gives 50. Only Ctrl alone zooms, and only a positive vertical angle zooms in, so Ctrl
// with a sideways angle, whose vertical part is 0, zooms out.
void TestViewInput::wheel_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("zoom"); // +1 in, -1 out, 0 none
    QTest::addColumn<int>("scrolled");
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("ctrl up zooms in") << ctrl << QPoint(0, 120) << 1 << 0;
    QTest::newRow("ctrl down zooms out") << ctrl << QPoint(0, -120) << -1 << 0;
    QTest::newRow("ctrl sideways zooms out") << ctrl << QPoint(120, 0) << -1 << 0;
    QTest::newRow("ctrl+shift scrolls") << int(Qt::ControlModifier | Qt::ShiftModifier) << QPoint(0, -120) << 0 << 100;
    QTest::newRow("one notch") << 0 << QPoint(0, -120) << 0 << 100;
    QTest::newRow("two notches up") << 0 << QPoint(0, 240) << 0 << -200;
    QTest::newRow("half notch") << 0 << QPoint(0, -60) << 0 << 50;
    QTest::newRow("zero delta") << 0 << QPoint(0, 0) << 0 << 0;
    QTest::newRow("sideways") << 0 << QPoint(-120, 0) << 0 << 0;
}

void TestViewInput::wheel()
{
    QFETCH(int, modifiers);
    QFETCH(QPoint, angle);
    QFETCH(int, zoom);
    QFETCH(int, scrolled);
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 34));
    QScrollBar* bar = f.view->verticalScrollBar();
    // Starting at 1000 leaves room for the largest step up, -200. Reading the value back proves
    // that the bar did not clamp it.
    bar->setValue(1000);
    QCOMPARE(bar->value(), 1000);
    f.wheel(angle, Qt::KeyboardModifiers(modifiers));
    const int percent = f.controller()->scaleFactor();
    // Only the direction from the initial 100 % is compared, so the test does not depend on the
    // size of a zoom step.
    QCOMPARE(percent > 100 ? 1 : percent < 100 ? -1 : 0, zoom);
    // Zooming changes the scroll range and can move the bar as well, so the distance is compared
    // only for rows without zoom.
    if (zoom == 0)
        QCOMPARE(bar->value() - 1000, scrolled);
}

void TestViewInput::fullScreenAndEscape()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 35));
    // Escape outside full screen changes nothing.
    f.controller()->setScale(0, 200);
    // The scale is 200 beforehand because leaving full screen resets it to 100. At 100 a wrongly
    // handled Escape would go unnoticed.
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    QCOMPARE(f.controller()->scaleFactor(), 200);
    const double m11 = f.view->transform().m11();

    f.view->enterFullScreen();
    QTRY_VERIFY(f.view->isFullScreen());
    QCOMPARE(f.view->toast()->text(), QStringLiteral("按Esc可退出全屏"));
    QCOMPARE(f.view->toast()->hideTimer().interval(), 5000);
    QVERIFY(f.view->toast()->isVisible());
    QCOMPARE(f.controller()->scaleMode(), 5);
    // Full screen switches the scale mode to 5 but must leave the zoom on screen as it was.
    QCOMPARE(f.view->transform().m11(), m11);

    f.view->activateWindow();
    // Activation goes through the window system and takes time, so the key is sent only once the
    // window is active.
    QVERIFY(QTest::qWaitForWindowActive(f.view.get(), testwait::kStateTimeout));
    QTest::keyClick(f.view.get(), Qt::Key_Escape);
    QVERIFY(!f.view->isFullScreen());
    // The hint is gone; the zoom toast of the return to 100 % shows instead.
    QCOMPARE(f.view->toast()->text(), QStringLiteral("100 %"));
    QCOMPARE(f.controller()->scaleMode(), 0);
    // Leaving full screen ends at mode 0 and 100 %, not at the 200 % set before entering.
    QCOMPARE(f.controller()->scaleFactor(), 100);
}

void TestViewInput::dropsOpenOnlyDocuments()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 36));
    WindowContext context(nullptr);
    f.document->setWindowContext(&context);
    // The upper-case suffix checks that file types are matched without regard to case. The path is
    // absolute because it is compared with the opened document's filePath() below.
    const QString pdf = QDir::current().absoluteFilePath(QStringLiteral("drop/a.PDF"));
    const QString text = QDir::current().absoluteFilePath(QStringLiteral("drop/b.txt"));
    QDir().mkpath(QFileInfo(pdf).absolutePath());
    QVERIFY(opentest::copyFixture(QStringLiteral("pdf/pdflatex-4-pages.pdf"), pdf));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("text") == 4);
    file.close();
    // A scroll area receives drag and drop events through its viewport, so they are sent there and
    // not to the view.
    QWidget* viewport = f.view->viewport();
    const QPoint at(100, 100);

    // A drag of text alone is refused.
    std::unique_ptr<QMimeData> textOnly(urls({text}));
    QDragEnterEvent refused(at, Qt::CopyAction, textOnly.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    QVERIFY(!refused.isAccepted());

    // The text file comes first, so the view has to look past the first URL to find a document it
    // can open.
    std::unique_ptr<QMimeData> both(urls({text, pdf}));
    QDragEnterEvent enter(at, Qt::CopyAction, both.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QSignalSpy opened(&context, &WindowContext::documentOpened);
    QDropEvent drop(at, Qt::CopyAction, both.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, testwait::kStateTimeout);
    // The wait gives a second, unwanted document time to appear. Without it the count of 1 would
    // only show that the PDF came first.
    QTest::qWait(200);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(context.documentCount(), 1);
    QCOMPARE(context.documents().first()->filePath(), pdf);
    // The id is read while the document is still open, since the worker needs it after
    // closeAllDocuments().
    const int id = context.documents().first()->id();
    // The context is declared after the fixture and so is destroyed first. Clearing the pointer
    // keeps the document from holding a dead context.
    f.document->setWindowContext(nullptr);
    context.closeAllDocuments();
    DocumentWorker::instance()->removeDocument(id);
}

void TestViewInput::reopenReleasesEveryPage()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/Page5.ofd"), 37));
    f.paint();
    // The last page was never visible but loaded its engine page by another path.
    PageGraphicsItem* last = f.scene->pageItem(4);
    QVERIFY(!f.view->visiblePageItems().contains(last));
    IPDFDocPagePtr page = last->pdfDocPage(true);
    QVERIFY(page);
    // AddRef returns the count after adding, so one less is the count before the call, and Release
    // restores it. With three holders AddRef returns 4 and the result is 3. The local page is one
    // of the holders.
    auto references = [&page] {
        const int64_t count = page->AddRef() - 1;
        page->Release();
        return count;
    };
    const int64_t held = references();
    emit f.document->beginReopenDocumentNotify();
    // Exactly one reference must go, the one held by the page item, even though the page is not in
    // the visible list. The check follows the emit directly, so the release has to happen during
    // the signal.
    QCOMPARE(references(), held - 1);
    page = IPDFDocPagePtr();
}

LEXVANE_VIEW_TEST_MAIN(TestViewInput)
#include "tst_xvfb_viewinput.moc"
