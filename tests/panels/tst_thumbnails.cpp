// The thumbnail panel, its model and its delegate over real documents.
#include "PanelTestSupport.h"
#include "PdfBytes.h"
#include "../view/ViewTestSupport.h"

#include "panels/DocumentThumbnailDelegate.h"
#include "panels/DocumentThumbnailModel.h"
#include "panels/DocumentThumbnailWidget.h"
#include "panels/PageDocThumbnailModel.h"
#include "panels/PageDocThumbnailWidget.h"
#include "dialogs/PageInsertDialog.h"
#include "history/UndoStack.h"
#include "view/DisplayController.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"
#include "widgets/StyledControls.h"

#include <QButtonGroup>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QtConcurrent>
#include <QtTest>

using namespace paneltest;

namespace {

// Pages of 612 x 792 points, upright. The thumbnail heights, the export size and the rotation
// checks below are worked out from these two numbers.
QByteArray pagesPdf(int count)
{
    QList<QSizeF> sizes;
    for (int i = 0; i < count; ++i)
        sizes << QSizeF(612, 792);
    return viewtest::pdfWithPages(sizes);
}

// The texts and enabled states of a menu's entries, submenus included, in order.
QStringList entries(QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // The entries of a submenu take the place of its title, so the list holds just what can be
        // chosen.
        if (action->menu()) {
            list << entries(action->menu());
            continue;
        }
        // A styled entry shows the text of its label, so that is read before the action's own
        // text.
        auto* styled = qobject_cast<StyledWidgetAction*>(action);
        const QString text = styled ? styled->textLabel()->text() : action->text();
        // The suffix puts the state into the text, so one comparison of lists checks order,
        // wording and enabled states together.
        list << (action->isEnabled() ? text : text + QStringLiteral(" (off)"));
    }
    return list;
}

// The queued thumbnail and export renders of the document as (page, kind) pairs.
QList<QPair<int, int>> queuedImageTasks(int documentId)
{
    QList<QPair<int, int>> tasks;
    // Used to look, not to remove: the predicate notes each task it is shown and answers false,
    // which keeps the task in the queue.
    DocumentWorker::instance()->removeTasks(documentId, [&](const DocumentWorker::TaskItem& task) {
        if (task.userData.canConvert<DocumentWorker::ImageRenderInfo>()) {
            const auto info = task.userData.value<DocumentWorker::ImageRenderInfo>();
            // Renders of the main view's pages are left out, so their number does not disturb the
            // counts. The kind is kept as a number: the tests below meet 3 for an export and 2 for
            // a thumbnail.
            if (info.kind != DocumentWorker::ImageRenderInfo::PageImage)
                tasks.append({info.pageIndex, int(info.kind)});
        }
        return false;
    });
    return tasks;
}

// Runs the entry (which returns once its dialogs closed), answering the file dialog with the
// source's name once it lists both source files, and the insert dialog by choosing the position
// and the side (ids of their groups) and cancelling. Gives what the file dialog showed, the page
// the insert dialog proposed and the position and side it had.
std::tuple<FileDialogSeen, QString, int, int> runInsertFromFile(const std::function<void()>& entry,
                                                                const QString& source, int choosePosition,
                                                                int chooseSide)
{
    // Has to exist before entry() runs, because the file dialog opens inside that call.
    FileDialogAnswerer files(source, {QStringLiteral("source.ofd"), QStringLiteral("source.pdf")});
    // These starting values survive if the insert dialog never shows, and match nothing the test
    // expects.
    QString proposed;
    int position = -1;
    int side = -1;
    // entry() returns only after its dialogs have closed, so the insert dialog has to be found and
    // answered from timer ticks during the call.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* insert = qobject_cast<PageInsertDialog*>(widget);
            // The dialog is reused, so a hidden one may exist from an earlier run; a visible one
            // is waited for.
            if (!insert || !insert->isVisible())
                continue;
            // Stopped before the clicks, so that no later tick overwrites what was read with the
            // choice made here.
            timer.stop();
            // The three values are read before the clicks, so they are what the dialog offered by
            // itself.
            proposed = insert->pageField()->text();
            position = insert->positionGroup()->checkedId();
            side = insert->beforeAfterGroup()->checkedId();
            // Clicked like a user would, so whatever hangs on the buttons' clicks runs as well.
            insert->positionGroup()->button(choosePosition)->click();
            insert->beforeAfterGroup()->button(chooseSide)->click();
            // Closing without accepting cancels the insertion, which is why the document keeps its
            // page count.
            insert->close();
        }
    });
    timer.start(20);
    entry();
    // value(0) gives a default record when no file dialog was seen, so the caller's comparisons
    // fail instead of reading past the end.
    return {files.seen().value(0), proposed, position, side};
}

} // namespace

