// The page organiser over real documents in the document area: its grid geometry and zoom,
// drag reports, page sets, the way back to the page view, and the page operations it starts.
#include "PanelTestSupport.h"
#include "../view/ViewTestSupport.h"

#include "dialogs/PageInsertDialog.h"
#include "document/DocumentWorker.h"
#include "history/UndoStack.h"
#include "panels/PageDocThumbnailDelegate.h"
#include "panels/PageDocThumbnailModel.h"
#include "panels/PageDocThumbnailWidget.h"
#include "panels/PageDragTracker.h"
#include "view/DisplayController.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"
#include "window/WindowContext.h"

#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QtTest>

using namespace paneltest;

namespace {

// Pages told apart by their widths: page i is 300 + 10 i points wide.
QByteArray numberedPdf(int count)
{
    QList<QSizeF> sizes;
    for (int i = 0; i < count; ++i)
        sizes << QSizeF(300 + 10 * i, 400);
    return viewtest::pdfWithPages(sizes);
}

int pageNumber(const IPDFDocPagePtr& page)
{
    // Reverses the width rule of numberedPdf(): a page 330 points wide gives (330 - 300) / 10 = 3.
    // Rounding absorbs float error, and a null page gives -1, which no numbered page has.
    return page ? qRound((page->GetMediaBox().right - page->GetMediaBox().left - 300) / 10) : -1;
}

// The texts and enabled states of a menu's entries, submenus included, in order.
QStringList entries(QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // A submenu's own title is left out; its entries take its place in the list.
        if (action->menu()) {
            list << entries(action->menu());
            continue;
        }
        // Styled entries show their text in a label, so that label is read before falling back to
        // the action's text.
        auto* styled = qobject_cast<StyledWidgetAction*>(action);
        const QString text = styled ? styled->textLabel()->text() : action->text();
        // The suffix puts text and enabled state into one string, so a single list comparison
        // checks both.
        list << (action->isEnabled() ? text : text + QStringLiteral(" (off)"));
    }
    return list;
}

// Clicks the apply button of the next page dialog that shows.
class DialogConfirmer : public QObject {
public:
    // Polls every 20 ms, so it can be created before the dialog exists. It needs a running event
    // loop and must outlive the wait for the dialog.
    DialogConfirmer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<PageInsertDialog*>(widget);
                if (dialog && dialog->isVisible()) {
                    // Stopped before the click is posted, so a later tick cannot click a second
                    // time while the dialog is still closing.
                    m_timer.stop();
                    // Queued, so the click runs after this handler has returned and not in the
                    // middle of the loop over the top-level widgets.
                    QMetaObject::invokeMethod(dialog->applyButton(), &QToolButton::click, Qt::QueuedConnection);
                }
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

} // namespace

// openFile() sets the window and document, then showOrganizer() sets the organiser and model.
// cleanup() resets just the window and leaves the raw pointers with old values, so a test must
// open a document before it touches them. zoomSteps() and dropReports() work on bare objects and
// open none.
class PageOrganizerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void cleanup()
    {
        // Changes left unsaved by a failed step are dropped.
        BoxAnswerer discard({QStringLiteral("否")});
        // The window goes while the answerer above is still alive, so a question about unsaved
        // changes raised by the teardown gets its answer instead of blocking the run.
        m_window.reset();
    }

    void geometry_data();
    void geometry();
    void zoomSteps_data();
    void zoomSteps();
    void zoomFromTheRibbonKeepsTheSelection();
    void dropReports_data();
    void dropReports();
    void foreignDragsAreRefused();
    void onlyVisibleRowsAreRendered();
    void pageSets_data();
    void pageSets();
    void invalidCustomSet();
    void backToThePageView();
    void contextMenus();
    void reorderByDragIsUndone();
    void operationsReachThePageView_data();
    void operationsReachThePageView();
    void deletingEveryPageIsRefused();
    void appearanceUpdatesRefreshThumbnails();

