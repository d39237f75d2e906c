// Watermarks on open documents: distances through every store, a record from a page script
// added, every watermark removed and brought back in one step, and the messages of the two
// failures.
#include "WatermarkTestSupport.h"

#include "history/AutoSaveWatermarkItem.h"
#include "history/PageCommands.h"
#include "history/UndoStack.h"
#include "protection/WatermarkLibrary.h"

#include <QGraphicsView>

using namespace historytest;
using namespace watermarktest;
using F = WatermarkInfo;

namespace {

// 1 cm and 0.5 cm in points, as the edit dialog stores them.
const QString kOneCentimetre = WatermarkInfo::numberText(72 / 2.54);
// 72 / 2.54 is about 28.35 points and 36 / 2.54 about 14.17. The two differ so that a swap of the
// vertical and the horizontal distance on the way through a store shows up.
const QString kHalfCentimetre = WatermarkInfo::numberText(36 / 2.54);

// Starts from the default record, so each field a test leaves alone holds its default and a test
// sets just what it checks.
WatermarkInfo textWatermark(const QString& text)
{
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::Text] = text;
    return info;
}

} // namespace

// The worker thread is started once and shared by every test, while each test opens a document of
// its own. Changes run on that worker, so the tests call settle() before they read the undo stack,
// the journal or the list of watermarks. Engine objects are touched inside a sync() lambda, and
// plain values are carried out of it.
class TestWatermarkRecords : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void oneCentimetreStaysOneCentimetre_data();
    void oneCentimetreStaysOneCentimetre();
    void removedTogetherAndBackInOneUndo_data();
    void removedTogetherAndBackInOneUndo();
    void nothingToRemove();
    void groupWaitsForEarlierCommands();
    void recordThatIsNoXml();
    void scriptRecordNamesNoFile();
    void watermarkWithoutContentReadsAsEmptyText();

private:
    windowtest::WorkerThread m_worker;
    // Incremented before each open, so the first document gets 1 and no two tests or data rows
    // share an id.
    int m_id = 0;
};

// Two fixtures times three stores give six rows. section('/', 0, 0) keeps the part before the
// first slash, so a row is named "pdf, journal" or "ofd, XML record".
void TestWatermarkRecords::oneCentimetreStaysOneCentimetre_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("store");
    for (const QString& fixture : {QStringLiteral("pdf/pdflatex-4-pages.pdf"), QStringLiteral("ofd/Page5.ofd")}) {
        for (const QString& store : {QStringLiteral("library file"), QStringLiteral("journal"), QStringLiteral("XML record")})
            QTest::newRow(qPrintable(fixture.section('/', 0, 0) + ", " + store)) << fixture << store;
    }
}

// Sends one record through the store named by the row, then checks it twice: in the engine, where
// the distances must read 1 and 0.5, and in the list, where they are points again.
void TestWatermarkRecords::oneCentimetreStaysOneCentimetre()
{
    QFETCH(QString, fixture);
    QFETCH(QString, store);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_id));
    DocumentDetail* document = open.document.get();
    WatermarkInfo info = textWatermark(QStringLiteral("单位"));
    info[F::VerticalDistance] = kOneCentimetre;
    info[F::HorizontalDistance] = kHalfCentimetre;

    if (store == QLatin1String("library file")) {
        // One library object writes and another reads, so the record that is added comes from what
        // was stored and not from the memory of the object it was appended to. last() picks it
        // out, as other templates may stand before it.
        WatermarkLibrary written;
        written.load();
        written.append(info);
        WatermarkLibrary read;
        read.load();
        addAsDialog(document, {read.templates().last()});
    } else if (store == QLatin1String("journal")) {
        // The first item has no document and just carries the changes. The second is built from it
        // for the open document, as in a replay, and apply() runs on the worker.
        AutoSaveWatermarkItem written(nullptr, AutoSaveBlock());
        written.setChanges({info}, {}, {}, {0});
        AutoSaveWatermarkItem replay(document, written);
        DocumentWorker::instance()->sync<void>([&] { QVERIFY(replay.apply()); });
    } else {
        document->importWatermarks(xmlRecord(info));
    }
    // Whatever the chosen store left queued has to be done before the engine is asked, or the read
    // below could come before the watermark is there.
    QVERIFY(open.settle());

    // All three start at 0. If the document has no watermark, GetAt(0) gives null, they stay 0,
    // and the comparisons fail instead of a null pointer being used.
    int unit = 0;
    float vertical = 0;
    float horizontal = 0;
    DocumentWorker::instance()->sync<void>([&] {
        const PdfAutoPtr<nsKestrum::IPDFWatermarks> watermarks(document->pdfDocument()->GetWatermarks());
        // The collection is loaded before GetAt() is asked for an entry. Both engine objects are
        // released at the end of the lambda, still on the worker.
        watermarks->Load(nullptr);
        const PdfAutoPtr<IPDFWatermark> first(watermarks->GetAt(0));
        if (first)
            first->GetPosition(&unit, nullptr, nullptr, &vertical, &horizontal);
    });
    QCOMPARE(unit, 3);
    // A tolerance is needed because the value went from about 28.35 points as text to centimetres
    // as a float. A distance left in points would be off by 27 and fail clearly.
    QVERIFY2(qAbs(vertical - 1.f) < 1e-3f, qPrintable(QString::number(vertical)));
    QVERIFY2(qAbs(horizontal - 0.5f) < 1e-3f, qPrintable(QString::number(horizontal)));
    const QList<WatermarkInfo> back = listed(document);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0][F::Text], QStringLiteral("单位"));
    // The list gives the distance in points again, about 28.35, although the engine holds 1. A
    // hundredth of a point allows for the rounding of both conversions.
    QVERIFY(qAbs(back[0][F::VerticalDistance].toFloat() - kOneCentimetre.toFloat()) < 1e-2f);
    QCOMPARE(back[0][F::UnitKind], QStringLiteral("emUintCentimeters"));
}

