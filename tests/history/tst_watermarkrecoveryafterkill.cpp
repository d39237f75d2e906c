// A program process puts a text watermark (from a page script's record) and a picture watermark
// (as the watermark dialog applies it, from a picture file) on a document, turns a page, and is
// killed with SIGKILL. The next start restores both watermarks, the picture from the journal's
// own bytes after its file is gone; a damaged watermark record is skipped and the other edits
// still come back. Deletions and moves made in the watermark manager's edit view come back as
// the user left them, in whatever order they were made.
#include "HistoryTestSupport.h"
#include "KillRecoverySupport.h"

#include "../protection/WatermarkTestSupport.h"

#include "dialogs/StandardMessageBox.h"
#include "history/AutoSaveStream.h"
#include "history/AutoSaveWatermarkItem.h"
#include "protection/ConfigViewBtn.h"
#include "protection/ConfigViewWidget.h"
#include "protection/WatermarkEditDialog.h"
#include "protection/WatermarkViewDialog.h"
#include "widgets/PageRangeWidget.h"

using namespace historytest;
using namespace watermarktest;
using F = WatermarkInfo;

namespace {

// A child process puts watermarks on a document, either directly or through the manager's edit
// view, and is killed; the test then restores the document and compares. The child's findings
// travel as lines in one text file, each with a letter in front that tells its kind, and the test
// sorts them out by that letter. Between the kill and the restart a test row may damage the
// journal, in which case the expected lines are reduced to what must survive.
const char* const kChildFixture = "LEXVANE_WATERMARK_CHILD";
const char* const kChildPicture = "LEXVANE_WATERMARK_PICTURE";
const char* const kChildExpected = "LEXVANE_WATERMARK_EXPECTED";
const char* const kChildSteps = "LEXVANE_WATERMARK_STEPS";

// One line per watermark, in a stable order.
QStringList describeWatermarks(DocumentDetail* document)
{
    // Gives lines such as "W:emImage||false|1,3|40x30"; a watermark without an image object ends
    // in 0x0. The picture's size thus shows whether its pixels came back, not just its
    // description.
    QStringList lines;
    for (const WatermarkInfo& info : listed(document)) {
        const auto image = info.imageObject;
        lines << QStringLiteral("W:%1|%2|%3|%4|%5x%6")
                     .arg(info[F::ElementType], info[F::Text], info[F::IsAllPages], info[F::PdfPageNumber])
                     .arg(image ? image->GetWidth() : 0)
                     .arg(image ? image->GetHeight() : 0);
    }
    // Sorting hides the engine's order on purpose of comparison; watermarkList() is the one that
    // keeps it.
    lines.sort();
    return lines;
}

// The watermarks in the engine's list order: text and pages.
QStringList watermarkList(DocumentDetail* document)
{
    // The pages are indexes from 0, so a watermark set on page 2 reads "L:乙|1".
    QStringList lines;
    for (const WatermarkInfo& info : listed(document)) {
        QStringList pages;
        for (int page : info.pageIndexes(document->pageCount()))
            pages << QString::number(page);
        lines << QStringLiteral("L:%1|%2").arg(info[F::Text], pages.join(QLatin1Char(',')));
    }
    return lines;
}

// Marks lines by kind, so several lists can share the one expected file and be filtered out again.
QStringList prefixed(const QString& prefix, const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out << prefix + line;
    return out;
}

// Runs the watermark manager's edit view on the document through its widgets: "dN" deletes the
// watermark the dialog listed at N (answering yes), "mN:P" moves it to page P through the edit
// dialog; then applies.
bool editInManager(DocumentDetail* document, const QStringList& steps)
{
    // Applies all steps in a single apply() at the end, so they reach the journal as one block.
    // Returns false when the dialog cannot be prepared or a step names a thumbnail that is not
    // there.
    WatermarkViewDialog dialog(nullptr);
    if (!dialog.prepare(WatermarkViewDialog::kEditWatermark, document))
        return false;
    // Searches by the button's own index and not by its place in the strip. In "d0,d2" the 2 still
    // means the third watermark after the first was deleted.
    const auto thumbnail = [&](int position) -> ConfigViewBtn* {
        for (ConfigViewBtn* button : dialog.strip()->buttons())
            if (button->index() == position)
                return button;
        return nullptr;
    };
    // A click below does not return until its box or dialog is closed, so the answer has to come
    // from a timer that fires meanwhile.
    QTimer driver;
    QString page;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* box = qobject_cast<StandardMessageBox*>(widget)) {
                for (QPushButton* button : box->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("是"))
                        button->click();
            } else if (auto* edit = qobject_cast<WatermarkEditDialog*>(widget)) {
                // Steps count pages from 1 and the widget from 0: "m0:4" selects index 3.
                edit->findChild<PageRangeWidget*>()->setPages({page.toInt() - 1}, document->pageCount());
                edit->findChild<QToolButton*>(QStringLiteral("DialogApplyBtn"))->click();
            }
        }
    });
    driver.start(10);
    for (const QString& step : steps) {
        // Takes the number between the letter and the colon: "m0:4" gives 0, and "d2", which has
        // no colon, gives 2.
        ConfigViewBtn* target = thumbnail(step.mid(1).section(QLatin1Char(':'), 0, 0).toInt());
        if (!target)
            return false;
        // Set before the click, because the timer reads it while the click is still being handled.
        page = step.section(QLatin1Char(':'), 1);
        const char* name = step.startsWith(QLatin1Char('d')) ? "WatermarkViewDeleteBtn" : "WatermarkViewEditBtn";
        target->findChild<QToolButton*>(QLatin1String(name))->click();
    }
    dialog.apply();
    return true;
}