private:
    bool open(int pages);
    bool openFile(const QString& name, const QString& fixture, const QByteArray& bytes);
    bool showOrganizer();
    // The rectangle is in viewport coordinates, so mouse and drag events built from it must go to
    // the viewport, not to the list view.
    QRect cell(int row) const { return m_organizer->listView()->visualRect(m_model->index(row)); }
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : m_organizer->listView()->selectionModel()->selectedIndexes())
            rows << index.row();
        // The selection model gives no row order, so the rows are sorted to compare with plain
        // lists. Tests that depend on the order of selecting cannot use this helper.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QList<int> engineOrder() const
    {
        // Gives the original number of the page now at each position: {1, 2, 0, 3, 4} means that
        // the first page has moved to index 2. It works for documents from numberedPdf().
        QList<int> order;
        for (int i = 0; i < m_document->pageCount(); ++i)
            order << pageNumber(m_document->page(i));
        return order;
    }
    QList<int> sceneOrder() const
    {
        // The same reading as engineOrder(), but taken from the page items of the view, so
        // comparing the two shows whether the scene followed the document.
        QList<int> order;
        for (int i = 0; i < m_document->pageCount(); ++i)
            order << pageNumber(m_window->pageItem(m_document, i)->pdfDocPage(true));
        return order;
    }

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    DocumentDetail* m_document = nullptr;
    PageDocThumbnailWidget* m_organizer = nullptr;
    PageDocThumbnailModel* m_model = nullptr;
};

bool PageOrganizerTest::openFile(const QString& name, const QString& fixture, const QByteArray& bytes)
{
    m_window = std::make_unique<PanelWindow>();
    m_document = m_window->open(name, fixture, bytes);
    // If opening fails, the short circuit keeps showOrganizer() from using a null document.
    return m_document && showOrganizer();
}

bool PageOrganizerTest::open(int pages)
{
    return openFile(QStringLiteral("pages-%1.pdf").arg(pages), QString(), numberedPdf(pages));
}

// The page ribbon brings the organiser in place of the page view.
bool PageOrganizerTest::showOrganizer()
{
    emit m_window->window->menuBarChanged(PageRole);
    DocumentItemWidget* page = m_window->page(m_document);
    m_organizer = page->pageOrganizer();
    // The organiser replaces the page view, the left side bar and the properties together; one of
    // them still visible counts as failure.
    if (!m_organizer->isVisible() || page->mainView()->isVisible() || page->leftSideBar()->isVisible()
        || page->propertiesContainer()->isVisible())
        return false;
    m_model = m_organizer->model();
    // Laid out, centred and rendered once the deferred layout ran.
    return m_model && QTest::qWaitFor([this] {
               // Ready means that the visible range starts at row 0 and has as many cached images
               // as rows: a range of 0 to 3 needs four. Tests can then use cell positions and
               // images at once, but the list must be scrolled to the top.
               const IndexRange range = m_document->displayController()->thumbnailVisibleRange();
               return range.first == 0 && range.last >= 0 && m_model->cachedPages().size() == range.last + 1;
           }, testwait::kStateTimeout);
}

void PageOrganizerTest::geometry_data()
{
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<QSize>("thumbnail");
    // At the default scale of 0.15 the longer side fills 1200 * 0.15 = 180 pixels and the other
    // keeps the proportion: for A4, 180 * 595 / 842 is about 127.2, rounded to 127.
    QTest::newRow("square") << QSizeF(500, 500) << QSize(180, 180);
    QTest::newRow("A4 portrait") << QSizeF(595, 842) << QSize(127, 180);
    QTest::newRow("landscape 2:1") << QSizeF(800, 400) << QSize(180, 90);
}