void TestWatermarkRecords::removedTogetherAndBackInOneUndo_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("pdf") << "pdf/pdflatex-4-pages.pdf";
    QTest::newRow("ofd") << "ofd/Page5.ofd";
}

// Removes two watermarks with one call and checks that this is one undo step, that one undo brings
// both back with their page ranges, and that the journal follows.
void TestWatermarkRecords::removedTogetherAndBackInOneUndo()
{
    QFETCH(QString, fixture);
    OpenDocument open;
    QVERIFY(open.open(fixture, ++m_id));
    DocumentDetail* document = open.document.get();
    QGraphicsView view;
    // The view is declared after the document and so is destroyed before it. That is why the test
    // detaches it with setView(nullptr) at the end.
    document->setView(&view);
    WatermarkInfo second = textWatermark(QStringLiteral("第二"));
    // The second record is limited to pages 2 to 3, so that after the undo the two can be told
    // apart by their pages as well as by their text.
    second[F::IsAllPages] = QStringLiteral("false");
    second[F::PdfPageNumber] = QStringLiteral("2-3");
    document->importWatermarks(xmlRecord(textWatermark(QStringLiteral("第一"))));
    document->importWatermarks(xmlRecord(second));
    QVERIFY(open.settle());
    QCOMPARE(listed(document).size(), 2);
    // Each import has written one journal block. The same count is expected after the removal is
    // undone, so the undo must leave no trace of the removal there.
    QCOMPARE(open.journalBlocks(), 2);
    const int steps = document->undoStack()->count();

    document->removeWatermarks();
    QVERIFY(open.settle());
    // Two watermarks went, yet the stack may grow by one. One step for each watermark would give
    // steps + 2.
    QCOMPARE(document->undoStack()->count(), steps + 1);
    QVERIFY(listed(document).isEmpty());
    QVERIFY(!document->isInputBlocked());

    document->undo();
    QVERIFY(open.settle());
    QStringList texts;
    for (const WatermarkInfo& info : listed(document))
        texts << info[F::Text] + "@" + info[F::PdfPageNumber];
    // Sorted because the order in which the watermarks come back is not part of the check. The
    // first record named no range and reads back with 1.
    texts.sort();
    QCOMPARE(texts, (QStringList{"第一@1", "第二@2-3"}));
    QCOMPARE(open.journalBlocks(), 2);
    document->setView(nullptr);
}

// A removal with nothing to remove must show one message and leave the undo stack empty.
void TestWatermarkRecords::nothingToRemove()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    QGraphicsView view;
    document->setView(&view);
    // The catcher must exist before the call, since the box is counted right after it.
    WarningCatcher catcher;
    document->removeWatermarks();
    QCOMPARE(catcher.boxes().size(), 1);
    // Each text must equal a whole entry of the box's text list, as QStringList::contains() does
    // not look for parts. On failure the whole list is printed.
    for (const QString& text : {"提示", "没有水印或者水印不是从“QuorvelOFD”创建的。", "知道了"})
        QVERIFY2(catcher.boxes()[0].contains(text), qPrintable(catcher.boxes()[0].join('|')));
    QCOMPARE(document->undoStack()->count(), 0);
    document->setView(nullptr);
}