// Every test that needs a document calls open() first, which builds a new window and fills the
// pointers below; cleanup() drops the window again. Tests that count queued renders point the
// shared worker at document -1 for a while, so tasks stay in the queue to be looked at, and hand
// it the real document before they end.
class ThumbnailsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup() { m_window.reset(); }

    void sizeFollowsTheScale_data();
    void sizeFollowsTheScale();
    void onlyVisibleRowsAreRendered();
    void clicksAndTheViewSteerEachOther();
    void renderedAreaRectangle_data();
    void renderedAreaRectangle();
    void blueRectangleFollowsTheView();
    void rowPainting();
    void contextMenu();
    void deletingEveryPageIsRefused_data();
    void deletingEveryPageIsRefused();
    void exportRendersSurviveThumbnailFetches();
    void insertFromFileOffersBothKindsAndTheSelectedPage_data();
    void insertFromFileOffersBothKindsAndTheSelectedPage();
    void deletionsElsewhereKeepOneWatch();
    void rotationSlotsTurnPages_data();
    void rotationSlotsTurnPages();

private:
    bool open(int pages);
    // In the coordinates of the list's viewport, which suits both mouse events sent there and
    // pixels of its grabbed image. Needs a successful open().
    QRect rowRect(int row) const { return list()->visualRect(m_model->index(row)); }
    QListView* list() const { return m_panel->listView(); }

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    // These three are looked up anew by open() and are of no use once cleanup() has dropped the
    // window.
    DocumentDetail* m_document = nullptr;
    DocumentThumbnailWidget* m_panel = nullptr;
    DocumentThumbnailModel* m_model = nullptr;
};

// Reports failure by its result instead of asserting, so that QVERIFY(open(n)) stops the calling
// test itself.
bool ThumbnailsTest::open(int pages)
{
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open(QStringLiteral("pages-%1.pdf").arg(pages), QString(), pagesPdf(pages));
    if (!m_document)
        return false;
    // The panel has to be on show: rendering follows the visible rows, and clicks, grabs and
    // rectangles need a laid out list.
    m_window->showRole(m_document, LeftSideBar::ThumbnailRole);
    m_panel = m_window->bar(m_document)->thumbnails();
    m_model = m_panel->model();
    // The document and the panel must share one model, or the tests would look at a model the
    // program does not use.
    return m_model && m_panel->isVisible() && m_document->thumbnailModel() == m_model;
}

// A thumbnail is 140 wide at scale 1 and each step is 0.2. One step up gives 1.2 x 140 = 168; the
// upper stop of 2 gives 280; three steps down reach 0.4, which is 56, and a fourth changes
// nothing.
void ThumbnailsTest::sizeFollowsTheScale_data()
{
    QTest::addColumn<int>("zoomIns");
    QTest::addColumn<int>("zoomOuts");
    QTest::addColumn<int>("width");
    QTest::newRow("start") << 0 << 0 << 140;
    QTest::newRow("one step up") << 1 << 0 << 168;
    QTest::newRow("nine up stop at 2") << 9 << 0 << 280;
    QTest::newRow("three down") << 0 << 3 << 56;
    QTest::newRow("four down stop at 0.4") << 0 << 4 << 56;
}