void PageOrganizerTest::geometry()
{
    QFETCH(QSizeF, page);
    QFETCH(QSize, thumbnail);
    const double scale = PageDocThumbnailModel::zoomScale(PageDocThumbnailModel::kDefaultZoomIndex);
    QCOMPARE(PageDocThumbnailModel::thumbnailSize(page, scale).toSize(), thumbnail);

    QVERIFY(openFile(QStringLiteral("geometry.pdf"), QString(), viewtest::pdfWithPages({page, page, page, page})));
    // The expected value is widened from float: 0.15f differs from the double 0.15 by more than
    // the tolerance of QCOMPARE.
    QCOMPARE(m_model->scale(), double(0.15f));
    QCOMPARE(m_model->zoomIndex(), 2);
    // The placeholder and the rendered image have the thumbnail's size.
    QCOMPARE(m_model->data(m_model->index(0), PageDocThumbnailModel::ThumbnailRole).value<QImage>().size(), thumbnail);
    QCOMPARE(m_model->data(m_model->index(0), PageDocThumbnailModel::ScaleRole).toDouble(), m_model->scale());
    QVERIFY(m_model->flags(m_model->index(0)) & Qt::ItemIsDragEnabled);

    // Cells of 196 x 260 at a pitch of 236, centred as one row in the 1200-pixel window.
    QCOMPARE(cell(0).size(), QSize(196, 260));
    // A cell is 180 + 16 wide and 180 + 80 high whatever the page's shape, and the pitch leaves 40
    // pixels between neighbours.
    QCOMPARE(cell(1).left() - cell(0).left(), 236);
    QCOMPARE(PageDragTracker::halfPitch(m_model->scale()), 117);
    QCOMPARE(m_organizer->listView()->firstRowItemCount(), 4);
    // Four cells span 3 * 236 + 196 = 904 pixels. The margins on both sides may differ by up to
    // 80, so this checks rough centring, not an exact offset.
    const int left = cell(0).left();
    const int right = m_organizer->listView()->viewport()->width() - cell(3).right();
    QVERIFY2(qAbs(left - right) <= 80, qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
}

void PageOrganizerTest::zoomSteps_data()
{
    QTest::addColumn<int>("steps"); // up when positive
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("box");
    // The side of the thumbnail box in pixels for each zoom index, which is 1200 times the scale.
    const int boxes[] = {120, 150, 180, 240, 300, 360, 480, 600, 780, 960, 1200};
    // A new model starts at index 2, so index - 2 steps lead to each index: -2 to the smallest, 0
    // for the default, 8 to the largest.
    for (int index = 0; index < 11; ++index)
        QTest::addRow("step %d", index) << index - 2 << index << boxes[index];
    // Twelve steps up from 2 would give 14 and five down would give -3; the index has to stop at
    // 10 and 0.
    QTest::newRow("past the top") << 12 << 10 << 1200;
    QTest::newRow("past the bottom") << -5 << 0 << 120;
}

void PageOrganizerTest::zoomSteps()
{
    QFETCH(int, steps);
    QFETCH(int, index);
    QFETCH(int, box);
    // Built from two null pointers: stepping the zoom must work with nothing behind the model.
    PageDocThumbnailModel model(nullptr, nullptr);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    for (int i = 0; i < qAbs(steps); ++i)
        steps > 0 ? model.zoomIn() : model.zoomOut();
    QCOMPARE(model.zoomIndex(), index);
    QCOMPARE(qRound(1200 * model.scale()), box);
    QCOMPARE(PageDocThumbnailModel::thumbnailSize(QSizeF(100, 100), model.scale()).toSize(), QSize(box, box));
    // A step past either end changes nothing and reports nothing.
    const bool atEnd = (steps > 0 && index == 10) || (steps < 0 && index == 0);
    if (atEnd) {
        // The steps made so far have reported their changes; clearing them leaves the count to the
        // one extra step.
        changes.clear();
        steps > 0 ? model.zoomIn() : model.zoomOut();
        QCOMPARE(model.zoomIndex(), index);
        QCOMPARE(changes.count(), 0);
    }
}

void PageOrganizerTest::zoomFromTheRibbonKeepsTheSelection()
{
    QVERIFY(open(12));
    QSignalSpy flags(m_window->window.get(), &WindowContext::toolBarZoomInOutChanged);
    // Drops whatever selection came with showing the organiser, so the rows compared below are the
    // ones chosen here.
    m_organizer->listView()->clearSelection();
    m_organizer->listView()->selectionModel()->select(
        QItemSelection(m_model->index(1), m_model->index(2)), QItemSelectionModel::Select);
    // NoUpdate moves the current row without touching the selection, so the two can be checked
    // separately after zooming.
    m_organizer->listView()->selectionModel()->setCurrentIndex(m_model->index(2), QItemSelectionModel::NoUpdate);

    for (int i = 0; i < 3; ++i) {
        // Button 1 of the page ribbon zooms out: the index goes from 2 to 1, to 0, and stays at 0.
        // Waiting for each report ties one report to one click, the last one included.
        emit m_window->window->toolBarButtonClicked(PageRole, 1);
        QTRY_COMPARE(flags.count(), i + 1);
    }
    // Two steps reach the smallest; the third still lays out and reports.
    QCOMPARE(m_model->zoomIndex(), 0);
    QCOMPARE(flags.last(), (QList<QVariant>{false, true}));
    // The scale at index 0 is 0.1, so the cell measures 120 + 16 = 136 by 120 + 80 = 200.
    QCOMPARE(cell(0).size(), QSize(qRound(1200 * 0.1 + 16), qRound(1200 * 0.1 + 80)));
    QCOMPARE(selectedRows(), (QList<int>{1, 2}));
    QCOMPARE(m_organizer->listView()->currentIndex().row(), 2);

    // Ctrl+wheel up, and another page's button numbers or role do nothing.
    QWheelEvent wheel(QPointF(10, 10), m_organizer->listView()->viewport()->mapToGlobal(QPoint(10, 10)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_organizer->listView()->viewport(), &wheel);
    QTRY_COMPARE(m_model->zoomIndex(), 1);
    emit m_window->window->toolBarButtonClicked(ViewRole, 0);
    emit m_window->window->toolBarButtonClicked(PageRole, 9);
    // The index is already 1, so a polling check would pass at once. The fixed wait gives a wrong
    // reaction time to show.
    QTest::qWait(150);
    QCOMPARE(m_model->zoomIndex(), 1);
}

void PageOrganizerTest::dropReports_data()
{
    QTest::addColumn<QList<int>>("dragged");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<int>("rowLeft");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("insertion");
    const QPoint inside(400, 300);
    // In the first four rows the insertion row equals the number of undragged rows up to rowLeft.
    // For 1 and 4 after 2, rows 0 and 2 stay in front, which gives 2; for 3 before 1 just row 0
    // does, which gives 1.
    QTest::newRow("0 after 2") << QList<int>{0} << 0 << inside << 2 << true << 2 << 2;
    QTest::newRow("3 before 1") << QList<int>{3} << 3 << inside << 0 << true << 1 << 1;
    QTest::newRow("2 right after itself") << QList<int>{2} << 2 << inside << 2 << true << 2 << 2;
    QTest::newRow("1 and 4 after 2") << QList<int>{1, 4} << 4 << inside << 2 << true << 2 << 2;
    // Here x = 100, and y = 116 in the next row, lie below the half pitch of 117. The drop then
    // goes to row 0 although rowLeft says 5.
    QTest::newRow("near the left edge") << QList<int>{3} << 3 << QPoint(100, 300) << 5 << true << 0 << 0;
    QTest::newRow("near the top edge") << QList<int>{3} << 3 << QPoint(400, 116) << 5 << true << 0 << 0;
    // The last two columns are not read for this row, since the test returns after an unreported
    // drop.
    QTest::newRow("no row under the pointer") << QList<int>{3} << 3 << inside << -1 << false << 0 << 0;
}

void PageOrganizerTest::dropReports()
{
    QFETCH(QList<int>, dragged);
    QFETCH(int, pressed);
    QFETCH(QPoint, position);
    QFETCH(int, rowLeft);
    QFETCH(bool, reported);
    QFETCH(int, target);
    QFETCH(int, insertion);
    PageDragTracker tracker;
    // The tracker follows the order of a real drag: start with the pressed row and the dragged
    // set, enter, move, drop.
    tracker.start(pressed, dragged);
    tracker.enter();
    QVERIFY(tracker.isDragging());
    QList<int> repaint;
    tracker.move(position, PageDragTracker::halfPitch(0.15f), rowLeft, &repaint);
    PageDragTracker::Drop drop{};
    QCOMPARE(tracker.drop(&drop, &repaint), reported);
    QVERIFY(!tracker.isDragging());
    // The drop clears the tracker whether or not it was reported, and an idle tracker answers -2
    // here.
    QCOMPARE(tracker.dropRow(), -2);
    if (!reported)
        return;
    QCOMPARE(drop.rows, dragged);
    QCOMPARE(drop.targetRow, target);
    QCOMPARE(drop.insertionRow, insertion);

    // A drop without any move has no position: nothing to report.
    tracker.start(pressed, dragged);
    tracker.enter();
    // The tracker is the one used above, so this also shows that the position of the earlier drag
    // does not carry over into the next.
    QVERIFY(!tracker.drop(&drop, &repaint));
}

void PageOrganizerTest::foreignDragsAreRefused()
{
    QVERIFY(open(6));
    PageListView* view = m_organizer->listView();
    QSignalSpy drops(view, &PageListView::dragDropped);
    QMimeData mime;
    // The data bears the list's own format name, yet no drag was started in this view, so the name
    // alone must not get it accepted.
    mime.setData(QStringLiteral("PageListView/image"), QByteArray("x"));
    const QPoint at = cell(2).center();
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    // Move and drop are sent although the enter was refused. Qt would not deliver them then, so
    // each handler is shown to refuse by itself.
    QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QVERIFY(!move.isAccepted());
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    QVERIFY(!drop.isAccepted());
    QVERIFY(!view->isDragging());
    QCOMPARE(drops.count(), 0);
    QCOMPARE(engineOrder(), (QList<int>{0, 1, 2, 3, 4, 5}));
}

void PageOrganizerTest::onlyVisibleRowsAreRendered()
{
    QVERIFY(open(80));
    const IndexRange first = m_document->displayController()->thumbnailVisibleRange();
    // Makes sure that the first screen holds less than half of the 80 pages, so the two ends of
    // the list can be told apart.
    QVERIFY(first.last < 40);
    PageListView* view = m_organizer->listView();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    // Read straight after scrolling without a wait: the visible range has to follow at once, while
    // the images may arrive later.
    const IndexRange end = m_document->displayController()->thumbnailVisibleRange();
    QCOMPARE(end.last, 79);
    QVERIFY(end.first > first.last);
    QTRY_COMPARE(m_model->pendingPages().size(), 0);
    QList<int> cached = m_model->cachedPages();
    // The cache lists pages in order of arrival, so it is sorted before the comparison.
    std::sort(cached.begin(), cached.end());
    QList<int> expected;
    for (int page = end.first; page <= end.last; ++page)
        expected << page;
    // Equality, not mere inclusion: the rows of the first screen must have left the cache after
    // scrolling away.
    QCOMPARE(cached, expected);
}

void PageOrganizerTest::pageSets_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("reportedType");
    // The sets count pages from 1 and rows from 0: even pages 2, 4, 6 are rows 1, 3, 5. The result
    // is reported as a custom set, unlike the set of all pages, which keeps its type.
    QTest::newRow("even") << int(EvenPages) << QString() << QList<int>{1, 3, 5} << int(CustomPages);
    QTest::newRow("odd") << int(OddPages) << QString() << QList<int>{0, 2, 4} << int(CustomPages);
    QTest::newRow("all") << int(AllPages) << QString() << QList<int>{0, 1, 2, 3, 4, 5} << int(AllPages);
    // Pages 1, 3, 4 and 5 become rows 0, 2, 3 and 4.
    QTest::newRow("custom 1,3-5") << int(CustomPages) << QStringLiteral("1,3-5") << QList<int>{0, 2, 3, 4}
                                  << int(CustomPages);
}

void PageOrganizerTest::pageSets()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QList<int>, rows);
    QFETCH(int, reportedType);
    QVERIFY(open(6));
    // Both spies are created after opening, so the selection made while the organiser came up is
    // not among their reports.
    QSignalSpy reports(m_document->displayController(), &DisplayController::pageSelectFinished);
    QSignalSpy toolBar(m_window->window.get(), &WindowContext::toolBarChanged);
    emit m_document->displayController()->pageSetTypeSelectChanged(PageSetType(type), text);
    QCOMPARE(selectedRows(), rows);
    QVERIFY(!reports.isEmpty());
    // Changing a selection may report more than once; the last report describes the final state.
    QCOMPARE(reports.last().at(0).value<PageSetType>(), PageSetType(reportedType));
    QList<int> reported = reports.last().at(1).value<QList<int>>();
    std::sort(reported.begin(), reported.end());
    QCOMPARE(reported, rows);
    QCOMPARE(reports.last().at(2).toInt(), 6);
    QCOMPARE(toolBar.last().first().toBool(), false);
}

