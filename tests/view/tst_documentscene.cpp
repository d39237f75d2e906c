// Page items in the scene: creation, the six layouts, sizes learnt from the engine, page
// insertion and deletion, and loading engine objects from the GUI thread and the worker.
#include "ViewTestSupport.h"

#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"

#include <QPainter>
#include <QSemaphore>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <cmath>

using namespace viewtest;

Q_DECLARE_METATYPE(QList<QPointF>)

namespace {

// The engine gives sizes in single precision.
bool near(const QRectF& a, const QRectF& b)
{
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01
        && std::abs(a.width() - b.width()) < 0.01 && std::abs(a.height() - b.height()) < 0.01;
}

} // namespace

class TestDocumentScene : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void createsOneItemPerPage();
    void layouts_data();
    void layouts();
    void largerPageWidensLayoutWhenLoaded();
    void insertAndDeleteRenumber();
    void blockingGettersWorkOnWorker();
    void reopenReleasesEveryPage();
    void requestsAndAcceptance();

private:
    opentest::WorkerThread m_worker;
};

void TestDocumentScene::initTestCase()
{
    m_worker.start();
}

void TestDocumentScene::cleanupTestCase()
{
    m_worker.stop();
}

void TestDocumentScene::createsOneItemPerPage()
{
    auto document = openDocument(QStringLiteral("five.ofd"), 1, QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    QCOMPARE(scene.pageItemCount(), 5);
    QCOMPARE(scene.itemIndexMethod(), QGraphicsScene::NoIndex);
    QVERIFY(!scene.pageItem(-1));
    QVERIFY(!scene.pageItem(5));
    scene.forEachPageItem([](PageGraphicsItem* item, int index) {
        QCOMPARE(item->pageIndex(), index);
        QCOMPARE(item->sortIndex(), index);
        QCOMPARE(item->type(), 65538);
        QVERIFY(std::abs(item->pageSize().height() - 297 / 25.4 * 72) < 0.01);
    });
    QCOMPARE(scene.referenceHeight(), scene.pageItem(0)->pageSize().height());
}

void TestDocumentScene::layouts_data()
{
    // A4 pages: W = 595.28, H = 841.89; each continuous row advances by trunc(h + 10) = 851.
    const double w = 210 / 25.4 * 72;
    const double h = 297 / 25.4 * 72;
    const double cy = (851 - h) / 2; // vertical centring in a row

    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<QPointF>>("positions");
    QTest::addColumn<QRectF>("sceneRect");

    QTest::newRow("3: rows at 10, 861, 1712") << 3 << 3 << QList<QPointF>{{0, 10}, {0, 861}, {0, 1712}}
                                              << QRectF(0, 0, w, 2563);
    QTest::newRow("5: one page left of the centre")
        << 1 << 5 << QList<QPointF>{{-5, 10 + cy}} << QRectF(0, 0, 2 * w, 861);
    QTest::newRow("5: pairs, last page alone")
        << 3 << 5 << QList<QPointF>{{-5, 10 + cy}, {w + 5, 10 + cy}, {-5, 861 + cy}} << QRectF(0, 0, 2 * w, 1712);
    QTest::newRow("7: page 0 alone on the right")
        << 3 << 7 << QList<QPointF>{{w + 5, 10 + cy}, {-5, 861 + cy}, {w + 5, 861 + cy}}
        << QRectF(0, 0, 2 * w, 1712);
    QTest::newRow("2: all hidden") << 2 << 2 << QList<QPointF>{{-10000, -10000}, {-10000, -10000}}
                                   << QRectF(0, 0, w, h);
    QTest::newRow("4: all hidden") << 2 << 4 << QList<QPointF>{{-10000, -10000}, {-10000, -10000}}
                                   << QRectF(0, 0, 2 * w, h);
}

void TestDocumentScene::layouts()
{
    QFETCH(int, pages);
    QFETCH(int, mode);
    QFETCH(QList<QPointF>, positions);
    QFETCH(QRectF, sceneRect);

    auto document = openDocument(QStringLiteral("five.ofd"), 2, QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    if (pages < scene.pageItemCount()) {
        QList<int> extra;
        for (int i = pages; i < scene.pageItemCount(); ++i)
            extra << i;
        scene.deletePageGraphicsItem(extra);
    }
    QCOMPARE(scene.pageItemCount(), pages);

    scene.layoutPages(mode);
    for (int i = 0; i < pages; ++i) {
        const QPointF pos = scene.pageItem(i)->pos();
        QVERIFY2(near(QRectF(pos, QSizeF(1, 1)), QRectF(positions[i], QSizeF(1, 1))),
                 qPrintable(QStringLiteral("page %1 at (%2, %3)").arg(i).arg(pos.x()).arg(pos.y())));
    }
    QVERIFY(near(scene.sceneRect(), sceneRect));

    // Modes outside 2..7 change nothing.
    scene.layoutPages(0);
    scene.layoutPages(1);
    QVERIFY(near(scene.sceneRect(), sceneRect));
    QVERIFY(near(QRectF(scene.pageItem(0)->pos(), QSizeF(1, 1)), QRectF(positions[0], QSizeF(1, 1))));
}

void TestDocumentScene::largerPageWidensLayoutWhenLoaded()
{
    auto document = openDocument(QStringLiteral("mixed.pdf"), 3, QString(),
                                 pdfWithPages({{400, 500}, {400, 500}, {600, 700}}));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    scene.layoutPages(3);
    // Every page starts with the first page's size.
    QCOMPARE(scene.pageItem(2)->pageSize(), QSizeF(400, 500));
    QCOMPARE(scene.sceneRect(), QRectF(0, 0, 400, 10 + 3 * 510));

    // The same size: nothing moves.
    QVERIFY(scene.pageItem(1)->pdfDocPage(true));
    QCOMPARE(scene.sceneRect().width(), 400.0);

    QVERIFY(scene.pageItem(2)->pdfDocPage(true));
    QCOMPARE(scene.pageItem(2)->pageSize(), QSizeF(600, 700));
    QCOMPARE(scene.referenceWidth(), 600.0);
    QCOMPARE(scene.referenceHeight(), 700.0);
    QCOMPARE(scene.sceneRect(), QRectF(0, 0, 600, 10 + 510 + 510 + 710));
    // Narrower pages are centred in the wider column.
    QCOMPARE(scene.pageItem(0)->pos(), QPointF(100, 10));
    QCOMPARE(scene.pageItem(2)->pos(), QPointF(0, 1030));
}

void TestDocumentScene::insertAndDeleteRenumber()
{
    auto document = openDocument(QStringLiteral("five.ofd"), 4, QStringLiteral("ofd/Page5.ofd"));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    PageGraphicsItem* third = scene.pageItem(2);
    scene.insertPageGraphicsItem(2, 3);
    QCOMPARE(scene.pageItemCount(), 8);
    scene.forEachPageItem([](PageGraphicsItem* item, int index) { QCOMPARE(item->pageIndex(), index); });
    QCOMPARE(scene.pageItem(5), third);
    QCOMPARE(scene.pageItem(2)->sortIndex(), -1);

    scene.deletePageGraphicsItem({2, 3, 4, 42});
    QCOMPARE(scene.pageItemCount(), 5);
    QCOMPARE(scene.pageItem(2), third);
    QCOMPARE(third->pageIndex(), 2);
    QCOMPARE(scene.items().size(), 5);
}

// Worker tasks call the blocking getters too; there they must load directly.
void TestDocumentScene::blockingGettersWorkOnWorker()
{
    auto document = openDocument(QStringLiteral("four.pdf"), 5,
                                 QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    PageGraphicsItem* item = scene.pageItem(3);

    QSemaphore done;
    bool gotPage = false;
    bool gotSelector = false;
    DocumentWorker::instance()->async<void>(
        5,
        [&] {
            gotPage = bool(item->pdfDocPage(true));
            gotSelector = bool(item->pdfTextSelector(true));
            done.release();
        },
        nullptr, {});
    QVERIFY(done.tryAcquire(1, testwait::kStateTimeout));
    QVERIFY(gotPage);
    QVERIFY(gotSelector);
    // The same objects are cached for the GUI thread.
    QCOMPARE(item->pdfDocPage(true).get(), document->page(3).get());
    QVERIFY(item->pageContext());
    QCOMPARE(scene.indexOfEnginePage(document->page(3).get()), 3);
}

void TestDocumentScene::reopenReleasesEveryPage()
{
    auto document = openDocument(QStringLiteral("four.pdf"), 6,
                                 QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    QList<nsKestrum::IPDFDocPage*> pages;
    scene.forEachPageItem([&](PageGraphicsItem* item, int) {
        pages << item->pdfDocPage(true).get();
        item->pdfTextSelector(true);
    });
    const int64_t before = pages[1]->AddRef() - 1;
    pages[1]->Release();

    emit document->beginReopenDocumentNotify();

    // Every item, not only the ones on screen, gave its engine page back.
    const int64_t after = pages[1]->AddRef() - 1;
    pages[1]->Release();
    QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
}

namespace {

// Paints the item as a view at the scale would, with the exposed rectangle.
void paintItem(PageGraphicsItem* item, double scale, const QRectF& exposed)
{
    QImage target(100, 100, QImage::Format_RGB32);
    QPainter painter(&target);
    painter.scale(scale, scale);
    QStyleOptionGraphicsItem option;
    option.exposedRect = exposed;
    item->paint(&painter, &option, nullptr);
}

} // namespace

void TestDocumentScene::requestsAndAcceptance()
{
    auto document = openDocument(QStringLiteral("four.pdf"), 7, QStringLiteral("pdf/pdflatex-4-pages.pdf"));
    QVERIFY(document);
    DocumentGraphicsScene scene(document.get(), nullptr);
    DisplayController* controller = document->displayController();
    controller->setMainViewVisibleRange(IndexRange(0, 1));
    // The queue is held: requests stay queued.
    DocumentWorker::instance()->setCurrentDocument(-1);
    QSignalSpy openAction(document.get(), &DocumentDetail::sigPageOpenAction);
    PageGraphicsItem* first = scene.pageItem(0);
    PageGraphicsItem* second = scene.pageItem(1);
    const QRectF slice(0, 0, 50, 40);

    paintItem(first, 2.0, slice);
    QCOMPARE(queuedRenders(7), (QList<QPair<int, double>>{{0, 2.0}}));
    QCOMPARE(first->pendingRect(), slice);
    QCOMPARE(first->pendingScale(), 2.0);
    // While the image is on its way, painting the same slice again asks for nothing more; the
    // page-open action goes out once.
    paintItem(first, 2.0, slice);
    QCOMPARE(queuedRenders(7).size(), 1);
    QCOMPARE(openAction.count(), 1);
    // Nothing exposed, or less than a pixel: nothing asked.
    paintItem(first, 2.0, QRectF());
    paintItem(first, 2.0, QRectF(0, 0, 50, 0.2));
    QCOMPARE(queuedRenders(7).size(), 1);
    // A new zoom replaces the queued renders of the old one.
    paintItem(first, 3.0, slice);
    QCOMPARE(queuedRenders(7), (QList<QPair<int, double>>{{0, 3.0}}));

    QImage image(150, 120, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // Neither the rectangle nor the zoom of the request: dropped.
    first->setRenderedImage(QRectF(0, 0, 10, 10), image, 2.0);
    QVERIFY(first->image().isNull());
    // A failed render of an older slice at this zoom is not asked again: that would drop the
    // queued request for the slice now wanted.
    first->setRenderedImage(QRectF(0, 0, 10, 10), QImage(), 3.0);
    QCOMPARE(queuedRenders(7), (QList<QPair<int, double>>{{0, 3.0}}));
    // One of the wanted slice is, once the failed render has left the queue; while the same
    // render waits there, nothing more is queued.
    first->setRenderedImage(slice, QImage(), 3.0);
    QCOMPARE(queuedRenders(7), (QList<QPair<int, double>>{{0, 3.0}}));
    DocumentWorker::instance()->removeTasks(7, [](const DocumentWorker::TaskItem&) { return true; });
    first->setRenderedImage(slice, QImage(), 3.0);
    QCOMPARE(queuedRenders(7), (QList<QPair<int, double>>{{0, 3.0}}));
    QCOMPARE(first->pendingRect(), slice);
    // An image of another slice at the zoom shows meanwhile; the wanted one is still awaited
    // and not asked for again.
    first->setRenderedImage(QRectF(0, 0, 10, 10), image, 3.0);
    QCOMPARE(first->imageRect(), QRectF(0, 0, 10, 10));
    QVERIFY(!first->isImageReady());
    QCOMPARE(first->pendingRect(), slice);
    paintItem(first, 3.0, slice);
    QCOMPARE(queuedRenders(7), (QList<QPair<int, double>>{{0, 3.0}}));
    first->setRenderedImage(slice, image, 3.0);
    QVERIFY(first->isImageReady());
    QCOMPARE(first->imageRect(), slice);
    QCOMPARE(first->pendingScale(), 0.0);

    // clearCache drops this page's renders only.
    paintItem(second, 3.0, slice);
    paintItem(first, 3.0, QRectF(0, 0, 60, 40));
    second->clearCache();
    QCOMPARE(queuedRenders(7), (QList<QPair<int, double>>{{0, 3.0}}));

    // A delivery for a page that left the view empties its image.
    controller->setMainViewVisibleRange(IndexRange(1, 1));
    first->setRenderedImage(QRectF(0, 0, 60, 40), image, 3.0);
    QVERIFY(first->image().isNull());
    QCOMPARE(first->imageScale(), 1.0);
    DocumentWorker::instance()->removeDocument(7);
}

LEXVANE_VIEW_TEST_MAIN(TestDocumentScene)
#include "tst_documentscene.moc"
