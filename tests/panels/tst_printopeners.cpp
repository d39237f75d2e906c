// Every print entry of the window, the panels and the page menus reaches the print dialog with
// its pages, follows the document's print right, and the bookmark menus list their entries.
#include "PanelTestSupport.h"

#include "document/DocumentPermission.h"
#include "history/UndoStack.h"
#include "panels/DocumentThumbnailWidget.h"
#include "panels/OFDBookmarkModel.h"
#include "panels/OFDBookmarkWidget.h"
#include "panels/OFDOutlineModel.h"
#include "panels/OutlineTreeWidget.h"
#include "panels/PageDocThumbnailModel.h"
#include "panels/PageDocThumbnailWidget.h"
#include "panels/PageListView.h"
#include "print/PrintMainDialog.h"
#include "tools/OverlapPrintCursorHandler.h"
#include "view/DisplayController.h"
#include "view/DocumentWindow.h"
#include "view/PageContextMenus.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"
#include "window/LeftMenuBar.h"
#include "window/MainWindow.h"

#include <QGraphicsSceneContextMenuEvent>
#include <QListView>
#include <QTreeView>
#include <QtTest>

using namespace paneltest;

namespace {

// Two kinds of entry occur in these menus. A styled one shows its text in a label of its own, so
// that label is read; other actions give their own text.
QString entryText(QAction* action)
{
    auto* styled = qobject_cast<StyledWidgetAction*>(action);
    return styled ? styled->textLabel()->text() : action->text();
}

// The texts of a menu's entries in order, "-" for separators, " (off)" after disabled ones.
QStringList entries(QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            list << QStringLiteral("-");
        else
            list << (action->isEnabled() ? entryText(action) : entryText(action) + QStringLiteral(" (off)"));
    }
    return list;
}

// What a print entry brought up: the print dialogs (their range texts and page lists) and the
// tip boxes. Each dialog is closed as it shows.
class PrintDialogCatcher : public QObject {
public:
    // Looks at the top-level widgets every 20 ms. A modal dialog runs its own event loop, where
    // the timer keeps firing, so the dialog can be read and closed while the code that opened it
    // is still waiting.
    PrintDialogCatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // A dialog that was closed but not yet deleted is still a top-level widget.
                // Skipping hidden ones keeps it from being recorded again at the next tick.
                if (!widget->isVisible())
                    continue;
                if (auto* dialog = qobject_cast<PrintMainDialog*>(widget)) {
                    ranges << dialog->findChild<QLineEdit*>(QStringLiteral("pageRangeLineEdit"))->text();
                    // Added together with the range text, so equal indexes in ranges and pages
                    // belong to the same dialog. Both are read before the dialog is rejected.
                    pages << dialog->settings()->pageIndexList();
                    dialog->reject();
                } else if (auto* tip = qobject_cast<TipMessageBox*>(widget)) {
                    QStringList texts;
                    for (QLabel* label : tip->findChildren<QLabel*>())
                        texts << label->text();
                    tips << texts.join(QLatin1Char('|'));
                    tip->close();
                }
            }
        });
        m_timer.start(20);
    }
    QStringList ranges;
    QList<QList<int>> pages;
    QStringList tips;

private:
    QTimer m_timer;
};

// Runs opener, which opens a popup menu; once the menu shows, keeps its entries and triggers
// the entry with the text (when there is one). Gives the entries shown.
QStringList runPopup(const std::function<void()>& opener, const QString& trigger)
{
    // Filled by the timer callback while opener is still inside the menu's event loop. It stays
    // empty when no menu comes up, so callers then find no entry enabled.
    QStringList shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped before an entry is triggered: the print dialog has an event loop of its own, in
        // which another tick would run this callback a second time.
        poll.stop();
        // Taken before triggering, so the list shows the menu as it was offered, not as the action
        // may leave it.
        shown = entries(menu);
        for (QAction* action : menu->actions()) {
            if (!trigger.isEmpty() && !action->isSeparator() && action->isEnabled() && entryText(action) == trigger)
                action->trigger();
        }
        // Closing the menu ends its event loop and lets opener return. Without this the test would
        // hang in opener.
        menu->close();
    });
    poll.start(20);
    opener();
    return shown;
}