void PageOrganizerTest::invalidCustomSet()
{
    QVERIFY(open(6));
    // A valid set comes first, so there is a selection for the invalid text to leave alone.
    emit m_document->displayController()->pageSetTypeSelectChanged(OddPages, QString());
    BoxAnswerer answerer;
    emit m_document->displayController()->pageSetTypeSelectChanged(CustomPages, QStringLiteral("abc"));
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().contains(QStringLiteral("请输入一个有效的页码范围")));
    QCOMPARE(selectedRows(), (QList<int>{0, 2, 4}));
    // The list still shows the odd pages while the organiser's own record of rows is empty. The
    // two are separate states; the test's selectedRows() reads the list.
    QVERIFY(m_organizer->selectedRows().isEmpty());
}

void PageOrganizerTest::backToThePageView()
{
    QVERIFY(open(12));
    DocumentItemWidget* page = m_window->page(m_document);
    DocumentGraphicsView* view = m_window->view(m_document);
    QSignalSpy roles(m_window->window.get(), &WindowContext::menuBarChanged);
    // A double-click outside the button strip goes back to the view at that page; one on the
    // strip does not (the click on the delete button asks, and "否" keeps the page).
    {
        BoxAnswerer no({QStringLiteral("否")});
        // Ten pixels in from the cell's top right corner, which lies on the strip of buttons.
        const QPoint strip = cell(3).topRight() + QPoint(-10, 10);
        QTest::mouseClick(m_organizer->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, strip);
        QTest::mouseDClick(m_organizer->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, strip);
        // A click and a double-click were sent, but one question is expected: the double-click
        // must not ask again.
        QCOMPARE(no.boxes().size(), 1);
        QVERIFY(no.boxes().first().contains(QStringLiteral("你确定要删除页面吗？")));
    }
    QCOMPARE(roles.count(), 0);
    QCOMPARE(m_document->pageCount(), 12);
    QTest::mouseClick(m_organizer->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, cell(3).center());
    QTest::mouseDClick(m_organizer->listView()->viewport(), Qt::LeftButton, Qt::NoModifier, cell(3).center());
    QCOMPARE(roles.count(), 1);
    QCOMPARE(roles.first().first().value<MenuRole>(), ViewRole);
    QVERIFY(!m_organizer->isVisible());
    QVERIFY(page->mainView()->isVisible());
    // Switching the role makes the view visible at once; the page it shows may follow later, so
    // this one is polled.
    QTRY_COMPARE(view->currentPageIndex(), 3);

    // Leaving the page tab opens the view on the first selected page.
    QVERIFY(showOrganizer());
    m_organizer->listView()->clearSelection();
    m_organizer->listView()->selectionModel()->select(m_model->index(7), QItemSelectionModel::Select);
    // Row 7 was selected before row 5, and 7 is expected below: the first page is the one chosen
    // first, not the lowest row.
    m_organizer->listView()->selectionModel()->select(m_model->index(5), QItemSelectionModel::Select);
    emit m_window->window->menuBarChanged(ViewRole);
    QTRY_COMPARE(view->currentPageIndex(), 7);
}

