// Menus that the tools open on a real right click: the hand tool's page menu, and the select
// tool's entry that binds selected text to the semantic tree.
#include "../view/ViewTestSupport.h"
#include "PointerTestSupport.h"

#include "dialogs/OFDCustomTagSetterDialog.h"
#include "document/PdfConversions.h"
#include "history/UndoStack.h"
#include "tools/HandModeCursorHandler.h"
#include "tools/MultiPageTextSelection.h"
#include "tools/SelectModeCursorHandler.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Menu.h"

#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <functional>

using namespace pointertest;
using namespace viewtest;
using namespace nsKestrum;

namespace {

// One line per entry: its text, "(off)" when disabled; "-" for a separator.
QStringList entriesOf(const QMenu* menu)
{
    QStringList lines;
    for (QAction* action : menu->actions()) {
        const QString text = action->isSeparator() ? QStringLiteral("-") : entryText(action);
        // A separator skips the "(off)" suffix whatever its enabled state, so it compares as a
        // plain "-".
        lines << (action->isEnabled() || action->isSeparator() ? text : text + QStringLiteral("(off)"));
    }
    return lines;
}

// A viewport point on the view's current page.
QPoint pointOnPage(QGraphicsView* view, QGraphicsItem* page)
{
    const QRect onView = view->mapFromScene(page->sceneBoundingRect()).boundingRect();
    // At a high zoom the page reaches far beyond the viewport and its own centre may be off
    // screen, so the centre is taken of the part that shows. The page must be at least partly in
    // view, or the point would not lie on it.
    return onView.intersected(view->viewport()->rect()).center();
}

} // namespace

// One worker thread serves the whole run, started before the first test and stopped after the
// last. Each test opens its document under an id of its own.
class TestToolMenus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void handToolRightClickOpensThePageMenu_data();
    void handToolRightClickOpensThePageMenu();
    void handMenuEntriesAct();
    void semanticTreeEntryBindsTheSelectedText();

private:
    opentest::WorkerThread m_worker;
};

void TestToolMenus::handToolRightClickOpensThePageMenu_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("entries");
    // The entries are the expected lines of entriesOf joined by commas, eight per row. The factors
    // 6400 and 10 are the ends of the zoom range, where one of the two zoom entries is disabled.
    QTest::newRow("100%") << 100 << "放大,缩小,-,下个视图,上个视图,-,添加书签,打印";
    QTest::newRow("largest zoom") << 6400 << "放大(off),缩小,-,下个视图,上个视图,-,添加书签,打印";
    QTest::newRow("smallest zoom") << 10 << "放大,缩小(off),-,下个视图,上个视图,-,添加书签,打印";
}

void TestToolMenus::handToolRightClickOpensThePageMenu()
{
    QFETCH(int, percent);
    QFETCH(QString, entries);
    ViewFixture f;
    // The remainder gives every row a separate document id: 100 gives 813, 6400 gives 905 and 10
    // gives 820, all clear of the 830 and 840 used below.
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 810 + percent % 97, 3, percent));
    // The fixture hands the percentage to the view and sets just the page mode on the controller,
    // so the scale is set on the controller here.
    f.controller()->setScale(0, percent);
    f.document->setCursorHandler(CursorHandler::Ptr(new HandModeCursorHandler(f.view.get())));
    // This has to follow the scaling, because the point is computed from the view's current
    // mapping.
    const QPoint onPage = pointOnPage(f.view.get(), f.view->currentPageItem());
    QStringList seen;
    rightClick(f.view.get(), onPage, [&](QMenu* menu) {
        if (menu)
            seen = entriesOf(menu);
    });
    // If no menu opened, the list is still empty and the comparison fails.
    QCOMPARE(seen, entries.split(','));
}

void TestToolMenus::handMenuEntriesAct()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), 830, 3, 100));
    f.document->setCursorHandler(CursorHandler::Ptr(new HandModeCursorHandler(f.view.get())));
    const QPoint onPage = pointOnPage(f.view.get(), f.view->currentPageItem());
    const int page = f.controller()->pageIndex();
    rightClick(f.view.get(), onPage, [](QMenu* menu) {
        // A failed check returns from the lambda only, which is enough to keep the null menu from
        // being used. The test itself then fails on the page index below.
        QVERIFY(menu);
        entryNamed(menu, QStringLiteral("下个视图"))->trigger();
    });
    // The page change may need the event loop to run, so the comparison is retried until it holds
    // or times out.
    QTRY_COMPARE(f.controller()->pageIndex(), page + 1);

    const int scale = f.controller()->scaleFactor();
    rightClick(f.view.get(), onPage, [](QMenu* menu) {
        QVERIFY(menu);
        entryNamed(menu, QStringLiteral("放大"))->trigger();
    });
    // There is no retry here: the factor must already have risen when rightClick returns.
    QVERIFY(f.controller()->scaleFactor() > scale);

    // The spy is created just before its click, so the two earlier menu actions cannot add to the
    // count.
    QSignalSpy bookmark(f.document.get(), &DocumentDetail::addBookmarkRequested);
    rightClick(f.view.get(), onPage, [](QMenu* menu) {
        QVERIFY(menu);
        entryNamed(menu, QStringLiteral("添加书签"))->trigger();
    });
    QCOMPARE(bookmark.count(), 1);
}