// Whether the entry with the text is enabled in the list of entries.
bool enabledIn(const QStringList& shown, const QString& text)
{
    // Compares whole strings. A disabled entry was stored as "打印页面 (off)" and so does not match
    // "打印页面"; missing and disabled entries both give false.
    return shown.contains(text);
}

} // namespace

// All rows share one window holding a PDF and an OFD document, opened once. A row must therefore
// put back whatever it changes: the print right, the shown role and the cursor handler.
class PrintOpenersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void openers_data();
    void openers();
    void bookmarkMenus_data();
    void bookmarkMenus();

private:
    // Runs the opener of the row; gives whether its entry was offered enabled.
    bool runOpener(const QString& opener, DocumentDetail* document);
    void showInView(DocumentDetail* document);
    // The tree of the document's bookmark panel, or of its outline panel, brought forward.
    QTreeView* treeOf(DocumentDetail* document, bool outline);

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    DocumentDetail* m_pdf = nullptr;
    DocumentDetail* m_ofd = nullptr;
};

void PrintOpenersTest::initTestCase()
{
    m_worker.start();
    m_window = std::make_unique<PanelWindow>();
    m_ofd = m_window->open(QStringLiteral("marks.ofd"), QStringLiteral("ofd/Page5.ofd"));
    m_pdf = m_window->open(QStringLiteral("outline.pdf"), QStringLiteral("pdf/pdflatex-outline.pdf"));
    QVERIFY(m_pdf && m_ofd);
    // The expected ranges rest on this count: "1-4" is the whole document, and the list rows used
    // go up to index 3.
    QCOMPARE(m_pdf->pageCount(), 4);
    // The OFD document's outline starts empty: one item on its first page.
    showInView(m_ofd);
    auto* outline = qobject_cast<OutlineTreeWidget*>(m_window->bar(m_ofd)->outlinePanel());
    // An invalid parent index makes it a top-level item. The OFD outline rows later click the item
    // at row 0, so it has to exist before they run.
    outline->addItem(QModelIndex());
    QCOMPARE(outline->model()->rowCount(), 1);
}

void PrintOpenersTest::cleanupTestCase()
{
    // Closing asks nothing: the outline item is not kept.
    m_ofd->undoStack()->clear();
    // The window and its documents close while the worker still runs; stopping the worker first
    // would leave them without it.
    m_window.reset();
    m_worker.stop();
}

void PrintOpenersTest::showInView(DocumentDetail* document)
{
    // Made active first, so the change to the view role applies to this document. Returning to
    // that role also undoes a page role left by an earlier row.
    m_window->window->setActiveDocument(document);
    emit m_window->window->menuBarChanged(ViewRole);
}

QTreeView* PrintOpenersTest::treeOf(DocumentDetail* document, bool outline)
{
    m_window->showRole(document, outline ? LeftSideBar::OutlineRole : LeftSideBar::BookmarkRole);
    NavigationBar* bar = m_window->bar(document);
    // Both panels derive from the same tree widget base, so one cast serves the outline and the
    // bookmarks.
    return qobject_cast<NavigateBarTreeWidgetBase*>(outline ? bar->outlinePanel() : bar->bookmarksPanel())->treeView();
}

