// Page operations of the document view: insert, move, rotate, crop and delete pages through
// the view's slots, the undo stack and the worker, checked on the engine and on the scene.
#include "ViewTestSupport.h"
#include "../engine/OfdTestSupport.h"

#include "document/DocumentRenderer.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveHandler.h"
#include "history/AutoSaveStream.h"
#include "history/BackupRegistry.h"
#include "history/PageEdits.h"
#include "history/UndoStack.h"
#include "view/PageGraphicsItem.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QtTest>

using namespace viewtest;

namespace {

// Gives a document as comparable text, one line per page, so that two documents can be checked for
// equality and a failure shows the differing page. A page 100 by 200 points, turned by -90 and
// with an equal crop box at the origin, reads "100x200 r270 crop 0 0 100 200". Without pages the
// list is empty.
QStringList describeGeometry(DocumentDetail* document)
{
    QStringList lines;
    const auto pages = document->pdfPages();
    for (int i = 0; pages && i < pages->GetCount(); ++i) {
        const IPDFDocPagePtr page(pages->GetPage(i));
        // Normalized so that width and height are not negative, whichever corners the box names
        // first.
        const QRectF media = toQRectF(page->GetMediaBox()).normalized();
        const QRectF crop = toQRectF(page->GetCropBox()).normalized();
        lines << QStringLiteral("%1x%2 r%3 crop %4 %5 %6 %7")
                     .arg(qRound(media.width()))
                     .arg(qRound(media.height()))
                     .arg((page->GetRotation() % 360 + 360) % 360) // one turn, however it is written
                     .arg(qRound(crop.x()))
                     .arg(qRound(crop.y()))
                     .arg(qRound(crop.width()))
                     .arg(qRound(crop.height()));
    }
    return lines;
}

// Pages told apart by their widths: page i is 100 + 10 i points wide.
QList<QSizeF> numberedSizes(int count)
{
    QList<QSizeF> sizes;
    // The common height of 200 differs from the width of the pages used here, so a quarter turn
    // shows as swapped sides.
    for (int i = 0; i < count; ++i)
        sizes << QSizeF(100 + 10 * i, 200);
    return sizes;
}

// A document with its scene and view, shown and ready for page edits. Call open() or openFixture()
// first and go on only if it returned true: the other methods use the document without checking
// it. Edits run on the worker, so call settle() or wait for a signal before reading the orders or
// the geometry.
struct PagesFixture {
    std::unique_ptr<DocumentDetail> document;
    std::unique_ptr<DocumentGraphicsScene> scene;
    std::unique_ptr<DocumentGraphicsView> view;

