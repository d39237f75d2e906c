// The OFD bookmark panel, the PDF bookmark panel and the OFD outline panel over real documents:
// listing, following, adding, renaming, re-targeting, deleting and moving with undo, page
// edits, refusals while saving, drag data, and edits that survive a save and reopen.
#include "PanelTestSupport.h"

#include "document/PdfConversions.h"
#include "document/PdfValueObjects.h"
#include "history/PageCommands.h"
#include "history/UndoStack.h"
#include "panels/BookmarkNavigation.h"
#include "panels/BookmarkValues.h"
#include "panels/OFDBookmarkModel.h"
#include "panels/OFDBookmarkWidget.h"
#include "panels/OFDOutlineModel.h"
#include "panels/OFDOutlineWidget.h"
#include "panels/PDFBookmarkWidget.h"
#include "view/DisplayController.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeView>
#include <QtTest>

using namespace paneltest;
using nsKestrum::IPDFDestination;
using nsKestrum::PdfAutoPtr;

namespace {

// Destination pages count from one while the view counts from zero, so destinationTo(4) names the
// page the view calls 3. The returned pointer owns the new destination, and setDestination takes
// it over by value or move.
PdfAutoPtr<IPDFDestination> destinationTo(int64_t page)
{
    auto* d = new nsPdfProtocol::CPdfDestination();
    d->setFitType(1);
    d->setPageIndex(page);
    d->setZoom(1.0f);
    return PdfAutoPtr<IPDFDestination>(d);
}

// Yields 0 for a bookmark without a destination, which cannot be mistaken for a real page, as
// those start at 1, nor for -1, the mark of a target whose page was deleted. The row must exist,
// because the node is used unchecked.
int64_t pageOf(OFDBookmarkModel* model, int row)
{
    OFDBookmarkNode* node = model->nodeFromIndex(model->index(row, 0));
    return node->bookmark()->destination ? node->bookmark()->destination->GetPageIndex() : 0;
}

// The outline as "title" lines, children indented by two spaces per level.
QStringList titles(QAbstractItemModel* model, const QModelIndex& parent = QModelIndex(), int depth = 0)
{
    QStringList lines;
    // An entry is followed at once by its whole subtree, so the list shows order and nesting
    // together: b with the child a reads "b", "  a". An entry put under the wrong parent therefore
    // fails a comparison even when its title is right.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        lines << QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
        lines += titles(model, index, depth + 1);
    }
    return lines;
}

// Walks the engine's own tree and writes it in the same form as titles(), so that the two lists
// can be compared directly and a model that drifted from the engine shows up. A null parent stands
// for the top level.
QStringList engineTitles(nsKestrum::IPDFBookmarkTree* tree, nsKestrum::IPDFBookmark* parent = nullptr, int depth = 0)
{
    QStringList lines;
    // The argument of reset() is evaluated before the old item is released, so the current item is
    // still alive while its next sibling is looked up. The loop ends when the engine returns null.
    for (PdfAutoPtr<nsKestrum::IPDFBookmark> item(tree->GetFirstChild(parent)); item;
         item.reset(tree->GetNextSibling(item.get()))) {
        lines << QString(depth * 2, QLatin1Char(' ')) + ::toQString(PdfAutoPtr<nsKestrum::IPDFWideString>(item->GetTitle()));
        lines += engineTitles(tree, item.get(), depth + 1);
    }
    return lines;
}

} // namespace

// One worker thread serves the whole run, while the window and its documents are made anew for
// each test function and each data row. Tests can therefore change a document freely without
// touching the next one.
class BookmarkPanelsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    // QtTest calls this after each test function and data row, also after a failed check. The
    // order matters: the undo stacks are cleared while the documents still exist, then the list of
    // plain pointers is emptied, and the window goes last.
    void cleanup()
    {
        // Closing asks nothing: the edits of a test are not kept.
        for (DocumentDetail* document : qAsConst(m_opened))
            document->undoStack()->clear();
        m_opened.clear();
        m_window.reset();
    }

    void ofdBookmarksListedAndAdded();
    void ofdRenamesAndNamedAdds();
    void ofdPagesFollowDeletionsInsertionsAndMoves();
    void ofdClickWithoutTarget();
    void ofdEditsSurviveSaveAndReopen();
    void pdfOutlineListedAndFollowed();
    void pdfAddRequestsAndUndoSteps();
    void deleteThenUndoKeepsChildrenAfterSave();
    void ofdOutlineTextsAndDefaults();
    void editsRefusedWhileSaving();
    void printWithoutPageShowsTheTip();
    void dragDataIsCheckedOnDrop();
    void outlineDropsMoveAndUndo_data();
    void outlineDropsMoveAndUndo();
    void reopenKeepsCommandsSafe();