// Pushes a rotation and then a watermark group while neither can run, and checks that both the
// signals and the journal keep the order of the pushes.
void TestWatermarkRecords::groupWaitsForEarlierCommands()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    QStringList order;
    connect(document, &DocumentDetail::pagesRotated, this, [&] { order << "rotated"; });
    connect(document, &DocumentDetail::watermarkPagesChanged, this, [&] { order << "watermarked"; });
    WatermarkGroupCommand* later = groupCommand(document, {textWatermark(QStringLiteral("后来"))});
    // The worker is held while both commands are pushed.
    QSemaphore held;
    // The semaphore starts with no permits, so acquire() blocks the worker until release() below.
    // Without this hold the rotation could be finished before the group is pushed, and the order
    // would prove nothing about waiting.
    document->async<void>([&held] { held.acquire(); }, [] {});
    QVERIFY(document->pushCommand(new RotatePageCommand(document, {0}, 1)));
    QVERIFY(document->pushCommand(later));
    // Input has to be blocked while the commands wait, and free again once both have run.
    QVERIFY(document->isInputBlocked());
    held.release();
    QVERIFY(open.settle());
    QCOMPARE(order, (QStringList{"rotated", "watermarked"}));
    QVERIFY(!document->isInputBlocked());
    // The journal in the same order.
    QFile journal(document->autoSaveHandler()->journalPath());
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QDataStream in(&journal);
    AutoSaveStream reader(&in);
    // The header comes before the first block, so it must be skipped before nextBlock() is called.
    reader.skipHeader();
    // Blocks are collected until nextBlock() gives none, so an extra block fails the comparison
    // just as a wrong order does.
    QList<int> types;
    while (const auto next = reader.nextBlock())
        types << next->block.value(AutoSaveItem::kTypeKey).toInt();
    QCOMPARE(types, (QList<int>{AutoSaveItem::RotatePageType, AutoSaveItem::WatermarkType}));
}

// A record that cannot be parsed must be refused as a whole, with one message, no undo step and no
// watermark.
void TestWatermarkRecords::recordThatIsNoXml()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    WarningCatcher catcher;
    // The inner record is complete but Track is not closed. This shows that a readable part of a
    // broken document is not added on its own.
    document->importWatermarks(QStringLiteral("<Track><WatermarkInfo><Text>x</Text></WatermarkInfo>"));
    QCOMPARE(catcher.boxes().size(), 1);
    for (const QString& text : {"错误", "无效的XML数据", "知道了"})
        QVERIFY2(catcher.boxes()[0].contains(text), qPrintable(catcher.boxes()[0].join('|')));
    QVERIFY(open.settle());
    QCOMPARE(document->undoStack()->count(), 0);
    QVERIFY(listed(document).isEmpty());
}

// An imported image record is still added as an image watermark, but the file named in its
// FilePath must not be loaded into it.
void TestWatermarkRecords::scriptRecordNamesNoFile()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    const QString path = QDir::current().absoluteFilePath("secret.png");
    // A real picture is saved at the path first. Otherwise the empty imageObject at the end could
    // simply mean that there was no file to load.
    QImage picture(30, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(path));
    WatermarkInfo info = WatermarkInfo::defaultInfo(WatermarkInfo::ImageKind);
    info[F::FilePath] = path;
    document->importWatermarks(xmlRecord(info));
    QVERIFY(open.settle());
    const QList<WatermarkInfo> back = listed(document);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0][F::ElementType], QStringLiteral("emImage"));
    QVERIFY(!back[0].imageObject);
}

void TestWatermarkRecords::watermarkWithoutContentReadsAsEmptyText()
{
    OpenDocument open;
    QVERIFY(open.open(QStringLiteral("pdf/pdflatex-4-pages.pdf"), ++m_id));
    DocumentDetail* document = open.document.get();
    WatermarkInfo info = textWatermark(QStringLiteral("x"));
    // No content is made for this type. The watermark itself is still created, which gives the
    // reading side a watermark whose GetContent() is null.
    info[F::ElementType] = QStringLiteral("emSomethingElse");
    WatermarkInfo back;
    DocumentWorker::instance()->sync<void>([&] {
        WatermarkCreate create;
        create.initFactory(document, false);
        const PdfAutoPtr<IPDFWatermark> watermark = create.createWatermark(info, 4);
        // A failing QVERIFY returns from the lambda, so a null watermark is not dereferenced on
        // the next line.
        QVERIFY(watermark);
        QVERIFY(!PdfAutoPtr<nsKestrum::IPDFWatermarkContent>(watermark->GetContent()));
        back = create.watermarkInfo(watermark, 4);
    });
    // The reader falls back to a text record with empty text. The "x" of the record it was made
    // from must not come back, as the watermark does not hold it.
    QCOMPARE(back[F::ElementType], QStringLiteral("emText"));
    QVERIFY(back[F::Text].isEmpty());
}

// Written out instead of QTEST_MAIN because the tests run under the program's own Application. It
// is made before the test object, and the result of qExec() becomes the exit code, 0 when all
// tests pass.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestWatermarkRecords test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarkrecords.moc"