void PageOrganizerTest::contextMenus()
{
    QVERIFY(open(3));
    // Goes down to index 0 beforehand, so the zoom menu has its zoom-out entry disabled.
    while (m_model->zoomIndex() > 0)
        m_model->zoomOut();
    QStringList shown;
    auto answer = [&](const QString& trigger) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without an open popup the list stays empty, and the comparison after the signal fails.
        if (!menu)
            return;
        shown = entries(menu);
        for (QAction* action : menu->actions()) {
            auto* styled = qobject_cast<StyledWidgetAction*>(action);
            if (styled && styled->textLabel()->text() == trigger)
                action->trigger();
        }
        menu->close();
    };
    QWidget* viewport = m_organizer->listView()->viewport();
    // On a page: the page menu; printing waits for the print dialog.
    QCursor::setPos(viewport->mapToGlobal(cell(1).center()));
    // Armed before the signal, because the menu blocks in its own event loop until it closes. The
    // answer has to come from a timer inside that loop, and the entries are ready once the emit
    // returns.
    QTimer::singleShot(50, this, [&] { answer(QString()); });
    // The signal carries a null point both times, so the cursor position set beforehand decides
    // which menu opens.
    emit m_organizer->listView()->customContextMenuRequested(QPoint());
    QCOMPARE(shown, QStringList({"删除页面", "空白页面", "从OFD或PDF文件插入", "提取页面", "打印页面"}));

    // Elsewhere: the zoom menu, with zooming out off at the smallest step.
    shown.clear();
    // Three cells fill one centred row at the top, so a point near the bottom left corner lies on
    // no page.
    QCursor::setPos(viewport->mapToGlobal(QPoint(10, viewport->height() - 2)));
    QTimer::singleShot(50, this, [&] { answer(QStringLiteral("放大页面缩略图")); });
    emit m_organizer->listView()->customContextMenuRequested(QPoint());
    QCOMPARE(shown, QStringList({"放大页面缩略图", "缩小页面缩略图 (off)"}));
    QTRY_COMPARE(m_model->zoomIndex(), 1);
}