void ThumbnailsTest::sizeFollowsTheScale()
{
    QFETCH(int, zoomIns);
    QFETCH(int, zoomOuts);
    QFETCH(int, width);
    QVERIFY(open(3));
    for (int i = 0; i < zoomIns; ++i)
        m_model->zoomIn();
    for (int i = 0; i < zoomOuts; ++i)
        m_model->zoomOut();
    const double scale = m_model->scale();
    // Rounded, since steps added in floating point need not land on the exact scale.
    QCOMPARE(qRound(140 * scale), width);
    const QSizeF size = m_model->data(m_model->index(0), DocumentThumbnailModel::ThumbnailSizeRole).toSizeF();
    QCOMPARE(size.width(), 140 * scale);
    // At scale 1 this is 140 / (612 / 792), about 181.18. The division is done in float, and
    // QCOMPARE on doubles is tight enough to tell it from one done in double.
    QCOMPARE(size.height(), double(140.f / float(612.0 / 792.0)) * scale);
    DocumentThumbnailDelegate delegate(nullptr);
    // The row is 50 higher than the thumbnail, which leaves space for the frame and the page
    // number: 140 x 231 at scale 1.
    QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), m_model->index(0)),
             QSize(qRound(size.width()), qRound(size.height() + 50)));
    // Rendered thumbnails come at that size.
    QTRY_VERIFY(m_model->cachedPages().contains(0));
    // Images have whole pixels, cut off and not rounded: 181.18 becomes 181.
    const QImage image = m_model->data(m_model->index(0), DocumentThumbnailModel::ThumbnailRole).value<QImage>();
    QCOMPARE(image.width(), int(size.width()));
    QCOMPARE(image.height(), int(size.height()));
    QCOMPARE(m_model->roleNames().value(DocumentThumbnailModel::ThumbnailRole), QByteArray("Thumbnail"));
    QCOMPARE(m_model->data(m_model->index(2), DocumentThumbnailModel::PageIndexRole).toInt(), 2);
}

void ThumbnailsTest::onlyVisibleRowsAreRendered()
{
    // Far more pages than the panel can show, so that rendering everything would be noticed.
    QVERIFY(open(40));
    const IndexRange range = m_document->displayController()->thumbnailVisibleRange();
    QCOMPARE(range.first, 0);
    // A range and not a number, because how many rows fit depends on the height of the window.
    QVERIFY(range.last >= 2 && range.last < 10);
    // The range starts at 0, so its last index plus one is the number of rows on show.
    QTRY_COMPARE(m_model->cachedPages().size(), range.last + 1);

    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->maximum());
    const IndexRange end = m_document->displayController()->thumbnailVisibleRange();
    QCOMPARE(end.last, 39);
    QVERIFY(end.first > 30);
    // Nothing pending means the fetch for the new range is done, so the cache can be compared in
    // full.
    QTRY_COMPARE(m_model->pendingPages().size(), 0);
    // Sorted, because the order in the cache does not matter here. The comparison below also
    // proves that the pages at the top were dropped again.
    QList<int> cached = m_model->cachedPages();
    std::sort(cached.begin(), cached.end());
    QList<int> expected;
    for (int page = end.first; page <= end.last; ++page)
        expected << page;
    QCOMPARE(cached, expected);
}

void ThumbnailsTest::clicksAndTheViewSteerEachOther()
{
    QVERIFY(open(8));
    DocumentGraphicsView* view = m_window->view(m_document);
    QSignalSpy navigations(m_panel, &DocumentThumbnailWidget::navigateNotify);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(2).center());
    QCOMPARE(navigations.count(), 1);
    QCOMPARE(navigations.first().first().toInt(), 2);
    // The view follows the click later, so its current page is polled.
    QTRY_COMPARE(view->currentPageIndex(), 2);

    // Now the other way round: the view moves and the list has to follow with its current row, its
    // selection and its scroll position.
    view->setCurrentPage(6);
    QTRY_COMPARE(list()->currentIndex().row(), 6);
    QVERIFY(list()->selectionModel()->isSelected(m_model->index(6)));
    QVERIFY(list()->viewport()->rect().intersects(rowRect(6)));
    // Still the one from the click. A row selected because the view moved must not send the view a
    // navigation of its own.
    QCOMPARE(navigations.count(), 1);
}