// Three watermarks, on pages 1, 2 and 3, then the steps in the manager.
int runManagerChild(int argc, char** argv)
{
    return killtest::runEditingChild(argc, argv, kChildFixture, QSize(800, 600),
                                     [](QCoreApplication& app, OpenDocument& open, killtest::ChildView&) {
        DocumentDetail* document = open.document.get();
        QList<WatermarkInfo> three;
        for (const QString& text : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}) {
            WatermarkInfo info = WatermarkInfo::defaultText();
            info[F::Text] = text;
            info[F::IsAllPages] = QStringLiteral("false");
            // The list grows by one each round, so the page numbers come out as 1, 2 and 3.
            info[F::PdfPageNumber] = QString::number(three.size() + 1);
            three << info;
        }
        addAsDialog(document, three);
        // The manager numbers what it finds listed, so all three must have arrived before the
        // steps refer to them.
        if (!open.settle() || listed(document).size() != 3)
            return killtest::notReady(4, "the three watermarks to be listed");
        if (!editInManager(document, QString::fromLocal8Bit(qgetenv(kChildSteps)).split(QLatin1Char(','))))
            return killtest::notReady(5, "the steps in the watermark manager");
        // One block holds the three additions, the other everything the manager applied, however
        // many steps there were.
        if (!open.settle() || !QTest::qWaitFor([&] { return open.journalBlocks() == 2; }, testwait::kStateTimeout))
            return killtest::notReady(6, "the journal's two blocks");
        return killtest::reportReadyAndWait(app, kChildExpected, watermarkList(document), 7);
    });
}

int runChild(int argc, char** argv)
{
    return killtest::runEditingChild(argc, argv, kChildFixture, QSize(800, 600),
                                     [](QCoreApplication& app, OpenDocument& open, killtest::ChildView& shown) {
        // The three edits have a fixed order, text, picture, page turn, and
        // cutJournalInsidePictureBlock() counts on it.
        DocumentDetail* document = open.document.get();
        WatermarkInfo text = WatermarkInfo::defaultText();
        text[F::Text] = QStringLiteral("机密");
        document->importWatermarks(xmlRecord(text));
        WatermarkInfo picture = WatermarkInfo::defaultInfo(WatermarkInfo::ImageKind);
        picture[F::FilePath] = QString::fromLocal8Bit(qgetenv(kChildPicture));
        picture[F::IsAllPages] = QStringLiteral("false");
        picture[F::PdfPageNumber] = QStringLiteral("1,3");
        addAsDialog(document, {picture});
        if (!open.settle())
            return killtest::notReady(4, "the watermarks to settle");
        // Taken with both watermarks on but before the turn, as the state expected when the turn's
        // block is lost.
        const QStringList before = describePages(document);
        shown.view.onRotatePage({1}, 1);
        // One block each for the text, the picture and the turn. The lines are collected after
        // this, so they show the state that the journal holds.
        if (!QTest::qWaitFor([&] { return open.journalBlocks() == 3; }, testwait::kStateTimeout))
            return killtest::notReady(5, "the journal's three blocks");
        // The journal's path goes along so that the test can damage that very file after the kill.
        const QStringList lines = prefixed("P:", describePages(document)) + prefixed("B:", before)
                                  + describeWatermarks(document)
                                  + QStringList{"J:" + document->autoSaveHandler()->journalPath()};
        return killtest::reportReadyAndWait(app, kChildExpected, lines, 6);
    });
}