private:
    DocumentDetail* open(const QString& name, const QString& fixture, const QByteArray& bytes = QByteArray());
    // The cast gives null when the panel is of another class, which is the case for a PDF, whose
    // bookmarks panel is an outline tree.
    OFDBookmarkWidget* ofdBookmarks(DocumentDetail* document) const
    {
        return qobject_cast<OFDBookmarkWidget*>(m_window->bar(document)->bookmarksPanel());
    }
    // An OFD document has its outline in a panel beside the bookmarks, whereas for a PDF the
    // bookmarks panel is itself the outline tree. Tests can thus use one accessor for both kinds.
    OutlineTreeWidget* outline(DocumentDetail* document) const
    {
        QWidget* panel = document->documentType() == DocumentDetail::OfdDocument ? m_window->bar(document)->outlinePanel()
                                                                                 : m_window->bar(document)->bookmarksPanel();
        return qobject_cast<OutlineTreeWidget*>(panel);
    }
    int undoCount(DocumentDetail* document) const { return document->undoStack()->count(); }
    // Saves in place and opens the saved bytes as another document.
    DocumentDetail* saveAndReopen(DocumentDetail* document, const QString& name);

    windowtest::WorkerThread m_worker;
    std::unique_ptr<PanelWindow> m_window;
    // Plain pointers to the documents that opened successfully, kept so that cleanup() can clear
    // their undo stacks. The list does not own them.
    QList<DocumentDetail*> m_opened;
};

// The window is created by the first open of a test and reused by later ones, so a reopened
// document stands beside the original. A failed open returns null and is not recorded, which
// spares cleanup() a null check; callers have to check it themselves.
DocumentDetail* BookmarkPanelsTest::open(const QString& name, const QString& fixture, const QByteArray& bytes)
{
    if (!m_window)
        m_window = std::make_unique<PanelWindow>();
    DocumentDetail* document = m_window->open(name, fixture, bytes);
    if (document)
        m_opened << document;
    return document;
}

DocumentDetail* BookmarkPanelsTest::saveAndReopen(DocumentDetail* document, const QString& name)
{
    document->save(false);
    QFile file(document->filePath());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // The empty fixture name goes with the bytes just read from disk, so the new document is built
    // from what the save wrote and shares no model or undo stack with the first. Null is returned
    // if the file cannot be read.
    return open(name, QString(), file.readAll());
}