void ThumbnailsTest::renderedAreaRectangle_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QRect>("expected");
    // A page of 600 x 800 points as a 120 x 160 image at offset 10 in a row starting at 100.
    QTest::newRow("whole page") << QRectF(0, 0, 600, 800) << 0 << QRect(10, 112, 120, 160);
    // The image has 0.2 pixels per point, so 300 x 400 becomes 60 x 80. The top of 112 is the
    // row's 100 plus the 12 above the image.
    QTest::newRow("top left quarter") << QRectF(0, 0, 300, 400) << 0 << QRect(10, 112, 60, 80);
    // Turned by 180, the right half of the page lies on the left, so the rectangle starts at the
    // offset of 10.
    QTest::newRow("right half, 180") << QRectF(300, 0, 300, 800) << 180 << QRect(10, 112, 60, 160);
    // Turned by 90, the page's 800 points of height lie across the 120 pixels: the strip of 200
    // becomes 30 wide. The page's top is now on the right, so it starts at 10 + 120 - 30 = 100 and
    // covers the full height.
    QTest::newRow("top strip, 90") << QRectF(0, 0, 600, 200) << 90 << QRect(100, 112, 30, 160);
    // The other way round the page's top lies on the left, so the same 30 pixels start at 10.
    QTest::newRow("top strip, -90") << QRectF(0, 0, 600, 200) << -90 << QRect(10, 112, 30, 160);
}

void ThumbnailsTest::renderedAreaRectangle()
{
    QFETCH(QRectF, area);
    QFETCH(int, rotation);
    QFETCH(QRect, expected);
    // A plain static calculation, so no window or document is needed.
    QCOMPARE(DocumentThumbnailDelegate::renderedAreaRect(area, QSizeF(600, 800), rotation, QSize(120, 160), 10, 100),
             expected);
}

void ThumbnailsTest::blueRectangleFollowsTheView()
{
    QVERIFY(open(3));
    DocumentGraphicsView* view = m_window->view(m_document);
    PageGraphicsItem* first = m_window->pageItem(m_document, 0);
    // At 400 % the view holds a part of the first page, which moves as the view scrolls.
    m_document->displayController()->setScale(0, 400);
    const QColor blue(QStringLiteral("#4864ff"));
    // The rectangle and area of the first pass are kept, so the second pass cannot succeed on what
    // was there before the scroll.
    QRect last;
    QRectF lastArea;
    for (int step = 0; step < 2; ++step) {
        if (step == 1)
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 800);
        // Settled: the view holds the image of the part it shows.
        QTRY_VERIFY(!first->imageRect().isEmpty() && first->imageRect().height() < first->pageSize().height() / 2
                    && first->imageRect() != lastArea && first->imageRect() == first->exposedRect());
        const QRectF area = first->imageRect();
        lastArea = area;
        const QRect row = rowRect(0);
        const QImage image = m_model->data(m_model->index(0), DocumentThumbnailModel::ThumbnailRole).value<QImage>();
        // The image is centred in its row, so half of the spare width lies to its left.
        const int offset = (row.width() - image.width()) / 2;
        // Worked out by the delegate's own function, which renderedAreaRectangle() checks against
        // fixed numbers; here the question is whether the panel paints it there.
        const QRect expected = DocumentThumbnailDelegate::renderedAreaRect(area, first->pageSize(), 0, image.size(),
                                                                           offset, row.top());
        // Small enough that the rectangle cannot be mistaken for the frame around the whole
        // thumbnail, which has the same blue when the row is selected.
        QVERIFY(expected.width() < image.width() / 2);
        QVERIFY(expected != last);
        last = expected;
        // One pixel below the corner lies on the left edge. The grab is repeated, since the panel
        // repaints some time after the view has settled.
        QTRY_COMPARE(list()->viewport()->grab().toImage().pixelColor(expected.topLeft() + QPoint(0, 1)), blue);
        const QImage shot = list()->viewport()->grab().toImage();
        // The bottom edge, so that the height is checked and not just the starting corner.
        QCOMPARE(shot.pixelColor(expected.left() + 1, expected.bottom()), blue);
        // The rectangle is an outline: its middle still shows the page.
        QVERIFY(shot.pixelColor(expected.center()) != blue);
    }
}