// Selects all text through the menu, notes the object ids, binds them to a tag in the dialog, then
// reads the tag tree back from the document and compares.
void TestToolMenus::semanticTreeEntryBindsTheSelectedText()
{
    ViewFixture f;
    QVERIFY(f.open(QStringLiteral("ofd/1.ofd"), 840, 3, 100));
    f.document->setView(f.view.get());
    f.document->setCursorHandler(CursorHandler::Ptr(new SelectModeCursorHandler(f.view.get())));
    auto* tool = qobject_cast<SelectModeCursorHandler*>(f.document->cursorHandler().data());
    QVERIFY(tool);
    PageGraphicsItem* page = f.view->currentPageItem();
    // Page images arrive asynchronously, so the right click waits for this one.
    QVERIFY(QTest::qWaitFor([page] { return page->isImageReady(); }, testwait::kStateTimeout));
    const QPoint onPage = pointOnPage(f.view.get(), page);
    rightClick(f.view.get(), onPage, [](QMenu* menu) {
        QVERIFY(menu);
        // With nothing selected yet, the tool opens a different menu, recognised by its object
        // name.
        QCOMPARE(menu->objectName(), QStringLiteral("nullSelectMenu"));
        entryNamed(menu, QStringLiteral("全选"))->trigger();
    });
    QVERIFY(tool->textSelection() && tool->textSelection()->hasSelectedText());
    const std::map<int, std::set<int>> ids = tool->textSelection()->customTagIds();
    // The map goes from page index to object ids. The count check comes first because at() throws
    // for a missing page.
    QVERIFY(ids.count(0) && ids.at(0).count(64));
    QStringList expected;
    // A std::set iterates in ascending order, so the expected strings are sorted by id; id 64
    // becomes "0:64".
    for (int id : ids.at(0))
        expected << QStringLiteral("0:%1").arg(id);

    // The entry's dialog: pick the invoice code's leaf and update it.
    bool picked = false;
    // The timer is armed before the click because a modal dialog can hold control inside
    // trigger(), and only a callback can then operate it.
    QTimer pick;
    pick.setInterval(20);
    connect(&pick, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<OFDCustomTagSetterDialog*>(QApplication::activeModalWidget());
        // Ticks come every 20 ms, so those before the dialog shows and those after the first pick
        // do nothing.
        if (!dialog || picked || !dialog->isVisible())
            return;
        // Set before the clicks, so that a tick arriving while they are processed cannot start a
        // second round.
        picked = true;
        QTreeView* tree = dialog->treeView();
        QModelIndex code;
        for (int row = 0; row < tree->model()->rowCount(); ++row) {
            if (tree->model()->index(row, 0).data().toString() == QLatin1String("InvoiceCode"))
                code = tree->model()->index(row, 0);
        }
        // visualRect gives viewport coordinates, so the row must be scrolled into view before the
        // click can hit it.
        tree->scrollTo(code);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(code).center());
        QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("applyBtn")), Qt::LeftButton);
    });
    pick.start();
    rightClick(f.view.get(), onPage, [](QMenu* menu) {
        QVERIFY(menu);
        entryNamed(menu, QStringLiteral("关联到语义树"))->trigger();
    });
    QVERIFY(picked);

    PdfAutoPtr<IOFDCustomTagNode> root(f.document->pdfDocument()->GetCustomTags());
    PdfAutoPtr<IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(root.get())->GetChildren());
    QStringList bound;
    for (const auto& child : static_cast<nsPdfProtocol::OFDCustomTagNodes*>(children.get())->items()) {
        // The name is checked before the cast below, which treats the node as a leaf without a
        // runtime check.
        if (toQString(PdfAutoPtr<IPDFWideString>(child->GetName())) != QLatin1String("InvoiceCode"))
            continue;
        for (const auto& data : static_cast<nsPdfProtocol::OFDCustomTagLeafRealize*>(child.get())->datas->items())
            bound << QStringLiteral("%1:%2").arg(data->GetPageId()).arg(data->GetObjectId());
    }
    // The comparison covers order and duplicates too: each selected object must be bound once, in
    // ascending id order.
    QCOMPARE(bound, expected);
    // Tag edits are not undoable: the document is marked modified without an undo step.
    QCOMPARE(f.document->undoStack()->count(), 0);
    QVERIFY(f.document->isModified());
}

LEXVANE_VIEW_TEST_MAIN(TestToolMenus)
#include "tst_xvfb_toolmenus.moc"