void BookmarkPanelsTest::ofdBookmarksListedAndAdded()
{
    DocumentDetail* document = open(QStringLiteral("marks.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OFDBookmarkWidget* panel = ofdBookmarks(document);
    QVERIFY(panel);
    QCOMPARE(panel->objectName(), QStringLiteral("ofdBookmarkWidget"));
    OFDBookmarkModel* model = panel->model();
    QCOMPARE(titles(model), QStringList({"新建书签"}));
    QCOMPARE(pageOf(model, 0), int64_t(1));

    // The add button appends "新建书签" aimed at the current view.
    m_window->view(document)->setCurrentPage(2);
    // The add button aims at the page the view is on, so the click has to wait until the view has
    // arrived. View page 2 then becomes destination page 3.
    QTRY_COMPARE(m_window->view(document)->currentPageIndex(), 2);
    const int before = undoCount(document);
    panel->findChild<QPushButton*>(QStringLiteral("addBookmarkBtn"))->click();
    QCOMPARE(titles(model), QStringList({"新建书签", "新建书签"}));
    QCOMPARE(pageOf(model, 1), int64_t(3));
    QCOMPARE(undoCount(document), before + 1);
    QCOMPARE(panel->treeView()->currentIndex(), model->index(1, 0));
    // The rows are the model's own nodes and the list belongs to the engine, so the counts are
    // compared to show that an add, and below its undo, reaches both.
    QCOMPARE(model->bookmarkList()->GetCount(), model->rowCount());
    document->undo();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->bookmarkList()->GetCount(), 1);
    document->redo();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(pageOf(model, 1), int64_t(3));
}

void BookmarkPanelsTest::ofdRenamesAndNamedAdds()
{
    DocumentDetail* document = open(QStringLiteral("names.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OFDBookmarkWidget* panel = ofdBookmarks(document);
    OFDBookmarkModel* model = panel->model();
    const QModelIndex first = model->index(0, 0);

    // Renaming to the same or an empty text pushes nothing.
    const int before = undoCount(document);
    // A refused edit returns false and leaves the undo stack alone. The three cases are an
    // unchanged title, an empty title and a role other than EditRole.
    QVERIFY(!model->setData(first, QStringLiteral("新建书签"), Qt::EditRole));
    QVERIFY(!model->setData(first, QString(), Qt::EditRole));
    QVERIFY(!model->setData(first, QStringLiteral("x"), Qt::DisplayRole));
    QCOMPARE(undoCount(document), before);
    // The model gives no value for EditRole although it accepts one there; titles are read through
    // the display role.
    QVERIFY(!model->data(first, Qt::EditRole).isValid());

    QVERIFY(model->setData(first, QStringLiteral("序言"), Qt::EditRole));
    QCOMPARE(undoCount(document), before + 1);
    QCOMPARE(::toQString(model->nodeFromIndex(first)->bookmark()->name), QStringLiteral("序言"));
    document->undo();
    QCOMPARE(first.data().toString(), QStringLiteral("新建书签"));
    document->redo();

    // A named add takes the first 25 characters, stands after the current bookmark and makes
    // two undo entries.
    panel->treeView()->setCurrentIndex(first);
    // A non-Latin character is used so that the limit is checked in characters and not in encoded
    // bytes: of 40 characters, 25 remain.
    const QString forty = QString(40, QChar(0x6587));
    panel->addNamedBookmark(forty);
    QCOMPARE(titles(model), QStringList({"序言", forty.left(25)}));
    // The earlier rename accounts for one step and the named add for two, hence before + 3. The
    // add is pushed as a bookmark with the default title followed by a rename, so the first undo
    // below brings the default title back and the second removes the row.
    QCOMPARE(undoCount(document), before + 3);
    document->undo();
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("新建书签"));
    document->undo();
    QCOMPARE(model->rowCount(), 1);
}

void BookmarkPanelsTest::ofdPagesFollowDeletionsInsertionsAndMoves()
{
    DocumentDetail* document = open(QStringLiteral("pages.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OFDBookmarkWidget* panel = ofdBookmarks(document);
    OFDBookmarkModel* model = panel->model();
    panel->addBookmark();
    panel->addBookmark();
    // With the two added bookmarks there are three rows, aimed at pages 5, 2 and 4. The moved page
    // itself, a page near the front and a page in between each show a different side of the
    // renumbering.
    model->setDestination(model->index(0, 0), destinationTo(5));
    model->setDestination(model->index(1, 0), destinationTo(2));
    model->setDestination(model->index(2, 0), destinationTo(4));
    DisplayController* controller = document->displayController();

    // A real move of the last page to the front: the bookmarks keep their pages; undo too.
    QSignalSpy moved(controller, &DisplayController::exchangePagesFinished);
    // The command counts pages from zero, so {4} is destination page 5. It becomes page 1 and the
    // pages before it shift up by one: 5 turns into 1, 2 into 3 and 4 into 5.
    QVERIFY(document->pushCommand(new ExchangePagesCommand(document, {4}, 0, 0)));
    // The exchange finishes later than the push, so the bookmarks may be read only once the signal
    // has come. Undo runs the same way and raises the count to 2.
    QTRY_COMPARE(moved.count(), 1);
    QCOMPARE(pageOf(model, 0), int64_t(1));
    QCOMPARE(pageOf(model, 1), int64_t(3));
    QCOMPARE(pageOf(model, 2), int64_t(5));
    document->undo();
    QTRY_COMPARE(moved.count(), 2);
    QCOMPARE(pageOf(model, 0), int64_t(5));
    QCOMPARE(pageOf(model, 1), int64_t(2));
    QCOMPARE(pageOf(model, 2), int64_t(4));

    // Deleting pages 0 and 1 moves 5 to 3 and marks 2 as gone; inserting two pages at 2 moves
    // 3 to 5 and leaves a gone one gone.
    emit controller->deletePagesFinished({1, 0});
    QCOMPARE(pageOf(model, 0), int64_t(3));
    QCOMPARE(pageOf(model, 1), int64_t(-1));
    QCOMPARE(pageOf(model, 2), int64_t(2));
    // The new pages take the zero-based places 2 and 3, which are destination pages 3 and 4. A
    // target on page 3 moves on to 5, while a target on page 2 lies before the insertion and
    // stays.
    emit controller->insertPageFinished({2, 3});
    QCOMPARE(pageOf(model, 0), int64_t(5));
    QCOMPARE(pageOf(model, 1), int64_t(-1));
    QCOMPARE(pageOf(model, 2), int64_t(2));
    // The engine has the same list.
    PdfAutoPtr<nsKestrum::IOFDBookmarkList> engine(document->pdfDocument()->GetOFDBookmarks());
    // The bookmark whose page is gone still counts: losing the page changes its target but does
    // not remove the entry.
    QCOMPARE(engine->GetCount(), 3);
}

void BookmarkPanelsTest::ofdClickWithoutTarget()
{
    DocumentDetail* document = open(QStringLiteral("click.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OFDBookmarkWidget* panel = ofdBookmarks(document);
    OFDBookmarkModel* model = panel->model();
    // An empty pointer clears the target and is an undo step like any other change of target,
    // which the undo further down relies on.
    model->setDestination(model->index(0, 0), PdfAutoPtr<IPDFDestination>());
    QVERIFY(!model->nodeFromIndex(model->index(0, 0))->bookmark()->destination);
    // The answerer has to exist before the click, so that the message box raised during navigate()
    // is recorded and answered.
    BoxAnswerer answerer;
    panel->navigate(model->index(0, 0));
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().contains(QStringLiteral("该OFD书签目标为空！")));
    // Undo gives the target back; a click then goes to its page.
    document->undo();
    // The bookmark leads to the first page, where the view may already be. Going to page 3 and
    // waiting for it first makes the return to 0 proof that the click moved the view.
    m_window->view(document)->setCurrentPage(3);
    QTRY_COMPARE(document->displayController()->pageIndex(), 3);
    panel->navigate(model->index(0, 0));
    QTRY_COMPARE(document->displayController()->pageIndex(), 0);
}

void BookmarkPanelsTest::ofdEditsSurviveSaveAndReopen()
{
    DocumentDetail* document = open(QStringLiteral("keep.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OFDBookmarkWidget* panel = ofdBookmarks(document);
    OFDBookmarkModel* model = panel->model();
    panel->addBookmark();
    // The steps on the new row, its rename and its new target, come before the rename of the first
    // row. The undo that follows takes back just that last rename, so the file should hold the
    // default title first and the renamed bookmark, aimed at page 4, second.
    QVERIFY(model->setData(model->index(1, 0), QStringLiteral("第二"), Qt::EditRole));
    model->setDestination(model->index(1, 0), destinationTo(4));
    QVERIFY(model->setData(model->index(0, 0), QStringLiteral("第一"), Qt::EditRole));
    document->undo(); // the rename of the first goes back, and the engine hears of it
    OutlineTreeWidget* outlinePanel = outline(document);
    // An invalid index means no neighbour, so the item lands on the top level. It is saved
    // together with the bookmarks to show that both structures survive in one file.
    outlinePanel->addItem(QModelIndex());
    QVERIFY(outlinePanel->model()->setData(outlinePanel->model()->index(0, 0), QStringLiteral("大纲一"), Qt::EditRole));

    DocumentDetail* again = saveAndReopen(document, QStringLiteral("keep-again.ofd"));
    QVERIFY(again);
    OFDBookmarkModel* reread = ofdBookmarks(again)->model();
    QCOMPARE(titles(reread), QStringList({"新建书签", "第二"}));
    QCOMPARE(pageOf(reread, 1), int64_t(4));
    QCOMPARE(titles(outline(again)->model()), QStringList({"大纲一"}));
}

void BookmarkPanelsTest::pdfOutlineListedAndFollowed()
{
    DocumentDetail* document = open(QStringLiteral("outline.pdf"), QStringLiteral("pdf/pdflatex-outline.pdf"));
    QVERIFY(document);
    OutlineTreeWidget* panel = outline(document);
    QVERIFY(qobject_cast<PDFBookmarkWidget*>(panel));
    QCOMPARE(panel->objectName(), QStringLiteral("pdfBookmarkWidget"));
    QCOMPARE(titles(panel->model()), QStringList({"Foo", "Bar", "Baz", "Foo", "Bar", "Baz", "Foo", "Bar", "Baz"}));
    QVERIFY(!panel->model()->hasChildren(panel->model()->index(0, 0)));
    // Titles repeat in this outline, so entries are picked by row. Following one moves the view
    // with a delay and needs the waiting comparison, whereas effectiveDestination() answers at
    // once.
    panel->navigateToItem(panel->model()->index(7, 0));
    QTRY_COMPARE(document->displayController()->pageIndex(), 3);
    QCOMPARE(panel->effectiveDestination(panel->model()->index(4, 0))->GetPageIndex(), int64_t(3));
}

void BookmarkPanelsTest::pdfAddRequestsAndUndoSteps()
{
    DocumentDetail* document = open(QStringLiteral("adds.pdf"), QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    OutlineTreeWidget* panel = outline(document);
    OFDOutlineModel* model = panel->model();
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(!model->hasChildren());

    // Ctrl+B with nothing selected and no current item: "新建书签" at the end, two undo steps.
    const int before = undoCount(document);
    emit document->addBookmarkRequested();
    QCOMPARE(titles(model), QStringList({"新建书签"}));
    QCOMPARE(undoCount(document), before + 2);
    QCOMPARE(panel->treeView()->currentIndex(), model->index(0, 0));

    // A titled add after the current item: target, title and item are three undo steps.
    const QString forty = QString(40, QLatin1Char('w'));
    // The item added above is now current, so the new one goes in behind it.
    panel->addItemWithTitle(forty);
    QCOMPARE(titles(model), QStringList({"新建书签", forty.left(25)}));
    QCOMPARE(undoCount(document), before + 5);
    // The tree object is fetched once and walked again after each undo and redo, so it has to show
    // later changes without being fetched anew.
    PdfAutoPtr<nsKestrum::IPDFBookmarkTree> tree(document->pdfDocument()->GetBookmarkTree());
    QCOMPARE(engineTitles(tree.get()), QStringList({"新建书签", forty.left(25)}));
    QVERIFY(panel->effectiveDestination(model->index(1, 0)));
    // Undo runs against the order of pushing, which was item, title, target. The first undo leaves
    // both titles as they are, the second restores the default title and the third removes the
    // item.
    document->undo();
    QCOMPARE(model->index(1, 0).data().toString(), forty.left(25));
    document->undo();
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("新建书签"));
    document->undo();
    QCOMPARE(titles(model), QStringList({"新建书签"}));
    QCOMPARE(engineTitles(tree.get()), QStringList({"新建书签"}));
    // Redo brings back the same item with its title.
    document->redo();
    // Two of the three steps are redone, the item and its title. The target stays undone, which a
    // comparison of titles does not show.
    document->redo();
    QCOMPARE(titles(model), QStringList({"新建书签", forty.left(25)}));
    QCOMPARE(engineTitles(tree.get()), QStringList({"新建书签", forty.left(25)}));

    // F2 opens the title editor of the current item.
    panel->treeView()->setCurrentIndex(model->index(0, 0));
    emit document->renameSelectedBookmark();
    // The editor is a child widget that the tree creates on request, so the test looks for a line
    // edit below the tree and gives it time to appear.
    QTRY_VERIFY(panel->treeView()->findChild<QLineEdit*>());
}

void BookmarkPanelsTest::deleteThenUndoKeepsChildrenAfterSave()
{
    DocumentDetail* document = open(QStringLiteral("tree.pdf"), QStringLiteral("pdf/pdflatex-outline.pdf"));
    QVERIFY(document);
    OutlineTreeWidget* panel = outline(document);
    OFDOutlineModel* model = panel->model();
    // This index is used while the top-level rows stay put, since the additions happen below it.
    // The deletion further down asks for a fresh one.
    const QModelIndex second = model->index(1, 0);
    panel->addSubItem(second);
    panel->addSubItem(second);
    QVERIFY(model->setData(model->index(1, 0, second), QStringLiteral("child 2"), Qt::EditRole));
    // A grandchild is added so that the restore has to rebuild two levels below the deleted entry.
    // Restoring direct children alone would not match the expected list.
    panel->addSubItem(model->index(1, 0, second));
    const QStringList expected = titles(model);
    QCOMPARE(expected.mid(1, 5), QStringList({"Bar", "  新建书签", "  child 2", "    新建书签", "Baz"}));

    // The whole subtree goes with the entry in a single undo step: nine top-level rows become
    // eight, and one undo brings back the entry, its children and the grandchild.
    panel->deleteItem(model->index(1, 0));
    QCOMPARE(model->rowCount(), 8);
    document->undo();
    QCOMPARE(titles(model), expected);
    PdfAutoPtr<nsKestrum::IPDFBookmarkTree> tree(document->pdfDocument()->GetBookmarkTree());
    // The model could look right while the engine had lost the children, so the engine is compared
    // before saving and the reread file after it.
    QCOMPARE(engineTitles(tree.get()), expected);

    DocumentDetail* again = saveAndReopen(document, QStringLiteral("tree-again.pdf"));
    QVERIFY(again);
    QCOMPARE(titles(outline(again)->model()), expected);
}

void BookmarkPanelsTest::ofdOutlineTextsAndDefaults()
{
    DocumentDetail* document = open(QStringLiteral("texts.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OutlineTreeWidget* panel = outline(document);
    QVERIFY(qobject_cast<OFDOutlineWidget*>(panel));
    QCOMPARE(panel->title(), QStringLiteral("大纲"));
    QVERIFY(panel->findChild<QPushButton*>(QStringLiteral("addOutlineBtn")));
    const OutlinePanelTexts texts = OFDOutlineWidget::texts();
    QCOMPARE(QStringList({texts.deleteText, texts.renameText, texts.addText, texts.addChildText, texts.expandAllText,
                          texts.collapseAllText}),
             QStringList({"删除大纲", "重命名大纲", "添加大纲", "添加子大纲", "展开所有大纲", "收起所有大纲"}));
    QCOMPARE(texts.setTargetQuestion, QStringLiteral("设置当前页为大纲？"));
    QCOMPARE(PDFBookmarkWidget::texts().setTargetQuestion, QStringLiteral("设置当前页为书签?"));
    QVERIFY(panel->treeView()->dragEnabled());

    // Ctrl+B adds an outline item, not an OFD bookmark.
    const int marks = ofdBookmarks(document)->model()->rowCount();
    emit document->addBookmarkRequested();
    QCOMPARE(titles(panel->model()), QStringList({"新建大纲"}));
    QCOMPARE(ofdBookmarks(document)->model()->rowCount(), marks);
    // A click on an item without a target shows nothing in the OFD outline.
    panel->model()->setDestination(panel->model()->index(0, 0), PdfAutoPtr<IPDFDestination>());
    BoxAnswerer answerer;
    panel->navigateToItem(panel->model()->index(0, 0));
    // Absence cannot be waited for with a retrying check, so a short pause lets a delayed box
    // appear before the test claims there is none.
    QTest::qWait(50);
    QVERIFY(answerer.boxes().isEmpty());
}

void BookmarkPanelsTest::editsRefusedWhileSaving()
{
    DocumentDetail* document = open(QStringLiteral("saving.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OFDBookmarkModel* marks = ofdBookmarks(document)->model();
    OFDOutlineModel* items = outline(document)->model();
    // The outline starts out empty, so an item is inserted before the flag is set. Without it the
    // refused rename and removal would have no row to work on.
    QVERIFY(items->insertRows(0, 1));
    const int before = undoCount(document);
    document->setStateFlag(DocumentDetail::Saving, true);
    QVERIFY(!marks->insertRows(1, 1));
    QVERIFY(!marks->setData(marks->index(0, 0), QStringLiteral("x"), Qt::EditRole));
    QVERIFY(!marks->removeRows(0, 1));
    QVERIFY(!items->insertRows(0, 1));
    QVERIFY(!items->setData(items->index(0, 0), QStringLiteral("x"), Qt::EditRole));
    QVERIFY(!items->removeRows(0, 1));
    // The outcome of this call is not looked at; its refusal shows in the undo count compared once
    // the flag is off.
    items->setDestination(items->index(0, 0), destinationTo(3));
    document->setStateFlag(DocumentDetail::Saving, false);
    QCOMPARE(undoCount(document), before);
    QCOMPARE(titles(marks), QStringList({"新建书签"}));
    QCOMPARE(marks->bookmarkList()->GetCount(), 1);
    QCOMPARE(titles(items), QStringList({"新建大纲"}));
    // A later removal takes the right element.
    QVERIFY(marks->removeRows(0, 1));
    // The refused calls must not have changed the engine's list halfway. If a refused insert had
    // left an extra element there, this removal would end with one left and not zero.
    QCOMPARE(marks->bookmarkList()->GetCount(), 0);
}

void BookmarkPanelsTest::printWithoutPageShowsTheTip()
{
    DocumentDetail* document = open(QStringLiteral("print.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OFDBookmarkWidget* panel = ofdBookmarks(document);
    OFDBookmarkModel* model = panel->model();
    // Pages for printing are counted from one, so a bookmark on the first page gives 1.
    QCOMPARE(panel->printBookmarkPage(model->index(0, 0)), QList<int>({1}));
    // Sending the signal alone is enough to mark the bookmark's page as gone. The destination
    // object stays, but its page becomes -1, and both printing and navigation have to treat that
    // as no target.
    emit document->displayController()->deletePagesFinished({0});
    BoxAnswerer answerer;
    QVERIFY(panel->printBookmarkPage(model->index(0, 0)).isEmpty());
    QCOMPARE(answerer.boxes().size(), 1);
    QVERIFY(answerer.boxes().first().contains(QStringLiteral("当前书签节点目标为空!")));
    // A target marked as gone does not move the view either.
    QVERIFY(!showDestination(document, model->nodeFromIndex(model->index(0, 0))->bookmark()->destination.get()));
}

void BookmarkPanelsTest::dragDataIsCheckedOnDrop()
{
    DocumentDetail* document = open(QStringLiteral("drag.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OutlineTreeWidget* panel = outline(document);
    OFDOutlineModel* model = panel->model();
    // An added item is placed behind the one passed in, so the three calls build rows 0, 1 and 2
    // in order.
    panel->addItem(QModelIndex());
    panel->addItem(model->index(0, 0));
    panel->addItem(model->index(1, 0));
    for (int row = 0; row < 3; ++row)
        QVERIFY(model->setData(model->index(row, 0), QStringLiteral("item %1").arg(row), Qt::EditRole));

    // The first of three dropped between the second and the third.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(0, 0)}));
    // The drop row counts places before the move. Row 2 is the gap ahead of the third entry, and
    // once the first entry has left its old place it ends up in row 1.
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, 2, 0, QModelIndex()));
    QCOMPARE(titles(model), QStringList({"item 1", "item 0", "item 2"}));
    // The view's own removal of the dragged row after the move does nothing.
    QVERIFY(!model->removeRows(1, 1));
    QCOMPARE(model->rowCount(), 3);
    // Dropped on an item it becomes that item's last child, in the engine too.
    data.reset(model->mimeData({model->index(2, 0)}));
    // Row -1 with a valid parent means the drop hit the entry itself and not a gap between
    // entries.
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, model->index(0, 0)));
    QCOMPARE(titles(model), QStringList({"item 1", "  item 2", "item 0"}));
    PdfAutoPtr<nsKestrum::IPDFBookmarkTree> tree(document->pdfDocument()->GetBookmarkTree());
    QCOMPARE(engineTitles(tree.get()), titles(model));
    // Never into itself or below itself.
    data.reset(model->mimeData({model->index(0, 0)}));
    // The target is the only child of the dragged entry. Accepting the drop would hang the entry
    // below its own descendant and cut both off from the tree.
    QVERIFY(!model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, model->index(0, 0, model->index(0, 0))));

    // Data of another model, a forged key or no key at all are refused.
    OFDOutlineModel other(document, PdfAutoPtr<nsKestrum::IPDFBookmarkTree>(), nullptr);
    data.reset(model->mimeData({model->index(0, 0)}));
    QVERIFY(!other.dropMimeData(data.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    QMimeData forged;
    QByteArray bytes;
    // The bytes follow the layout of two 64-bit numbers under the right format name, so they pass
    // as drag data in form and are turned down for their content. The temporary stream has
    // finished writing before the bytes are used.
    QDataStream(&bytes, QIODevice::WriteOnly) << quint64(0x1234) << quint64(1);
    forged.setData(QStringLiteral("TreeView/Item"), bytes);
    QVERIFY(!model->dropMimeData(&forged, Qt::MoveAction, 0, 0, QModelIndex()));
    QMimeData plain;
    plain.setText(QStringLiteral("item"));
    QVERIFY(!model->dropMimeData(&plain, Qt::MoveAction, 0, 0, QModelIndex()));
    QCOMPARE(titles(model), QStringList({"item 1", "  item 2", "item 0"}));
    // A drop that does not come from the panel's own tree is not taken, even with good data.
    data.reset(model->mimeData({model->index(2, 0)}));
    QWidget* viewport = panel->treeView()->viewport();
    const QPoint onFirst = panel->treeView()->visualRect(model->index(0, 0)).center();
    // A drop event built by hand outside a running drag has no source widget, which is how the
    // panel tells it apart from a drag begun in its own tree. sendEvent() delivers it at once, so
    // the result can be checked directly.
    QDropEvent drop(onFirst, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(titles(model), QStringList({"item 1", "  item 2", "item 0"}));
    // The OFD bookmark model's drag data carries no address either.
    OFDBookmarkModel* marks = ofdBookmarks(document)->model();
    std::unique_ptr<QMimeData> none(marks->mimeData({}));
    // With nothing dragged the data is the plain word null, and the model refuses a drop of it.
    QCOMPARE(none->data(QStringLiteral("OFDBookmarkTree/NodeData")), QByteArray("null"));
    QVERIFY(!marks->dropMimeData(none.get(), Qt::MoveAction, 0, 0, QModelIndex()));
}

void BookmarkPanelsTest::outlineDropsMoveAndUndo_data()
{
    // All rows start from the top-level entries a, b and c, with d as the child of c. Entry
    // numbers in the columns refer to that tree before the move.
    QTest::addColumn<QString>("dragged"); // "row" or "row/child row"
    QTest::addColumn<int>("row");         // the drop's row, -1 onto the parent
    QTest::addColumn<QString>("parent");  // empty for the top level
    QTest::addColumn<QStringList>("after");

    // When an entry moves down within its parent, the gap is counted with the entry still in
    // place: a dropped at 2 ends up in row 1, behind b.
    QTest::newRow("between, downwards") << "0" << 2 << QString() << QStringList({"b", "a", "c", "  d"});
    QTest::newRow("between, upwards") << "2" << 0 << QString() << QStringList({"c", "  d", "a", "b"});
    // Row -1 without a parent is the empty space under the tree, which means the end of the top
    // level and not a child of the last entry.
    QTest::newRow("below the last") << "0" << -1 << QString() << QStringList({"b", "c", "  d", "a"});
    QTest::newRow("onto an entry") << "0" << -1 << "1" << QStringList({"b", "  a", "c", "  d"});
    QTest::newRow("onto an entry with children") << "1" << -1 << "2" << QStringList({"a", "c", "  d", "  b"});
    // The child comes from another parent, so its leaving shifts no top-level row and it lands
    // exactly in row 1.
    QTest::newRow("child out between entries") << "2/0" << 1 << QString() << QStringList({"a", "d", "b", "c"});
    QTest::newRow("child onto another entry") << "2/0" << -1 << "0" << QStringList({"a", "  d", "b", "c"});
}

// Drops between entries move the entry there, drops onto an entry make it the last child; each
// is one undo step that puts the entry back, in the engine too.
void BookmarkPanelsTest::outlineDropsMoveAndUndo()
{
    QFETCH(QString, dragged);
    QFETCH(int, row);
    QFETCH(QString, parent);
    QFETCH(QStringList, after);

    DocumentDetail* document = open(QStringLiteral("drops.ofd"), QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    OutlineTreeWidget* panel = outline(document);
    OFDOutlineModel* model = panel->model();
    panel->addItem(QModelIndex());
    panel->addItem(model->index(0, 0));
    panel->addItem(model->index(1, 0));
    // The parent is the third entry, so this item becomes its child and is titled d below.
    QVERIFY(model->insertRows(0, 1, model->index(2, 0)));
    for (int i = 0; i < 3; ++i)
        QVERIFY(model->setData(model->index(i, 0), QString(QChar('a' + i)), Qt::EditRole));
    QVERIFY(model->setData(model->index(0, 0, model->index(2, 0)), QStringLiteral("d"), Qt::EditRole));
    const QStringList before{"a", "b", "c", "  d"};
    QCOMPARE(titles(model), before);
    PdfAutoPtr<nsKestrum::IPDFBookmarkTree> tree(document->pdfDocument()->GetBookmarkTree());
    QCOMPARE(engineTitles(tree.get()), before);

    const QStringList path = dragged.split(QLatin1Char('/'));
    QModelIndex source = model->index(path.first().toInt(), 0);
    // A second part in the path picks a child of the entry found first: "2/0" is the first child
    // of c, which is d.
    if (path.size() > 1)
        source = model->index(path.last().toInt(), 0, source);
    const QModelIndex target = parent.isEmpty() ? QModelIndex() : model->index(parent.toInt(), 0);
    // The view takes a drop only where the item it lands in takes drops.
    QVERIFY(model->flags(target) & Qt::ItemIsDropEnabled);
    const int steps = undoCount(document);
    // A persistent index stands in for the view's selection. It stays valid only if the model
    // reports a real move; removing the entry and inserting a new one would invalidate it.
    const QPersistentModelIndex selected(source);
    std::unique_ptr<QMimeData> data(model->mimeData({source}));
    QVERIFY(model->dropMimeData(data.get(), Qt::MoveAction, row, 0, target));
    // The view then removes its selection, which followed the move, by itself; that changes nothing.
    QVERIFY(selected.isValid());
    QVERIFY(!model->removeRows(selected.row(), 1, selected.parent()));
    QCOMPARE(titles(model), after);
    QCOMPARE(engineTitles(tree.get()), after);
    // The drop adds one step, and the refused removal after it adds none, so a single undo
    // restores the old order.
    QCOMPARE(undoCount(document), steps + 1);

    document->undo();
    QCOMPARE(titles(model), before);
    QCOMPARE(engineTitles(tree.get()), before);
    document->undoStack()->redo();
    QCOMPARE(titles(model), after);
    QCOMPARE(engineTitles(tree.get()), after);
}

void BookmarkPanelsTest::reopenKeepsCommandsSafe()
{
    DocumentDetail* document = open(QStringLiteral("reopen.pdf"), QStringLiteral("pdf/pdflatex-outline.pdf"));
    QVERIFY(document);
    OutlineTreeWidget* panel = outline(document);
    // A guarded pointer turns null when the model is destroyed, which makes the later check for
    // its survival possible.
    QPointer<OFDOutlineModel> old = panel->model();
    panel->deleteItem(old->index(0, 0));
    // Row 0 now holds what was the second entry, so the stack carries a deletion followed by a
    // rename, both naming this model.
    QVERIFY(old->setData(old->index(0, 0), QStringLiteral("renamed"), Qt::EditRole));
    // The signal makes the panel switch to a new model while the undo stack keeps its commands,
    // and those still work on the old one.
    emit document->documentReopened();
    QVERIFY(panel->model() != old);
    QVERIFY(old); // still alive for the commands that name it
    document->undo();
    document->undo();
    // The two undos take back the rename and then the deletion, so the old model is at its nine
    // entries again and must still agree with the engine's tree.
    QCOMPARE(titles(old).size(), 9);
    PdfAutoPtr<nsKestrum::IPDFBookmarkTree> tree(document->pdfDocument()->GetBookmarkTree());
    QCOMPARE(engineTitles(tree.get()), titles(old));
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file.
// QtTest finds the test slots through the meta-object code it holds.
LEXVANE_PANEL_TEST_MAIN(BookmarkPanelsTest)
#include "tst_bookmarkpanels.moc"