void ThumbnailsTest::rowPainting()
{
    QVERIFY(open(3));
    QTRY_COMPARE(m_model->cachedPages().size(), 3);
    // The selection and the current row are cleared separately, as the frame's colour marks a
    // chosen row and the grey one is checked first.
    list()->clearSelection();
    list()->setCurrentIndex(QModelIndex());
    const QImage image = m_model->data(m_model->index(1), DocumentThumbnailModel::ThumbnailRole).value<QImage>();
    const QRect row = rowRect(1);
    const int offset = (row.width() - image.width()) / 2;
    QImage shot = list()->viewport()->grab().toImage();
    // Grey frame, the page number under the image in purple.
    QCOMPARE(shot.pixelColor(offset, row.top() + 12 + image.height() / 2), QColor(QStringLiteral("#c0c0c0")));
    // The image starts 12 below the row's top, so this band begins directly under the image, where
    // the page number is drawn.
    const QRect band(0, row.top() + image.height() + 12, row.width(), 30);
    // Counts exact matches. Smoothed edges of the digits have mixed colours, so a few full pixels
    // are enough and no exact number is asked for.
    int purple = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            purple += shot.pixelColor(x, y) == QColor(QStringLiteral("#8e4d8e"));
    QVERIFY(purple > 5);
    // The selected row's frame is blue.
    list()->setCurrentIndex(m_model->index(1));
    // Grabbed again, because the earlier image is a copy and does not follow the repaint.
    shot = list()->viewport()->grab().toImage();
    QCOMPARE(shot.pixelColor(offset, row.top() + 12 + image.height() / 2), QColor(QStringLiteral("#4864ff")));
}

void ThumbnailsTest::contextMenu()
{
    QVERIFY(open(2));
    QStringList shown;
    double scale = 0;
    // Runs while the menu is open: notes the entries first, then triggers one and closes the menu,
    // which lets the emit below return.
    auto answer = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        shown = entries(menu);
        for (QAction* action : menu->actions()) {
            auto* styled = qobject_cast<StyledWidgetAction*>(action);
            if (styled && styled->textLabel()->text() == QStringLiteral("放大页面缩略图"))
                action->trigger();
        }
        menu->close();
    };
    // Below the last thumbnail nothing opens.
    QCursor::setPos(list()->viewport()->mapToGlobal(QPoint(10, list()->viewport()->height() - 2)));
    // The cursor gives the place, not the empty point of the signal. No answer is scheduled here,
    // as no menu is expected.
    emit list()->customContextMenuRequested(QPoint());
    QVERIFY(shown.isEmpty());

    QCursor::setPos(list()->viewport()->mapToGlobal(rowRect(1).center()));
    // Scheduled before the signal, because the emit does not come back until the menu has been
    // closed.
    QTimer::singleShot(50, answer);
    emit list()->customContextMenuRequested(QPoint());
    // Read after the menu is gone, so it shows the effect of the triggered entry.
    scale = m_model->scale();
    // The print dialog is not there yet.
    QCOMPARE(shown, QStringList({"空白页面", "从OFD或PDF文件插入", "提取页面", "删除页面", "打印页面",
                                 "放大页面缩略图", "缩小页面缩略图"}));
    // The step is a float, so the expected value is widened from the float as well; a plain 1.2
    // differs by more than QCOMPARE allows.
    QCOMPARE(scale, 1.0 + double(0.2f));
}