// Each branch reaches printing the way its name says. Menus are built or opened inside the call,
// so they see the print right as openers set it just before. The result tells whether the entry
// was enabled; the dialogs are recorded separately by the catcher.
bool PrintOpenersTest::runOpener(const QString& opener, DocumentDetail* document)
{
    WindowContext* context = m_window->window.get();
    if (opener == QLatin1String("file menu")) {
        LeftMenuBar bar(context, nullptr);
        // The caller owns the menu it gets back, and the pointer frees it at the end of this
        // branch.
        std::unique_ptr<Menu> menu(bar.createFileMenu());
        for (QAction* action : menu->actions()) {
            if (action->objectName() == QLatin1String("printAction")) {
                if (action->isEnabled())
                    action->trigger();
                return action->isEnabled();
            }
        }
        return false;
    }
    if (opener == QLatin1String("Ctrl+P")) {
        for (const MainWindow::ShortcutBinding& binding : MainWindow::shortcutBindings()) {
            // Looks the key up in the window's own table and calls the bound member function, so a
            // binding that is lost or changed shows up as a missing dialog.
            if (binding.keys == QKeySequence(Qt::CTRL | Qt::Key_P))
                (context->*binding.target)();
        }
        // A shortcut has no enabled state to report. Whether it was held back is judged by the
        // dialog that does or does not come.
        return true;
    }
    if (opener == QLatin1String("thumbnails")) {
        m_window->showRole(document, LeftSideBar::ThumbnailRole);
        QListView* list = m_window->bar(document)->thumbnails()->listView();
        list->clearSelection();
        // Rows count from 0 and printed pages from 1, so rows 1 and 3 have to come out as "2,4".
        for (int row : {1, 3})
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        // The signal below carries a null point, so the cursor is placed on one of the selected
        // rows beforehand to say where the click was.
        QCursor::setPos(list->viewport()->mapToGlobal(list->visualRect(list->model()->index(3, 0)).center()));
        const QStringList shown = runPopup([list] { emit list->customContextMenuRequested(QPoint()); },
                                           QStringLiteral("打印页面"));
        return enabledIn(shown, QStringLiteral("打印页面"));
    }
    if (opener == QLatin1String("organiser")) {
        PageDocThumbnailWidget* organiser = m_window->page(document)->pageOrganizer();
        QListView* list = organiser->listView();
        // The list may have no selection model before the organiser was first shown. An old
        // selection is cleared here so that the wait below sees the new one and not a leftover.
        if (list->selectionModel())
            list->clearSelection();
        emit context->menuBarChanged(PageRole);
        // Once shown it selects the current page a moment later: select after that.
        QTest::qWaitFor([&] { return list->selectionModel() && list->selectionModel()->hasSelection(); },
                        testwait::kStateTimeout);
        // Drops the page the organiser selected by itself, so that only rows 0, 2 and 3 remain:
        // pages 1, 3 and 4, written "1,3-4".
        list->clearSelection();
        for (int row : {0, 2, 3})
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        QCursor::setPos(list->viewport()->mapToGlobal(list->visualRect(list->model()->index(2, 0)).center()));
        const QStringList shown = runPopup([list] { emit list->customContextMenuRequested(QPoint()); },
                                           QStringLiteral("打印页面"));
        // Goes back to the view role after the menu has closed, so that later rows do not start in
        // the organiser.
        emit context->menuBarChanged(ViewRole);
        return enabledIn(shown, QStringLiteral("打印页面"));
    }
    if (opener == QLatin1String("outline item") || opener.startsWith(QLatin1String("OFD "))) {
        const bool outline = opener == QLatin1String("OFD outline item");
        QTreeView* tree = treeOf(document, outline);
        // "outline item" is the PDF case and uses the bookmark panel, as outline is true for the
        // OFD outline alone. Its row 7 is expected to lead to page 4; the OFD cases take row 0, on
        // page 1.
        const QModelIndex item = tree->model()->index(opener == QLatin1String("outline item") ? 7 : 0, 0);
        tree->setCurrentIndex(item);
        QCursor::setPos(tree->viewport()->mapToGlobal(tree->visualRect(item).center()));
        const QStringList shown = runPopup([tree] { emit tree->customContextMenuRequested(QPoint()); },
                                           QStringLiteral("打印页面"));
        return enabledIn(shown, QStringLiteral("打印页面"));
    }
    if (opener == QLatin1String("hand menu")) {
        // Built directly and never shown, so its entry is triggered here without runPopup.
        HandModePageMenu menu(document, nullptr);
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator() && entryText(action) == QStringLiteral("打印")) {
                if (action->isEnabled())
                    action->trigger();
                return action->isEnabled();
            }
        }
        return false;
    }
    if (opener == QLatin1String("overlap menu")) {
        DocumentGraphicsView* view = m_window->view(document);
        auto tool = QSharedPointer<OverlapPrintCursorHandler>::create(view);
        document->setCursorHandler(tool);
        PageGraphicsItem* page = m_window->pageItem(document, 0);
        QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
        event.setScenePos(page->mapToScene(page->boundingRect().center()));
        // Worked out from the scene position, which therefore has to be set first. Both then name
        // the same spot, the centre of the first page.
        event.setScreenPos(view->viewport()->mapToGlobal(view->mapFromScene(event.scenePos())));
        const QStringList shown = runPopup([&] { tool->contextMenuEvent(&event); }, QStringLiteral("打印"));
        // Takes the tool off the shared document again, so that later rows do not work with the
        // overlap print tool active.
        document->setCursorHandler(CursorHandler::Ptr());
        return enabledIn(shown, QStringLiteral("打印"));
    }
    // Ends the whole program, so a misspelt opener in the table cannot pass for an entry that was
    // merely not offered.
    qFatal("unknown opener");
    return false;
}

