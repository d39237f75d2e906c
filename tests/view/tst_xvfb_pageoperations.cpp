// Page operations of the document view: insert, move, rotate, crop and delete pages through
// the view's slots, the undo stack and the worker, checked on the engine and on the scene.
#include "ViewTestSupport.h"

#include "history/UndoStack.h"
#include "view/PageGraphicsItem.h"

#include <QtTest>

using namespace viewtest;

namespace {

// Pages told apart by their widths: page i is 100 + 10 i points wide.
QList<QSizeF> numberedSizes(int count)
{
    QList<QSizeF> sizes;
    for (int i = 0; i < count; ++i)
        sizes << QSizeF(100 + 10 * i, 200);
    return sizes;
}

struct PagesFixture {
    std::unique_ptr<DocumentDetail> document;
    std::unique_ptr<DocumentGraphicsScene> scene;
    std::unique_ptr<DocumentGraphicsView> view;

    bool open(int pages, int id)
    {
        document = openDocument(QStringLiteral("pages%1.pdf").arg(id), id, QString(), pdfWithPages(numberedSizes(pages)));
        if (!document)
            return false;
        scene = std::make_unique<DocumentGraphicsScene>(document.get(), nullptr);
        view = std::make_unique<DocumentGraphicsView>(document.get(), nullptr);
        view->setScene(scene.get());
        document->setScene(scene.get());
        document->setView(view.get());
        view->setupMainView();
        view->resize(800, 600);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return false;
        view->setPageMode(3, 0, 100, 0);
        return QTest::qWaitFor([this] { return view->currentPageItem() != nullptr; }, 2000);
    }
    ~PagesFixture()
    {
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
        QList<int> order;
        for (PageGraphicsItem* item : scene->pageItems()) {
            const IPDFDocPagePtr page(item->pdfDocPage(true));
            order << (page ? qRound((page->GetMediaBox().right - page->GetMediaBox().left - 100) / 10) : -1);
        }
        return order;
    }
    int rotation(int index) const { return document->page(index)->GetRotation(); }
    // Waits until the worker ran what was queued so far and its view steps arrived.
    void settle() const
    {
        bool done = false;
        DocumentWorker::instance()->async<void>(document->id(), [] {}, document.get(), [&done] { done = true; });
        QTRY_VERIFY(done);
    }
};

} // namespace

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
        QSignalSpy deleted(f.document->displayController(), &DisplayController::deletePagesFinished);
        const QSizeF firstSize = f.scene->pageItem(0)->pageSize();
        f.view->onInsertPageFromNew(0, 2);
        f.settle();
        QCOMPARE(f.document->pdfPages()->GetCount(), 5);
        QCOMPARE(f.scene->pageItemCount(), 5);
        QCOMPARE(f.document->pageCount(), 5);
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress.at(0).at(0).toFloat(), 1.0f);
        QCOMPARE(progress.at(1).at(0).toFloat(), 2.0f);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<QList<int>>(), (QList<int>{0, 1}));
        const nsKestrum::PdfSizeF size = f.document->page(1)->GetSize();
        QCOMPARE(QSizeF(size.width, size.height), firstSize);
        QCOMPARE(f.engineOrder().mid(2), (QList<int>{0, 1, 2}));

        f.document->undoStack()->undo();
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{0, 1, 2}));
        QCOMPARE(f.scene->pageItemCount(), 3);
        QCOMPARE(f.document->pageCount(), 3);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.at(0).at(0).value<QList<int>>(), (QList<int>{0, 1}));
    }

    // Moves as the page list drops them; two moves undone in a row restore view and engine.
    void exchangePagesAndUndoTwice()
    {
        PagesFixture f;
        QVERIFY(f.open(5, 42));
        QSignalSpy finished(f.document->displayController(), &DisplayController::exchangePagesFinished);
        f.view->onExchangePagesBy({}, 0, 0);
        QCOMPARE(f.document->undoStack()->count(), 0);

        f.view->onExchangePagesBy({3, 1}, 0, 0);
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{1, 3, 0, 2, 4}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());
        QCOMPARE(finished.last().at(0).value<QList<int>>(), (QList<int>{0, 1, 2, 3}));
        QCOMPARE(finished.last().at(1).value<QList<int>>(), (QList<int>{0, 1}));

        f.view->onExchangePagesBy({0}, 4, 4); // the first page to the end
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{3, 0, 2, 4, 1}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());

        f.document->undoStack()->undo();
        f.document->undoStack()->undo();
        f.settle();
        QCOMPARE(f.engineOrder(), (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.scene->pageItems().at(i)->pageIndex(), i);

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
        f.view->onRotatePage({0, 7}, 0);
        f.settle();
        QCOMPARE(f.rotation(0), -90);
        QCOMPARE(finished.last().at(0).value<QList<int>>(), (QList<int>{0, 7}));
        QCOMPARE(f.scene->pageItem(0)->pageSize(), QSizeF(200, 100));
        for (int i = 0; i < 3; ++i)
            f.view->onRotatePage({0}, 0);
        f.settle();
        QCOMPARE(f.rotation(0), 0);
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
        f.view->onPageCropBoxChange({2, 9, 0}, box);
        f.settle();
        for (int index : {0, 2}) {
            const nsKestrum::PdfSizeF size = f.document->page(index)->GetSize();
            QCOMPARE(QSizeF(size.width, size.height), QSizeF(50, 60));
        }
        QCOMPARE(f.document->page(1)->GetSize().width, 110.0f);
        f.document->undoStack()->undo();
        f.settle();
        QCOMPARE(f.document->page(0)->GetSize().width, 100.0f);
        QCOMPARE(f.document->page(2)->GetSize().width, 120.0f);
    }

    // Pages 1 and 3 in either order; deleting the current last page keeps the view consistent.
    void deletePages()
    {
        PagesFixture f;
        QVERIFY(f.open(5, 45));
        QSignalSpy finished(f.document->displayController(), &DisplayController::deletePagesFinished);
        f.view->onDeletePage({3, 1});
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(f.engineOrder(), (QList<int>{0, 2, 4}));
        QCOMPARE(f.sceneOrder(), f.engineOrder());
        QCOMPARE(f.document->pageCount(), 3);
        QCOMPARE(f.document->undoStack()->count(), 0);
        QVERIFY(f.document->isModified());

        f.view->setCurrentPage(2);
        QTRY_COMPARE(f.view->currentPageIndex(), 2);
        PageGraphicsItem* last = f.scene->pageItem(2);
        f.view->onDeletePage({2});
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(f.document->pageCount(), 2);
        QVERIFY(f.view->currentPageIndex() >= 0 && f.view->currentPageIndex() <= 1);
        QVERIFY(f.view->currentPageItem() != last);
        QVERIFY(!f.view->currentPageItem() || f.scene->pageItems().contains(f.view->currentPageItem()));
        QVERIFY(!f.view->visiblePageItems().contains(last));
        f.view->viewport()->repaint();
    }

private:
    opentest::WorkerThread m_worker;
};

LEXVANE_VIEW_TEST_MAIN(TestPageOperations)
#include "tst_xvfb_pageoperations.moc"