void ThumbnailsTest::deletingEveryPageIsRefused_data()
{
    QTest::addColumn<int>("pages");
    QTest::newRow("one page") << 1;
    QTest::newRow("all of three") << 3;
}

void ThumbnailsTest::deletingEveryPageIsRefused()
{
    QFETCH(int, pages);
    QVERIFY(open(pages));
    // Selects every row, so that the request covers the whole document, be it one page or three.
    list()->selectAll();
    const QList<QModelIndex> all = list()->selectionModel()->selectedIndexes();
    QCOMPARE(all.size(), pages);
    BoxAnswerer answerer;
    // The slot is called by its name, and the argument type has to match its signature. A name or
    // type that does not fit gives false, which QVERIFY reports.
    QVERIFY(QMetaObject::invokeMethod(m_panel, "onDeleteItems", Q_ARG(QList<QModelIndex>, all)));
    // One refusal for the whole request, not one for each page.
    QCOMPARE(answerer.boxes().size(), 1);
    // The answerer joins the texts of a box with "|", so the title and the message are looked up
    // separately.
    const QStringList texts = answerer.boxes().first().split(QLatin1Char('|'));
    QVERIFY(texts.contains(QStringLiteral("删除页面")));
    QVERIFY(texts.contains(QStringLiteral("您无法删除所有页面，请留下至少一个页面")));

    // A panel whose document is not the active one does nothing.
    m_window->window->setActiveDocument(nullptr);
    // The indexes still hold, since the refusal removed nothing. The count of boxes stays at one,
    // so the slot returned without asking.
    QVERIFY(QMetaObject::invokeMethod(m_panel, "onDeleteItems", Q_ARG(QList<QModelIndex>, all)));
    QCOMPARE(answerer.boxes().size(), 1);
}

void ThumbnailsTest::exportRendersSurviveThumbnailFetches()
{
    QVERIFY(open(12));
    // Waits for the first thumbnails, so that the queue looked at below holds this test's own
    // tasks.
    QTRY_COMPARE(m_model->pendingPages().size(), 0);
    const int id = m_document->id();
    // The worker runs the queues of its current document only: park it elsewhere.
    DocumentWorker::instance()->setCurrentDocument(-1);
    QSignalSpy saved(m_model, &DocumentThumbnailModel::sigUpdateSaveImage);
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("page11.jpg"));
    // From a thread of its own, as the photo export calls it.
    QtConcurrent::run([this, path] { m_model->savePageImage(path, 11, 72); }).waitForFinished();
    // Polled, so it does not matter whether the task is queued within the call or a moment later.
    QTRY_VERIFY(queuedImageTasks(id).contains(qMakePair(11, 3)));
    // Page 11 is out of the thumbnail range: a fetch purges thumbnails there, not exports.
    m_model->fetch(11, m_model->scale());
    m_model->fetch(0, m_model->scale());
    QVERIFY(queuedImageTasks(id).contains(qMakePair(11, 3)));
    // The thumbnail asked for by the fetch of row 11 must not be left over, while the export of
    // the same page is.
    QVERIFY(!queuedImageTasks(id).contains(qMakePair(11, 2)));

    // With the document current again the worker takes up its queue, and the export that survived
    // is written.
    DocumentWorker::instance()->setCurrentDocument(id);
    // Exactly one signal: the fetches must neither lose the export nor repeat it.
    QTRY_COMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toInt(), 11);
    // One pixel per point at 72 dpi, whatever the screen.
    const QImage written(path);
    QCOMPARE(written.size(), QSize(612, 792));
}