void PrintOpenersTest::openers_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QList<int>>("pages");
    // Opener, a mark that is not empty for the OFD document, and the range text the dialog should
    // show.
    const QList<QStringList> rows = {
        {"file menu", "", "1-4"},       {"Ctrl+P", "", "1-4"},      {"thumbnails", "", "2,4"},
        {"organiser", "", "1,3-4"},     {"outline item", "", "4"},  {"OFD bookmark", "ofd", "1"},
        {"OFD outline item", "ofd", "1"},
        {"hand menu", "", "1-4"},       {"overlap menu", "", "1-4"},
    };
    // The page lists count from 1, like the range text, so "1,3-4" stands for 1, 3 and 4. A range
    // missing from this map would give an empty list and fail the comparison.
    const QMap<QString, QList<int>> pages = {{"1-4", {1, 2, 3, 4}}, {"2,4", {2, 4}}, {"1,3-4", {1, 3, 4}},
                                             {"4", {4}},            {"1", {1}}};
    // Each of the nine openers gives two rows. The forbidden one carries an empty range, which is
    // how openers tells the two apart.
    for (const QStringList& row : rows) {
        QTest::newRow(qPrintable(row.at(0))) << row.at(0) << !row.at(1).isEmpty() << row.at(2)
                                             << pages.value(row.at(2));
        QTest::newRow(qPrintable(row.at(0) + QStringLiteral(", printing forbidden")))
            << row.at(0) << !row.at(1).isEmpty() << QString() << QList<int>();
    }
}

void PrintOpenersTest::openers()
{
    QFETCH(QString, opener);
    QFETCH(bool, ofd);
    QFETCH(QString, range);
    QFETCH(QList<int>, pages);
    DocumentDetail* document = ofd ? m_ofd : m_pdf;
    showInView(document);
    const bool printable = !range.isEmpty();
    document->permission()->setPrintable(printable);
    // Has to exist before the opener runs: the dialog may hold up runOpener until the catcher
    // closes it.
    PrintDialogCatcher catcher;
    const bool offered = runOpener(opener, document);
    // Restored before the first check, because a failing check returns at once and the document is
    // shared with the rows that follow.
    document->permission()->setPrintable(true);
    if (!printable) {
        // The entry is off (the shortcut shows nothing) and no dialog comes.
        if (opener != QLatin1String("Ctrl+P"))
            QVERIFY(!offered);
        // Time for about five looks by the catcher, enough for a dialog that comes late to be
        // recorded before its absence is checked.
        QTest::qWait(100);
        QVERIFY(catcher.ranges.isEmpty());
        return;
    }
    QVERIFY(offered);
    // The dialog may come after the opener has returned, so its record is waited for.
    QTRY_COMPARE(catcher.ranges.size(), 1);
    QCOMPARE(catcher.ranges.first(), range);
    QCOMPARE(catcher.pages.first(), pages);
    QVERIFY(catcher.tips.isEmpty());
}