// Rewrites the journal with the picture's description in the watermark blocks cut in half; the
// blocks themselves stay whole.
bool cutPictureDescription(const QString& journalPath)
{
    // Reads every block, shortens the picture descriptions it finds and writes the whole journal
    // anew. Serializing the blocks again keeps their framing valid although an element has become
    // shorter.
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    AutoSaveStream reader(&in);
    reader.skipHeader();
    QByteArray blocks;
    qint32 count = 0;
    bool cut = false;
    while (const std::optional<AutoSaveStream::PositionedBlock> next = reader.nextBlock()) {
        AutoSaveBlock block = next->block;
        // A block without this key gives an empty list; it passes through the loop untouched and
        // is written back as it was.
        QList<AutoSaveValue> added = block.value(QStringLiteral("AddWatermarkList")).toList();
        for (AutoSaveValue& element : added) {
            WatermarkInfo info;
            const QByteArray bytes = element.toByteArray();
            if (AutoSaveWatermarkItem::fromBytes(bytes, &info) && info[F::ElementType] == QLatin1String("emImage")) {
                element = AutoSaveValue::of(bytes.left(bytes.size() / 2));
                cut = true;
            }
        }
        if (!added.isEmpty())
            block[QStringLiteral("AddWatermarkList")] = AutoSaveValue::fromList(added);
        blocks += AutoSaveStream::serialize(block);
        ++count;
    }
    file.close();
    // Opened again with truncation, because the new content is shorter and the old tail must not
    // remain.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The header is two 32-bit integers in the machine's byte order, the second being the number
    // of blocks, which has to match what follows.
    const qint32 header[2] = {1, count};
    file.write(reinterpret_cast<const char*>(header), sizeof(header));
    file.write(blocks);
    // False when no picture description was found, so the test stops there and does not go on with
    // an undamaged journal.
    return cut;
}

// Cuts the journal inside the picture's block, which the turn follows.
bool cutJournalInsidePictureBlock(const QString& journalPath)
{
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QDataStream in(&file);
    AutoSaveStream reader(&in);
    reader.skipHeader();
    QList<AutoSaveStream::PositionedBlock> blocks;
    while (const std::optional<AutoSaveStream::PositionedBlock> next = reader.nextBlock())
        blocks << *next;
    // The index used below is that of the picture's block just when the text, the picture and the
    // turn are all there.
    if (blocks.size() != 3)
        return false;
    // Ends the file in the middle of the block: at position 100 with length 60 it would keep 130
    // bytes. The turn's block behind it goes as well.
    return file.resize(blocks[1].position + blocks[1].length / 2);
}

} // namespace

class TestWatermarkRecoveryAfterKill : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_worker.start(); }
    void cleanupTestCase() { m_worker.stop(); }
    void watermarksComeBack_data();
    void watermarksComeBack();
    void managerEditsComeBack_data();
    void managerEditsComeBack();

private:
    windowtest::WorkerThread m_worker;
};

// An empty damage leaves the journal as the child wrote it; "description" spoils one element,
// "block" the rest of the file.
void TestWatermarkRecoveryAfterKill::watermarksComeBack_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("damage");
    QTest::newRow("pdf") << "pdf/pdflatex-4-pages.pdf" << "";
    QTest::newRow("ofd") << "ofd/Page5.ofd" << "";
    QTest::newRow("pdf, picture description cut") << "pdf/pdflatex-4-pages.pdf" << "description";
    QTest::newRow("ofd, journal cut inside the picture's block") << "ofd/Page5.ofd" << "block";
}