void ThumbnailsTest::deletionsElsewhereKeepOneWatch()
{
    QVERIFY(open(4));
    // Everything is rendered at the start, so later renders come from the signals sent below.
    QTRY_COMPARE(m_model->cachedPages().size(), 4);
    // Deletions made elsewhere (the page organiser, an undone insertion) end here too.
    DisplayController* controller = m_document->displayController();
    // Sent twice with no pages. If each of them added another watch on the model, the appearance
    // change below would queue its thumbnail more than once.
    emit controller->deletePagesFinished({});
    emit controller->deletePagesFinished({});
    QTRY_COMPARE(m_model->pendingPages().size(), 0);
    const int id = m_document->id();
    // Parked elsewhere, the worker leaves the tasks in the queue, where they can be counted.
    DocumentWorker::instance()->setCurrentDocument(-1);
    // One appearance change renders the thumbnail once.
    emit controller->pageAppearanceUpdate({1}, 5);
    QCOMPARE(queuedImageTasks(id), (QList<QPair<int, int>>{{1, 2}}));
    // Modes other than 0, 4 and 5 leave the thumbnails alone.
    emit controller->pageAppearanceUpdate({2}, 2);
    QCOMPARE(queuedImageTasks(id).size(), 1);
    // The worker is shared by all tests, so it is given the document back and can finish the task
    // left in the queue.
    DocumentWorker::instance()->setCurrentDocument(id);
}

void ThumbnailsTest::insertFromFileOffersBothKindsAndTheSelectedPage_data()
{
    QTest::addColumn<bool>("organiser");
    QTest::newRow("thumbnail panel") << false;
    QTest::newRow("page organiser") << true;
}

void ThumbnailsTest::insertFromFileOffersBothKindsAndTheSelectedPage()
{
    QFETCH(bool, organiser);
    QVERIFY(open(4));
    const QDir folder = QDir::current();
    // QFile::copy() does not overwrite, so the file left by the previous row has to go first.
    QFile::remove(folder.filePath(QStringLiteral("source.ofd")));
    QVERIFY(QFile::copy(windowtest::fixture("ofd/helloworld.ofd"), folder.filePath(QStringLiteral("source.ofd"))));
    QFile pdf(folder.filePath(QStringLiteral("source.pdf")));
    QVERIFY(pdf.open(QIODevice::WriteOnly) && pdf.write(pagesPdf(2)) > 0);
    // Closed here so that the bytes are on disk before the program opens the file.
    pdf.close();

    // Set up for the thumbnail panel; the organiser's row replaces both, and everything after that
    // is the same for the two.
    QAbstractItemView* view = list();
    std::function<void()> entry = [this] { QMetaObject::invokeMethod(m_panel, "onInsertPageFromFile"); };
    if (organiser) {
        // Changes to the page menu, which brings up the organiser in place of the main view.
        emit m_window->window->menuBarChanged(PageRole);
        PageDocThumbnailWidget* pages = m_window->page(m_document)->pageOrganizer();
        // Laid out and rendered once its deferred layout ran.
        QTRY_VERIFY(pages->isVisible() && pages->model()->cachedPages().size() == 4);
        view = pages->listView();
        entry = [pages] { pages->onInsertPageFromFile(); };
    }
    // The third page selected while the current one is the last.
    view->selectionModel()->setCurrentIndex(view->model()->index(3, 0), QItemSelectionModel::NoUpdate);
    // Done after setting the current row, and through the selection model, so the current row
    // stays at the fourth page while the third is selected. The dialog must propose "3" and not
    // "4".
    view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::ClearAndSelect);

    // A fresh dialog offers "页面" and "之后"; "尾页" and "之前" chosen once, the reused dialog
    // shows that choice, with the selected page proposed again.
    QList<QPair<int, int>> offered;
    // The first pass chooses position 1 and side 1 and cancels; the second has to find exactly
    // these, which gives {2, 0} and then {1, 1}.
    for (const QString& source : {QStringLiteral("source.pdf"), QStringLiteral("source.ofd")}) {
        const auto [seen, proposed, position, side] = runInsertFromFile(entry, source, 1, 1);
        QCOMPARE(seen.folder, folder.absolutePath());
        QCOMPARE(seen.typedName, QString());
        // Both kinds stand in one filter, so both source files are listed without switching it.
        QCOMPARE(seen.filters.value(0), QStringLiteral("OFD或PDF文件(*.ofd *.pdf)"));
        QVERIFY2(seen.listed.contains("source.ofd") && seen.listed.contains("source.pdf"), qPrintable(seen.listed.join(',')));
        QCOMPARE(proposed, QStringLiteral("3"));
        offered.append({position, side});
    }
    QCOMPARE(offered, (QList<QPair<int, int>>{{2, 0}, {1, 1}}));
    // Both dialogs were cancelled, so no page was inserted.
    QCOMPARE(m_document->pageCount(), 4);
}