    bool open(int pages, int id)
    {
        document = openDocument(QStringLiteral("pages%1.pdf").arg(id), id, QString(), pdfWithPages(numberedSizes(pages)));
        return show();
    }
    bool openFixture(const QString& fixture, int id)
    {
        document = openDocument(QFileInfo(fixture).fileName(), id, fixture);
        return show();
    }
    bool show()
    {
        if (!document)
            return false;
        // The scene and the view are created from the document and then made known to it. Only
        // when these links stand is the main view set up, shown and given its page mode.
        scene = std::make_unique<DocumentGraphicsScene>(document.get(), nullptr);
        view = std::make_unique<DocumentGraphicsView>(document.get(), nullptr);
        view->setScene(scene.get());
        document->setScene(scene.get());
        document->setView(view.get());
        view->setupMainView();
        view->resize(800, 600);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get(), testwait::kStateTimeout))
            return false;
        view->setPageMode(3, 0, 100, 0);
        // Ready means that the view has a current page item, not merely that the window is
        // exposed.
        return QTest::qWaitFor([this] { return view->currentPageItem() != nullptr; }, testwait::kStateTimeout);
    }
    ~PagesFixture()
    {
        // The document is still null when opening failed. Otherwise it leaves the worker first and
        // then drops its pointers to the scene and the view, which are destroyed next, the view
        // before the scene it shows.
        if (document) {
            DocumentWorker::instance()->removeDocument(document->id());
            document->setScene(nullptr);
            document->setView(nullptr);
        }
        view.reset();
        scene.reset();
    }
    // The pages in engine order, by their original numbers.
    QList<int> engineOrder() const
    {
        // The number is worked out from the media box: a page 120 points wide gives (120 - 100) /
        // 10 = 2. Cropping and rotating leave that box alone, so a page keeps its number through
        // them. Pages from other files follow the same rule, so a width of 300 reads as 20.
        QList<int> order;
        const auto pages = document->pdfPages();
        for (int i = 0; pages && i < pages->GetCount(); ++i) {
            const IPDFDocPagePtr page(pages->GetPage(i));
            order << qRound((page->GetMediaBox().right - page->GetMediaBox().left - 100) / 10);
        }
        return order;
    }
    // The scene's items in order, by the widths they show.
    QList<int> sceneOrder() const
    {
        // Reads the page that each item is bound to, with -1 for an item without one. Comparing
        // this with engineOrder() shows that the items followed their pages and were not just
        // counted.
        QList<int> order;
        for (PageGraphicsItem* item : scene->pageItems()) {
            const IPDFDocPagePtr page(item->pdfDocPage(true));
            order << (page ? qRound((page->GetMediaBox().right - page->GetMediaBox().left - 100) / 10) : -1);
        }
        return order;
    }
    int rotation(int index) const { return document->page(index)->GetRotation(); }
    // Each page's size, rotation and crop box, rounded.
    QStringList geometry() const { return describeGeometry(document.get()); }
    // The journal's blocks in file order.
    QList<AutoSaveBlock> journal() const
    {
        // A missing or empty journal file gives an empty list.
        QList<AutoSaveBlock> blocks;
        QFile file(document->autoSaveHandler()->journalPath());
        if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
            return blocks;
        QDataStream data(&file);
        AutoSaveStream stream(&data);
        // The blocks start behind the header, so it has to be passed before the first readBlock().
        stream.skipHeader();
        while (!data.atEnd()) {
            const AutoSaveBlock block = stream.readBlock();
            // A block that cannot be read in full ends the list and is left out of it.
            if (stream.status() != AutoSaveStream::Good)
                break;
            blocks << block;
        }
        return blocks;
    }
    // Waits until the worker ran what was queued so far and its view steps arrived.
    void settle() const
    {
        // Queues an empty job behind the work already waiting. When its callback arrives, the
        // earlier jobs have run. The wait keeps the event loop turning, which the callback needs
        // to be delivered.
        bool done = false;
        DocumentWorker::instance()->async<void>(document->id(), [] {}, document.get(), [&done] { done = true; });
        QTRY_VERIFY(done);
    }
};

} // namespace