void PrintOpenersTest::bookmarkMenus_data()
{
    QTest::addColumn<bool>("ofd");
    QTest::addColumn<bool>("outline");
    QTest::addColumn<bool>("onItem");
    QTest::addColumn<QString>("shown");
    // The expected text is the joined menu, so the order, the separators and the " (off)" marks
    // all count. Expanding and collapsing are off even on an item.
    QTest::newRow("PDF bookmarks, on an item")
        << false << false << true
        << "删除书签,重命名书签,添加书签,添加子书签,设置目标,-,展开所有书签 (off),收起所有书签 (off),-,打印页面";
    // Away from the items just 添加书签 (add bookmark) stays enabled, as it needs no item to work on.
    QTest::newRow("PDF bookmarks, below the items")
        << false << false << false
        << "删除书签 (off),重命名书签 (off),添加书签,添加子书签 (off),设置目标 (off),-,展开所有书签 (off),"
           "收起所有书签 (off),-,打印页面 (off)";
    QTest::newRow("OFD outline, on an item")
        << true << true << true
        << "删除大纲,重命名大纲,添加大纲,添加子大纲,设置目标,-,展开所有大纲 (off),收起所有大纲 (off),-,打印页面";
    QTest::newRow("OFD outline, below the items")
        << true << true << false
        << "删除大纲 (off),重命名大纲 (off),添加大纲,添加子大纲 (off),设置目标 (off),-,展开所有大纲 (off),"
           "收起所有大纲 (off),-,打印页面 (off)";
    // This menu is shorter than the PDF one: no child entry, no expanding or collapsing, and
    // adding comes before renaming.
    QTest::newRow("OFD bookmarks, on an item")
        << true << false << true << "删除书签,添加书签,重命名书签,设置目标,-,打印页面";
    QTest::newRow("OFD bookmarks, below the items")
        << true << false << false << "删除书签 (off),添加书签,重命名书签 (off),设置目标 (off),-,打印页面 (off)";
}

void PrintOpenersTest::bookmarkMenus()
{
    QFETCH(bool, ofd);
    QFETCH(bool, outline);
    QFETCH(bool, onItem);
    QFETCH(QString, shown);
    DocumentDetail* document = ofd ? m_ofd : m_pdf;
    showInView(document);
    QTreeView* tree = treeOf(document, outline);
    const QModelIndex first = tree->model()->index(0, 0);
    // An invalid index clears the current item, so the menu cannot take its target from an earlier
    // row.
    tree->setCurrentIndex(onItem ? first : QModelIndex());
    // The second point lies 3 pixels above the bottom edge of the viewport, below the items as
    // long as they do not fill the panel.
    const QPoint at = onItem ? tree->visualRect(first).center() : QPoint(5, tree->viewport()->height() - 3);
    QCursor::setPos(tree->viewport()->mapToGlobal(at));
    // The empty trigger text runs no entry, so the shared documents keep their bookmarks for the
    // next row.
    const QStringList entries = runPopup([tree] { emit tree->customContextMenuRequested(QPoint()); }, QString());
    QCOMPARE(entries.join(QLatin1Char(',')), shown);
}

LEXVANE_PANEL_TEST_MAIN(PrintOpenersTest)
#include "tst_printopeners.moc"