// A turn to the left counts as 270, since the test brings rotations into 0 to 359. The selections
// hold rows that are not neighbours, and one is out of order, so neither may matter.
void ThumbnailsTest::rotationSlotsTurnPages_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("rotation");
    QTest::newRow("one page left") << QByteArray("onRotateToLeft") << QList<int>{1} << 270;
    QTest::newRow("one page right") << QByteArray("onRotateToRight") << QList<int>{2} << 90;
    QTest::newRow("selection left") << QByteArray("onRotateAllSelectItemToLeft") << QList<int>{3, 0} << 270;
    QTest::newRow("selection right") << QByteArray("onRotateAllSelectItemToRight") << QList<int>{0, 2} << 90;
}

// Each slot turns its pages in the main view as one undoable step, and their thumbnails follow.
void ThumbnailsTest::rotationSlotsTurnPages()
{
    QFETCH(QByteArray, slot);
    QFETCH(QList<int>, rows);
    QFETCH(int, rotation);
    QVERIFY(open(4));
    QList<QModelIndex> indexes;
    for (int row : rows)
        indexes << m_model->index(row);
    // The slots for a selection take a list of indexes, the others a single one; an argument of
    // the wrong type would keep the call from finding its slot.
    if (slot.startsWith("onRotateAll"))
        QVERIFY(QMetaObject::invokeMethod(m_panel, slot.constData(), Q_ARG(QList<QModelIndex>, indexes)));
    else
        QVERIFY(QMetaObject::invokeMethod(m_panel, slot.constData(), Q_ARG(QModelIndex, indexes.first())));

    // The pages are upright, so a thumbnail wider than high belongs to a page turned by 90 or 270.
    const auto thumbnailIsWide = [this](int row) {
        const QSizeF size = m_model->data(m_model->index(row), DocumentThumbnailModel::ThumbnailSizeRole).toSizeF();
        return size.width() > size.height();
    };
    // Goes through all four pages, so it also proves that those not asked for stay as they were.
    for (int page = 0; page < 4; ++page) {
        const bool turned = rows.contains(page);
        // Adding 360 before the remainder makes -90 and 270 the same: (-90 + 360) % 360 = 270.
        QTRY_COMPARE((m_document->page(page)->GetRotation() + 360) % 360, turned ? rotation : 0);
        // An upright page is 612 wide and a turned one 792, so 700 separates the two.
        QTRY_COMPARE(m_window->pageItem(m_document, page)->pageSize().width() > 700, turned);
        QTRY_COMPARE(thumbnailIsWide(page), turned);
    }
    // One step even when two pages were turned, so a single undo takes all of it back.
    QCOMPARE(m_document->undoStack()->count(), 1);

    m_document->undoStack()->undo();
    // Checks the thumbnails along with the pages, since undoing has to reach the model too.
    for (int page = 0; page < 4; ++page) {
        QTRY_COMPARE((m_document->page(page)->GetRotation() + 360) % 360, 0);
        QTRY_VERIFY(!thumbnailIsWide(page));
    }
}

LEXVANE_PANEL_TEST_MAIN(ThumbnailsTest)
#include "tst_thumbnails.moc"