void PageOrganizerTest::reorderByDragIsUndone()
{
    QVERIFY(open(5));
    // Emits the list's report directly; how a pointer position becomes these rows is covered by
    // dropReports(). Page 0 leaves the front and ends at index 2, and the selection goes with it.
    emit m_organizer->listView()->dragDropped({0}, 2, 2);
    QTRY_COMPARE(engineOrder(), (QList<int>{1, 2, 0, 3, 4}));
    QTRY_COMPARE(selectedRows(), (QList<int>{2}));
    // No wait here: once the selection has moved, the scene must already match. After the undo
    // below the scene is polled instead.
    QCOMPARE(sceneOrder(), engineOrder());

    m_document->undoStack()->undo();
    QTRY_COMPARE(engineOrder(), (QList<int>{0, 1, 2, 3, 4}));
    QTRY_COMPARE(sceneOrder(), engineOrder());
}

void PageOrganizerTest::operationsReachThePageView_data()
{
    QTest::addColumn<QString>("fixture");
    // The steps below work on the second page, so a fixture needs at least two.
    QTest::newRow("pdf") << QStringLiteral("pdf/pdflatex-4-pages.pdf");
    QTest::newRow("ofd") << QStringLiteral("ofd/Page5.ofd");
}

void PageOrganizerTest::operationsReachThePageView()
{
    QFETCH(QString, fixture);
    QVERIFY(openFile(QFileInfo(fixture).fileName(), fixture, QByteArray()));
    const int pages = m_document->pageCount();
    PageListView* list = m_organizer->listView();
    QCOMPARE(m_model->rowCount(), pages);

    // Rotate the second page right from the ribbon: the view's page and the thumbnail turn.
    const QSizeF size = m_window->pageItem(m_document, 1)->pageSize();
    // The page size was read before the rotation; afterwards it would already have width and
    // height swapped.
    m_organizer->selectPage(1);
    emit m_window->window->toolBarButtonClicked(PageRole, 3);
    QTRY_COMPARE(m_document->page(1)->GetRotation(), 90);
    QTRY_COMPARE(m_window->pageItem(m_document, 1)->pageSize(), size.transposed());
    const QSizeF thumbnail = m_model->data(m_model->index(1), PageDocThumbnailModel::ThumbnailSizeRole).toSizeF();
    // This holds because the fixtures' second pages are upright: a quarter turn makes them wider
    // than high.
    QVERIFY(thumbnail.width() > thumbnail.height());
    QTRY_COMPARE(selectedRows(), (QList<int>{1}));

    // Insert one blank page after the current one.
    {
        DialogConfirmer confirm;
        // The confirmer ends with this block, so the dialog must be answered before the emit
        // returns. Row 1 is current, so the blank page goes in at index 2, behind the rotated one.
        emit m_window->window->toolBarButtonClicked(PageRole, 6);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_document->pageCount(), pages + 1, testwait::kStateTimeout);
    QTRY_COMPARE(m_model->rowCount(), pages + 1);
    QCOMPARE(qobject_cast<DocumentGraphicsScene*>(m_document->scene())->pageItemCount(), pages + 1);

    // Delete the first page through the delegate's button, confirmed.
    QSignalSpy deleted(m_window->window.get(), &WindowContext::documentDeletePageFinished);
    {
        BoxAnswerer answerer({QStringLiteral("删除")});
        m_organizer->selectPage(0);
        emit m_organizer->delegate()->deleteItem(m_model->index(0));
        // Waits inside the block, so the answerer stays alive until the deletion is finished.
        QTRY_COMPARE(deleted.count(), 1);
        QCOMPARE(answerer.boxes().size(), 1);
    }
    // One page was inserted and one deleted, so document, model and scene are all back at the
    // original count.
    QCOMPARE(m_document->pageCount(), pages);
    QCOMPARE(list->model()->rowCount(), pages);
    QCOMPARE(qobject_cast<DocumentGraphicsScene*>(m_document->scene())->pageItemCount(), pages);
    // The rotated page moved up by one.
    QCOMPARE(m_document->page(0)->GetRotation(), 90);

    // Saved and opened again, the document keeps the result.
    QSignalSpy saved(m_document, &DocumentDetail::savedNotify);
    m_document->save(false);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, testwait::kStateTimeout);
    QFile file(m_document->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Opened from the saved bytes under an id of its own, so it stands beside the window's
    // document in the worker.
    const std::unique_ptr<DocumentDetail> reopened = viewtest::openDocument(
        QStringLiteral("reopened.") + QFileInfo(fixture).suffix(), 900, QString(), file.readAll());
    QVERIFY(reopened);
    QCOMPARE(reopened->pageCount(), pages);
    // OFD pages are written turned: no rotation of their own, shown the same way.
    const bool ofd = fixture.endsWith(QLatin1String(".ofd"));
    QCOMPARE(reopened->page(0)->GetRotation(), ofd ? 0 : 90);
    // The size is compared as displayed, with rotation applied, which makes a PDF page turned by
    // 90 and an OFD page written turned comparable. The tolerance allows for rounding in the
    // written file.
    const nsKestrum::PdfSizeF shown = m_document->page(0)->GetSize();
    QVERIFY(qAbs(reopened->page(0)->GetSize().width - shown.width) < 0.1f);
    QVERIFY(qAbs(reopened->page(0)->GetSize().height - shown.height) < 0.1f);
    // The worker is shared by the whole process: the second document's id is taken out while the
    // document still exists, and the window's document is made current again before cleanup()
    // runs.
    DocumentWorker::instance()->removeDocument(900);
    DocumentWorker::instance()->setCurrentDocument(m_document->id());
}