void TestWatermarkRecoveryAfterKill::watermarksComeBack()
{
    QFETCH(QString, fixture);
    QFETCH(QString, damage);
    BackupRegistry::instance()->removeAll();
    const QString picturePath = QDir::current().absoluteFilePath("stamp.png");
    // The size of 40 by 30 is what the description of the picture watermark must show further
    // down.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QVERIFY(picture.save(picturePath));

    const QString expectedPath = QDir::current().absoluteFilePath("expected-watermarks.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFixture, fixture);
    environment.insert(kChildPicture, picturePath);
    environment.insert(kChildExpected, expectedPath);
    QStringList lines;
    const QString failure = killtest::runChildAndKill(environment, expectedPath, &lines);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The picture comes from the journal, not from its file.
    QVERIFY(QFile::remove(picturePath));

    qInfo() << lines;
    // value(0) gives an empty string if the line is missing, and mid(2) takes off the "J:".
    const QString journal = lines.filter(QRegularExpression("^J:")).value(0).mid(2);
    QStringList watermarks = lines.filter(QRegularExpression("^W:"));
    QStringList pages = lines.filter(QRegularExpression("^P:"));
    QCOMPARE(watermarks.size(), 2);
    // The child's own state is checked before the restore, so a watermark that was not applied
    // properly does not pass for a recovery fault.
    QVERIFY(watermarks.join('\n').contains(QStringLiteral("W:emImage||false|1,3|40x30")));
    QVERIFY(watermarks.join('\n').contains(QStringLiteral("W:emText|机密|true|1|0x0")));
    // The picture is lost but the blocks are whole, so the page turn after it must still come back
    // and the pages stay as expected.
    if (damage == QLatin1String("description")) {
        QVERIFY(cutPictureDescription(journal));
        watermarks = watermarks.filter(QStringLiteral("emText"));
    } else if (damage == QLatin1String("block")) {
        QVERIFY(cutJournalInsidePictureBlock(journal));
        watermarks = watermarks.filter(QStringLiteral("emText"));
        pages = prefixed("P:", lines.filter(QRegularExpression("^B:")).replaceInStrings(QRegularExpression("^B:"), ""));
    }

    // A journal cut short is told in a tip box once restored.
    windowtest::BoxAnswerer tips({QStringLiteral("reject")});
    killtest::restoreOnNextStart([&](DocumentDetail* restored) {
        QCOMPARE(describeWatermarks(restored), watermarks);
        QCOMPARE(prefixed("P:", describePages(restored)), pages);
    });
    // A shortened description is skipped without a message; a journal that ends early brings one.
    QCOMPARE(tips.tips().size(), damage == QLatin1String("block") ? 1 : 0);
}

// The watermarks start on page indexes 0, 1 and 2. After "m0:4,d1" 乙 is gone, 丙 keeps index 2 and
// 甲 has index 3; the moved one is listed last. Swapping the steps must give the same list.
void TestWatermarkRecoveryAfterKill::managerEditsComeBack_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("expected");
    const QString pdf = QStringLiteral("pdf/pdflatex-4-pages.pdf");
    QTest::newRow("delete first, then third") << pdf << "d0,d2" << QStringList{"L:乙|1"};
    QTest::newRow("delete third, then first") << pdf << "d2,d0" << QStringList{"L:乙|1"};
    QTest::newRow("move first to page 4, then delete second")
        << pdf << "m0:4,d1" << QStringList{"L:丙|2", "L:甲|3"};
    QTest::newRow("delete second, then move first to page 4")
        << pdf << "d1,m0:4" << QStringList{"L:丙|2", "L:甲|3"};
    QTest::newRow("ofd: move first to page 5, then delete second")
        << QStringLiteral("ofd/Page5.ofd") << "m0:5,d1" << QStringList{"L:丙|2", "L:甲|4"};
}

void TestWatermarkRecoveryAfterKill::managerEditsComeBack()
{
    QFETCH(QString, fixture);
    QFETCH(QString, steps);
    QFETCH(QStringList, expected);
    BackupRegistry::instance()->removeAll();
    const QString expectedPath = QDir::current().absoluteFilePath("expected-list.txt");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildFixture, fixture);
    environment.insert(kChildSteps, steps);
    environment.insert(kChildExpected, expectedPath);
    QStringList live;
    const QString failure = killtest::runChildAndKill(environment, expectedPath, &live);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The live result is compared with the table first, so a fault in the manager shows here and
    // one in the recovery in the comparison after it.
    QCOMPARE(live, expected);
    killtest::restoreOnNextStart([&](DocumentDetail* restored) { QCOMPARE(watermarkList(restored), live); });
}

// The steps variable has to be asked for first: the manager's child is also given kChildFixture,
// and the other order would send it into runChild().
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildSteps))
        return runManagerChild(argc, argv);
    if (!qEnvironmentVariableIsEmpty(kChildFixture))
        return runChild(argc, argv);
    Application app(argc, argv);
    TestWatermarkRecoveryAfterKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarkrecoveryafterkill.moc"