// Each test opens its own fixture under a document id. An id can serve again in a later test, as
// 49 does, because the fixture's destructor takes the document off the worker.
class TestPageOperations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }

    void insertBlankPagesAndUndo()
    {
        PagesFixture f;
        QVERIFY(f.open(3, 41));
        QSignalSpy progress(f.document->displayController(), &DisplayController::insertPageProgress);
        QSignalSpy finished(f.document->displayController(), &DisplayController::insertPageFinished);
        // Undoing an insertion is reported as a deletion, so this signal is watched from the
        // start.
        QSignalSpy deleted(f.document->displayController(), &DisplayController::deletePagesFinished);
        // Taken before the edit, because item 0 is a blank page afterwards.
        const QSizeF firstSize = f.scene->pageItem(0)->pageSize();
        f.view->onInsertPageFromNew(0, 2);
        f.settle();
        QCOMPARE(f.document->pdfPages()->GetCount(), 5);
        QCOMPARE(f.scene->pageItemCount(), 5);
        QCOMPARE(f.document->pageCount(), 5);
        // The page fields read the controller's count.
        QCOMPARE(f.document->displayController()->pageCount(), 5);
        // Progress is reported as the number of pages done, 1 and then 2, not as a fraction.
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress.at(0).at(0).toFloat(), 1.0f);
        QCOMPARE(progress.at(1).at(0).toFloat(), 2.0f);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<QList<int>>(), (QList<int>{0, 1}));
        // Page 1 is the second of the blank pages; it takes the size of the page that was first
        // before.
        const nsKestrum::PdfSizeF size = f.document->page(1)->GetSize();
        QCOMPARE(QSizeF(size.width, size.height), firstSize);
        // The blank pages are 100 points wide too and would read as 0, so the first two places are
        // skipped.
        QCOMPARE(f.engineOrder().mid(2), (QList<int>{0, 1, 2}));

        f.document->undoStack()->undo();
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{0, 1, 2}));
        QCOMPARE(f.scene->pageItemCount(), 3);
        QCOMPARE(f.document->pageCount(), 3);
        QCOMPARE(f.document->displayController()->pageCount(), 3);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.at(0).at(0).value<QList<int>>(), (QList<int>{0, 1}));
    }

    // Moves as the page list drops them; two moves undone in a row restore view and engine.
    void exchangePagesAndUndoTwice()
    {
        PagesFixture f;
        QVERIFY(f.open(5, 42));
        QSignalSpy finished(f.document->displayController(), &DisplayController::exchangePagesFinished);
        // An empty selection must not leave a command on the undo stack.
        f.view->onExchangePagesBy({}, 0, 0);
        QCOMPARE(f.document->undoStack()->count(), 0);

        // The selection comes unsorted, yet pages 1 and 3 land at the front in document order.
        // Positions 0 to 3 have changed their page and are reported as such, while position 4 has
        // not. The second list holds the new places of the moved pages.
        f.view->onExchangePagesBy({3, 1}, 0, 0);
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{1, 3, 0, 2, 4}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());
        QCOMPARE(finished.last().at(0).value<QList<int>>(), (QList<int>{0, 1, 2, 3}));
        QCOMPARE(finished.last().at(1).value<QList<int>>(), (QList<int>{0, 1}));

        // Indexes refer to the current order, so 0 means the page numbered 1 here, which the first
        // move had put in front.
        f.view->onExchangePagesBy({0}, 4, 4); // the first page to the end
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{3, 0, 2, 4, 1}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());

        // No settle() between the two: the second undo is issued without waiting for the first one
        // to finish on the worker.
        f.document->undoStack()->undo();
        f.document->undoStack()->undo();
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());
        // The widths only show the order of the items; the index stored in each of them must have
        // been renumbered as well.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.scene->pageItems().at(i)->pageIndex(), i);

        // One redo brings back the first move alone, so the order is that from before the second
        // one.
        f.document->undoStack()->redo();
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{1, 3, 0, 2, 4}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());
    }

    void rotatePages()
    {
        PagesFixture f;
        QVERIFY(f.open(2, 43));
        f.view->onRotatePage({}, 0);
        f.view->rotatePressedPage(true); // nothing pressed yet
        QCOMPARE(f.document->undoStack()->count(), 0);
        QSignalSpy finished(f.document->displayController(), &DisplayController::rotatePagesFinished);
        // Page 7 does not exist in this document of two pages. Page 0 is turned all the same, and
        // the signal carries the list as it was passed in, including the 7.
        f.view->onRotatePage({0, 7}, 0);
        f.settle();
        QCOMPARE(f.rotation(0), -90);
        QCOMPARE(finished.last().at(0).value<QList<int>>(), (QList<int>{0, 7}));
        // After a quarter turn the item shows the page of 100 by 200 points with its sides
        // swapped.
        QCOMPARE(f.scene->pageItem(0)->pageSize(), QSizeF(200, 100));
        // With three more turns the page has gone all the way round, and the engine must read 0
        // again and not -360.
        for (int i = 0; i < 3; ++i)
            f.view->onRotatePage({0}, 0);
        f.settle();
        QCOMPARE(f.rotation(0), 0);
        // The second argument picks the direction: 0 turned the page by -90 above, 1 is the other
        // way. The undo follows without a wait, so only the final state is checked.
        f.view->onRotatePage({1}, 1);
        f.document->undoStack()->undo();
        f.settle();
        QCOMPARE(f.rotation(1), 0);
    }

    // Only existing pages reach the command, each with its own former box.
    void cropPagesAndUndo()
    {
        PagesFixture f;
        QVERIFY(f.open(3, 44));
        const QRectF box(10, 20, 50, 60);
        // The list is unsorted and names page 9, which is not there; pages 0 and 2 must still be
        // cropped.
        f.view->onPageCropBoxChange({2, 9, 0}, box);
        f.settle();
        // GetSize() follows the crop box, so it gives 50 by 60 here although the media boxes keep
        // their widths.
        for (int index : {0, 2}) {
            const nsKestrum::PdfSizeF size = f.document->page(index)->GetSize();
            QCOMPARE(QSizeF(size.width, size.height), QSizeF(50, 60));
        }
        QCOMPARE(f.document->page(1)->GetSize().width, 110.0f);
        f.document->undoStack()->undo();
        f.settle();
        // The two pages get back different widths, 100 and 120, which a single box remembered for
        // both could not give.
        QCOMPARE(f.document->page(0)->GetSize().width, 100.0f);
        QCOMPARE(f.document->page(2)->GetSize().width, 120.0f);
    }

    // Pages 1 and 3 in either order; deleting the current last page keeps the view consistent.
    void deletePages()
    {
        PagesFixture f;
        QVERIFY(f.open(5, 45));
        QSignalSpy finished(f.document->displayController(), &DisplayController::deletePagesFinished);
        // Both indexes mean the order before the deletion. Taking out page 1 first and then index
        // 3 unadjusted would remove page 4 and leave 0, 2, 3.
        f.view->onDeletePage({3, 1});
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(f.engineOrder(), (QList<int>{0, 2, 4}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());
        QCOMPARE(f.document->pageCount(), 3);
        QCOMPARE(f.document->displayController()->pageCount(), 3);
        // A deletion puts no command on the undo stack, so the modified state has to be set
        // without it.
        QCOMPARE(f.document->undoStack()->count(), 0);
        QVERIFY(f.document->isModified());

        f.view->setCurrentPage(2);
        QTRY_COMPARE(f.view->currentPageIndex(), 2);
        // Kept only to be compared: once its page is deleted, the pointer must not be
        // dereferenced.
        PageGraphicsItem* last = f.scene->pageItem(2);
        f.view->onDeletePage({2});
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(f.document->pageCount(), 2);
        QVERIFY(f.view->currentPageIndex() >= 0 && f.view->currentPageIndex() <= 1);
        QVERIFY(f.view->currentPageItem() != last);
        QVERIFY(!f.view->currentPageItem() || f.scene->pageItems().contains(f.view->currentPageItem()));
        QVERIFY(!f.view->visiblePageItems().contains(last));
        // repaint() paints at once instead of waiting for the event loop, so a view still holding
        // the deleted item would use it inside this test.
        f.view->viewport()->repaint();
    }

    // Every page edit leaves its block, in order and with its keys; undo takes it back; a
    // replay of the journal on the document's copy gives the edited pages.
    void journalRecordsAndReplay()
    {
        PagesFixture f;
        QVERIFY(f.open(3, 46));
        // The journal must be attached before the first edit, or that edit would have no block. It
        // also gives the document the handler that journal() reads the path from.
        BackupRegistry::instance()->attach(f.document.get());
        const std::shared_ptr<AutoSaveHandler> handler = f.document->autoSaveHandler();
        QVERIFY(handler);

        f.view->onInsertPageFromNew(0, 2);
        f.settle();
        QList<AutoSaveBlock> blocks = f.journal();
        QCOMPARE(blocks.size(), 1);
        // The keys are expected in character order: capitals, then the underscore, then small
        // letters. This is why "__Type__" comes last here but first in the blocks below.
        QCOMPARE(blocks[0].keys(), (QStringList{"PageCount", "PageSize", "StartIndex", "__Type__"}));
        // The number under "__Type__" tells the kinds of edit apart when the journal is replayed:
        // 4 for blank pages here, and 3 for cropping, 9 for moving and 6 for removing further
        // down.
        QCOMPARE(blocks[0].value("__Type__").toInt(), 4);
        QCOMPARE(blocks[0].value("PageCount").toInt(), 2);
        QCOMPARE(blocks[0].value("StartIndex").toInt(), 0);
        QCOMPARE(blocks[0].value("PageSize").toSizeF(), QSizeF(100, 200));
        f.document->undoStack()->undo();
        f.settle();
        QCOMPARE(f.journal().size(), 0);
        f.document->undoStack()->redo();
        f.settle();
        QCOMPARE(f.journal().size(), 1);

        // The widths of 300 and 310 occur nowhere else in the document, so these pages can be told
        // apart in the geometry.
        const QString source = writeFile(QStringLiteral("sources/a.pdf"), pdfWithPages({QSizeF(300, 400), QSizeF(310, 400)}));
        const pageedits::Source opened = pageedits::openSource(source);
        QVERIFY(opened.document);
        QVERIFY(!opened.isOfd);
        f.view->onInsertPageFromFile(qMakePair(source, opened.document), 1, PdfFileType);
        f.settle();
        blocks = f.journal();
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks[1].keys(), (QStringList{"__Type__", "filePath", "startIndex"}));
        const QString relative = blocks[1].value("filePath").toString();
        // The block names the file relative to the backup folder, under a directory of 32 hex
        // digits, and the file must be there. A replay thus does not need the path the user
        // picked.
        QVERIFY2(QRegularExpression("^[0-9a-f]{32}/a\\.pdf$").match(relative).hasMatch(), qPrintable(relative));
        QVERIFY(QFile::exists(handler->backupDir() + QLatin1Char('/') + relative));

        // Three edits in a row without a wait; their blocks must still stand in the order of the
        // calls. The document has seven pages by now: three of its own, two blank and two from the
        // file.
        f.view->onRotatePage({0}, 0);
        f.view->onPageCropBoxChange({2, 9}, QRectF(10, 20, 50, 60));
        f.view->onExchangePagesBy({1, 4}, 0, 3);
        f.settle();
        blocks = f.journal();
        QCOMPARE(blocks.size(), 5);
        QCOMPARE(blocks[2].keys(), (QStringList{"__Type__", "leftRotation", "pageIndexes"}));
        QCOMPARE(blocks[2].value("leftRotation").toBool(), true);
        QCOMPARE(blocks[3].keys(), (QStringList{"__Type__", "desRects", "oriRects", "pageIndexs"}));
        // Only the page that exists, with its own boxes.
        QCOMPARE(blocks[3].value("pageIndexs").toVariants(), QVariantList{2});
        QCOMPARE(blocks[3].value("desRects").toVariants().size(), 1);
        QCOMPARE(blocks[3].value("__Type__").toInt(), 3);
        QCOMPARE(blocks[4].value("__Type__").toInt(), 9);

        QSignalSpy deleted(f.document->displayController(), &DisplayController::deletePagesFinished);
        f.view->onDeletePage({5, 1});
        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, testwait::kStateTimeout);
        blocks = f.journal();
        QCOMPARE(blocks.size(), 6);
        QCOMPARE(blocks[5].value("__Type__").toInt(), 6);
        // The block holds the indexes as they apply one after the other. Once page 1 is gone, the
        // former page 5 stands at 4, so {5, 1} is recorded as {1, 4}.
        QCOMPARE(blocks[5].value("pageIndexes").toVariants(), (QVariantList{1, 4}));
        QVERIFY(!handler->isFrozen());

        // The reference for the replay: seven pages less the two removed.
        const QStringList live = f.geometry();
        QCOMPARE(live.size(), 5);
        // Recovers with a second handler on the same source path and backup folder, so it knows
        // only what is on disk. The caller owns the returned document, which outlives that
        // handler; it is null if recovery did not finish in time.
        auto replay = [&handler]() {
            auto replay = std::make_shared<AutoSaveHandler>(handler->sourcePath(), handler->backupDir());
            QSignalSpy finished(replay.get(), &AutoSaveHandler::finishNotify);
            replay->recover();
            const bool done = QTest::qWaitFor([&finished] { return finished.size() == 1; }, testwait::kStateTimeout);
            return std::unique_ptr<DocumentDetail>(done ? replay->takeRecoveredDocument() : nullptr);
        };
        std::unique_ptr<DocumentDetail> restored = replay();
        QVERIFY(restored);
        QCOMPARE(describeGeometry(restored.get()), live);
        QCOMPARE(restored->pageCount(), 5);
        // The replay on the worker hands its count to the controller.
        QTRY_COMPARE(restored->displayController()->pageCount(), 5);
        DocumentWorker::instance()->sync<void>([&restored] { restored->pdfPages(); });

        // The removal cannot be undone: an undo behind it pauses the journal instead of taking
        // the removal's block, and the journal starts again from the state after the undo.
        QSignalSpy paused(handler.get(), &AutoSaveHandler::pausedNotify);
        f.document->undoStack()->undo();
        // Waits for both, the pause being announced and the handler running again, because the
        // journal is only settled after the restart.
        QTRY_VERIFY_WITH_TIMEOUT(paused.size() == 1 && !handler->isFrozen(), testwait::kStateTimeout);
        QCOMPARE(f.journal().size(), 0);
        QVERIFY(f.geometry() != live);
        // The journal is empty now, so this result can only come from a base that already contains
        // the edits and the undo.
        restored = replay();
        QVERIFY(restored);
        QCOMPARE(describeGeometry(restored.get()), f.geometry());
        QCOMPARE(restored->pageCount(), f.document->pageCount());
        DocumentWorker::instance()->sync<void>([&restored] { restored->pdfPages(); });
    }

    // Undo removes the copies that were inserted, never the source's pages.
    void insertFromFileAndUndo()
    {
        PagesFixture f;
        QVERIFY(f.open(2, 47));
        const QString source = writeFile(QStringLiteral("sources/b.pdf"),
                                         pdfWithPages({QSizeF(300, 400), QSizeF(310, 400), QSizeF(320, 400)}));
        const pageedits::Source opened = pageedits::openSource(source);
        QVERIFY(opened.document);
        f.view->onInsertPageFromFile(qMakePair(source, opened.document), 1, PdfFileType);
        f.settle();
        // The source pages are 300, 310 and 320 points wide and read as 20, 21 and 22. They go in
        // at index 1, between the document's own two pages.
        QCOMPARE(f.engineOrder(), (QList<int>{0, 20, 21, 22, 1}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());
        f.document->undoStack()->undo();
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{0, 1}));
        QCOMPARE(f.scene->pageItemCount(), 2);
        QCOMPARE(f.document->pageCount(), 2);
        // The source document must keep its three pages through the undo, and the redo below
        // brings the same pages in again.
        QCOMPARE(nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPages>(opened.document->GetPages())->GetCount(), 3);
        f.document->undoStack()->redo();
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{0, 20, 21, 22, 1}));
    }

    // A page of the file that a bound of what the file parses leaves in part is not inserted in
    // part: the others are, and the user is told how many were not.
    void insertionSaysThePagesLeftOut()
    {
        PagesFixture f;
        QVERIFY(f.open(2, 49));
        opentest::FakePrompts prompts;
        f.document->setPrompts(&prompts);
        // Three pages; the second parses to more than one drawing may (some 340 MB).
        QMap<QString, QByteArray> files = enginetest::ofdFiles(enginetest::squareAt(10, 10));
        QByteArray list;
        // Adds pages 1 and 2 as copies of page 0's content and collects their entries for the page
        // list, with the IDs 2 and 3.
        for (int i = 1; i < 3; ++i) {
            const QString part = QStringLiteral("Doc_0/Pages/Page_%1/Content.xml").arg(i);
            files[part] = files["Doc_0/Pages/Page_0/Content.xml"];
            list += "<ofd:Page ID=\"" + QByteArray::number(i + 1) + "\" BaseLoc=\"Pages/Page_" + QByteArray::number(i) +
                    "/Content.xml\"/>";
        }
        const QString second = QStringLiteral("Doc_0/Pages/Page_1/Content.xml");
        // 5 << 20 is 5,242,880 empty elements of four bytes each, so the text itself is only 20
        // MiB; the size counts once it is parsed. The elements go inside the layer, which keeps
        // the XML well formed.
        files[second].replace("</ofd:Layer>", QByteArray("<a/>").repeated(5 << 20) + "</ofd:Layer>");
        files["Doc_0/Document.xml"].replace("</ofd:Pages>", list + "</ofd:Pages>");
        const QString source = writeFile(QStringLiteral("sources/past-a-bound.ofd"), enginetest::zipArchive(files, {second}));
        const pageedits::Source opened = pageedits::openSource(source);
        QVERIFY(opened.document);
        f.view->onInsertPageFromFile(qMakePair(source, opened.document), 1, OfdFileType);
        f.settle();
        // Two pages of its own and two of the three from the file.
        QCOMPARE(f.document->pageCount(), 4);
        QTRY_COMPARE(prompts.failures(), QStringList{QStringLiteral("有1页未能插入")});
        // The prompts are declared after the fixture and so are destroyed before it. The document
        // must let go of them first.
        f.document->setPrompts(nullptr);
    }

    // A PDF's pages in an OFD document: saved, the OFD reopens with them, and they render.
    void pdfPagesIntoOfdAndSave()
    {
        PagesFixture f;
        QVERIFY(f.openFixture(QStringLiteral("ofd/Page5.ofd"), 48));
        const int before = f.document->pageCount();
        const QString source = writeFile(QStringLiteral("sources/c.pdf"), pdfWithPages({QSizeF(300, 400), QSizeF(310, 400)}));
        const pageedits::Source opened = pageedits::openSource(source);
        QVERIFY(opened.document);
        f.view->onInsertPageFromFile(qMakePair(source, opened.document), 0, PdfFileType);
        f.settle();
        QCOMPARE(f.document->pageCount(), before + 2);
        QSignalSpy saved(f.document.get(), &DocumentDetail::savedNotify);
        f.document->save(false);
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, testwait::kStateTimeout);

        const QString path = f.document->filePath();
        QVERIFY(path.endsWith(QLatin1String(".ofd")));
        // Opened anew from the saved path, so the checks below see what was written to the file
        // and not what the first document holds in memory.
        auto reopened = std::make_unique<DocumentDetail>(nullptr);
        QSignalSpy result(reopened.get(), &DocumentDetail::openResultNotify);
        QVERIFY(reopened->openDocument(path, false));
        QCOMPARE(opentest::waitForOpenResult(result), 1);
        QCOMPARE(reopened->pageCount(), before + 2);
        QImage image;
        // Rendering runs on the worker. sync() returns only when the job is done, so the image may
        // be captured by reference and read right after. Page 1 is the second inserted page, 310
        // by 400 points.
        DocumentWorker::instance()->sync<void>([&] {
            DocumentRenderer::RenderRequest request(reopened->page(1));
            image = DocumentRenderer::instance()->renderPageImage(request);
        });
        // OFD keeps sizes in millimetres: a point may go in rounding.
        QVERIFY2(qAbs(image.width() - 310) <= 1 && qAbs(image.height() - 400) <= 1, qPrintable(QString::number(image.width())));
        // The black square at the centre.
        QVERIFY(qGray(image.pixel(image.width() / 2, image.height() / 2)) < 64);
        // A light pixel near the corner rules out a page that came out black all over.
        QVERIFY(qGray(image.pixel(10, 10)) > 192);
    }

    // Pages the source does not have copy nothing: the extraction reports none and the new
    // document keeps its page.
    void extractionActsOnImportedPages()
    {
        PagesFixture source;
        QVERIFY(source.open(3, 49));
        PagesFixture target;
        QVERIFY(target.open(1, 50));
        QSignalSpy extracted(target.view.get(), &DocumentGraphicsView::extracted);
        // The source has three pages, so neither 7 nor 9 exists. The signal still comes, with a
        // count of 0, and the target is left as it was.
        target.view->onExtractPageToNewFile({7, 9}, source.document->pdfDocument(), PdfFileType);
        QTRY_COMPARE(extracted.size(), 1);
        QCOMPARE(extracted.at(0).at(0).toInt(), 0);
        QCOMPARE(target.engineOrder(), (QList<int>{0}));

        target.view->onExtractPageToNewFile({2, 9, 0}, source.document->pdfDocument(), PdfFileType);
        QTRY_COMPARE(extracted.size(), 2);
        QCOMPARE(extracted.at(1).at(0).toInt(), 2);
        target.settle();
        // Two pages were copied and the target has two in all, so its initial page is gone. The
        // copies stand in the order asked for, 2 before 0, with the missing 9 passed over.
        QTRY_COMPARE(target.engineOrder(), (QList<int>{2, 0}));
        QCOMPARE(target.scene->pageItemCount(), 2);
        QCOMPARE(target.document->displayController()->pageCount(), 2);
    }

private:
    // Writes a file below the current directory, creating folders as needed, and returns its
    // absolute path, or an empty string if opening or writing fails. The QFile closes on return,
    // so the caller can open the path at once.
    static QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir::current().absoluteFilePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // Runs from before the first test until after the last, so the fixtures, which are local to
    // their tests, are gone before it stops.
    opentest::WorkerThread m_worker;
};

LEXVANE_VIEW_TEST_MAIN(TestPageOperations)
#include "tst_xvfb_pageoperations.moc"