void PageOrganizerTest::deletingEveryPageIsRefused()
{
    QVERIFY(open(3));
    emit m_document->displayController()->pageSetTypeSelectChanged(AllPages, QString());
    {
        BoxAnswerer answerer;
        // Button 4 deletes the selected pages. With the whole document selected, the single box
        // must be the refusal, not the usual question.
        emit m_window->window->toolBarButtonClicked(PageRole, 4);
        QCOMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().first().contains(QStringLiteral("您无法删除所有页面，请留下至少一个页面")));
    }
    // "否" in the question deletes nothing either.
    {
        BoxAnswerer no({QStringLiteral("否")});
        m_organizer->onDeleteItem(m_model->index(1));
        QCOMPARE(no.boxes().size(), 1);
    }
    // Deleting finishes later than the call that starts it, so an unwanted deletion gets time to
    // show before the count is checked.
    QTest::qWait(100);
    QCOMPARE(m_document->pageCount(), 3);

    // After the last page goes, the new last page is selected and current in the view.
    BoxAnswerer yes({QStringLiteral("删除")});
    // Row 2 is the last of three. It no longer exists after the deletion, so selection and view
    // have to fall back to row 1.
    m_organizer->selectPage(2);
    m_organizer->onDeleteItem(m_model->index(2));
    QTRY_COMPARE(m_document->pageCount(), 2);
    QTRY_COMPARE(selectedRows(), (QList<int>{1}));
    QTRY_COMPARE(m_window->view(m_document)->currentPageIndex(), 1);
}

void PageOrganizerTest::appearanceUpdatesRefreshThumbnails()
{
    QVERIFY(open(4));
    // No image may still be on its way, or the order of the cache could change for a reason other
    // than the update.
    QTRY_COMPARE(m_model->pendingPages().size(), 0);
    const QList<int> before = m_model->cachedPages();
    QVERIFY(before.size() == 4);
    // The page that arrived first. With four images cached it cannot also be the last, so the wait
    // below does not pass before the update.
    const int page = before.first();
    emit m_document->displayController()->pageAppearanceUpdate({page}, 5);
    // A fresh image of the page arrives after the others.
    QTRY_COMPARE(m_model->cachedPages().last(), page);
    // The new image replaces the old one; a second entry for the same page would make the cache
    // grow to five.
    QCOMPARE(m_model->cachedPages().size(), before.size());
}

LEXVANE_PANEL_TEST_MAIN(PageOrganizerTest)
#include "tst_pageorganizer.moc"
