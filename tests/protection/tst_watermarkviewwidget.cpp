// The watermark preview: page geometry, renders with pending changes, and pending lists that
// survive tasks racing with clearing and with the widget going away.
#include "WatermarkTestSupport.h"

#include "app/Application.h"
#include "protection/WatermarkViewWidget.h"

#include <QSignalSpy>

using namespace historytest;
using namespace watermarktest;
using F = WatermarkInfo;

namespace {

// Opaque red text at size 72, so a drawn watermark changes enough pixels for differingPixels to
// see it clearly. The remaining values come from defaultText.
WatermarkInfo bigText(const QString& text)
{
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::Text] = text;
    info[F::FontSize] = QStringLiteral("72");
    info[F::Opacity] = QStringLiteral("100");
    info[F::TextColorArgb] = WatermarkInfo::colorText(Qt::red);
    return info;
}

// Looks at every second pixel of every second row, so a 600 by 800 image is judged by 300 * 400 =
// 120000 samples. Images of unequal size give -1, which fails both the "> 50" and the "== 0"
// checks.
int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

} // namespace

// The worker thread lives across the tests, while widgets and documents are local to one test. The
// tests ask for work, then wait for the widget's signal or for the global queue before they read a
// result.
class TestWatermarkViewWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void pageFitsWidget_data();
    void pageFitsWidget();
    void rendersPendingChanges();
    void racingTasksLeaveNoTrace();

private:
    QImage settledImage(WatermarkViewWidget& widget);

    windowtest::WorkerThread m_worker;
    // Incremented before each open, so that the documents opened here get distinct ids.
    int m_id = 0;
};

QImage TestWatermarkViewWidget::settledImage(WatermarkViewWidget& widget)
{
    // The spy is attached before the request, or a quick render could slip past it. A null image
    // comes back when the wait runs out or no render was seen.
    QSignalSpy rendered(&widget, &WatermarkViewWidget::pixmapUpdated);
    widget.updatePixmap();
    // Earlier renders may still arrive; the last one answers the request just made. The global
    // queue runs in order, so once a task queued behind the request has answered here, every
    // render asked for before it has arrived.
    const auto behind = std::make_shared<bool>(false);
    // The flag is shared, not a captured local: after a timeout this callback may still run when
    // the function has returned.
    DocumentWorker::instance()->async<void>(-1, [] {}, &widget, [behind] { *behind = true; });
    if (!QTest::qWaitFor([&] { return *behind; }, testwait::kStateTimeout) || rendered.isEmpty())
        return QImage();
    return widget.pixmap().toImage();
}

void TestWatermarkViewWidget::pageFitsWidget_data()
{
    QTest::addColumn<QSizeF>("widget");
    QTest::addColumn<QSizeF>("page");
    QTest::addColumn<QRectF>("expected");
    // Margins of 5 leave 390 by 290. The scale is min(390/600, 290/800) = 0.3625, giving 217.5 by
    // 290, and (400 - 217.5) / 2 = 91.25 centres it.
    QTest::newRow("height limits") << QSizeF(400, 300) << QSizeF(600, 800) << QRectF(91.25, 5, 217.5, 290);
    // Here min(390/800, 290/200) = 0.4875 gives 390 by 97.5, with the top at (300 - 97.5) / 2 =
    // 101.25.
    QTest::newRow("width limits") << QSizeF(400, 300) << QSizeF(800, 200) << QRectF(5, 101.25, 390, 97.5);
}

void TestWatermarkViewWidget::pageFitsWidget()
{
    QFETCH(QSizeF, widget);
    QFETCH(QSizeF, page);
    QFETCH(QRectF, expected);
    QCOMPARE(WatermarkViewWidget::fitPageRect(widget, page, 5), expected);
}

void TestWatermarkViewWidget::rendersPendingChanges()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    auto builder = std::make_shared<WatermarkCreate>();
    builder->initFactory(document, true);
    QSizeF pageSize;
    // The page is read on the worker; the call blocks, so pageSize is filled before it is used
    // below.
    DocumentWorker::instance()->sync<void>([&] {
        const auto size = document->page(0)->GetSize();
        pageSize = QSizeF(size.width, size.height);
    });

    WatermarkViewWidget widget;
    widget.resize(400, 300);
    widget.setWatermarkCreate(builder, 4);
    widget.updatePage(0);
    const QImage plain = settledImage(widget);
    QVERIFY(!plain.isNull());
    // The render has one pixel per page unit, cut to whole numbers, whatever the widget's size.
    // Fitting it into the widget is left to pixmapRect.
    QCOMPARE(plain.size(), QSize(int(pageSize.width()), int(pageSize.height())));
    QCOMPARE(widget.pixmapRect(), WatermarkViewWidget::fitPageRect(QSizeF(400, 300), pageSize, 5));

    const WatermarkInfo info = bigText(QStringLiteral("预览水印"));
    widget.appendData(info);
    const QImage marked = settledImage(widget);
    QVERIFY(differingPixels(plain, marked) > 50);
    // The pending lists are read after the queued tasks have run, so that the entry has its
    // watermark object by then.
    DocumentWorker::instance()->flushGlobalQueue();
    QCOMPARE(widget.addInfos().size(), 1);
    QCOMPARE(widget.addInfos().first(), info);
    QVERIFY(widget.addWatermarks().first());

    widget.deleteDate(info);
    // Exactly 0 also rules out a changed image size, which would give -1. The document lists no
    // watermark either, as the preview keeps its changes pending.
    QCOMPARE(differingPixels(plain, settledImage(widget)), 0);
    QVERIFY(listed(document).isEmpty());
}

void TestWatermarkViewWidget::racingTasksLeaveNoTrace()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    auto builder = std::make_shared<WatermarkCreate>();
    builder->initFactory(open.document.get(), true);

    WatermarkViewWidget kept;
    kept.setWatermarkCreate(builder, 4);
    kept.updatePage(0);
    // In each round the clearing and the deletion directly follow the requests, so tasks may still
    // be queued or running when their entries or their widget go away.
    for (int round = 0; round < 50; ++round) {
        kept.appendData(bigText(QString::number(round)));
        kept.addDeleteWatermark(round, WatermarkViewWidget::WatermarkPtr());
        kept.clearData();
        auto* gone = new WatermarkViewWidget;
        gone->setWatermarkCreate(builder, 4);
        gone->updatePage(1);
        gone->appendData(bigText(QStringLiteral("x")));
        delete gone;
    }
    kept.clearData();
    QSignalSpy rendered(&kept, &WatermarkViewWidget::pixmapUpdated);
    kept.updatePixmap();
    // A render that still arrives shows that the worker and the kept widget came through the
    // rounds.
    QVERIFY(rendered.wait(testwait::kStateTimeout));
    kept.clearData();
    DocumentWorker::instance()->flushGlobalQueue();
    // After the flush no earlier task is left to add an entry, so what this clearing leaves empty
    // stays empty.
    kept.clearData();
    QVERIFY(kept.addInfos().isEmpty());
    QVERIFY(kept.deleteIndexes().isEmpty());
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestWatermarkViewWidget test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_watermarkviewwidget.moc"
