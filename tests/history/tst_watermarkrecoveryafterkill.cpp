// A program process puts a text watermark (from a page script's record) and a picture watermark
// (as the watermark dialog applies it, from a picture file) on a document, turns a page, and is
// killed with SIGKILL. The next start restores both watermarks, the picture from the journal's
// own bytes after its file is gone; a damaged watermark record is skipped and the other edits
// still come back.
#include "HistoryTestSupport.h"
#include "KillRecoverySupport.h"

#include "../protection/WatermarkTestSupport.h"

#include "history/AutoSaveStream.h"
#include "history/AutoSaveWatermarkItem.h"

using namespace historytest;
using namespace watermarktest;
using F = WatermarkInfo;

namespace {

const char* const kChildFixture = "LEXVANE_WATERMARK_CHILD";
const char* const kChildPicture = "LEXVANE_WATERMARK_PICTURE";
const char* const kChildExpected = "LEXVANE_WATERMARK_EXPECTED";

// One line per watermark, in a stable order.
QStringList describeWatermarks(DocumentDetail* document)
{
    QStringList lines;
    for (const WatermarkInfo& info : listed(document)) {
        const auto image = info.imageObject;
        lines << QStringLiteral("W:%1|%2|%3|%4|%5x%6")
                     .arg(info[F::ElementType], info[F::Text], info[F::IsAllPages], info[F::PdfPageNumber])
                     .arg(image ? image->GetWidth() : 0)
                     .arg(image ? image->GetHeight() : 0);
    }
    lines.sort();
    return lines;
}

QStringList prefixed(const QString& prefix, const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out << prefix + line;
    return out;
}

int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    windowtest::WorkerThread worker;
    worker.start();
    OpenDocument open;
    if (!open.open(QString::fromLocal8Bit(qgetenv(kChildFixture)), 9))
        return 2;
    DocumentDetail* document = open.document.get();
    killtest::ChildView shown(document, QSize(800, 600));
    if (!QTest::qWaitForWindowExposed(&shown.view))
        return 3;

    WatermarkInfo text = WatermarkInfo::defaultText();
    text[F::Text] = QStringLiteral("机密");
    document->importWatermarks(xmlRecord(text));
    WatermarkInfo picture = WatermarkInfo::defaultInfo(WatermarkInfo::ImageKind);
    picture[F::FilePath] = QString::fromLocal8Bit(qgetenv(kChildPicture));
    picture[F::IsAllPages] = QStringLiteral("false");
    picture[F::PdfPageNumber] = QStringLiteral("1,3");
    addAsDialog(document, {picture});
    if (!open.settle())
        return 4;
    const QStringList before = describePages(document);
    shown.view.onRotatePage({1}, 1);
    if (!QTest::qWaitFor([&] { return open.journalBlocks() == 3; }, 20000))
        return 5;
    const QStringList lines = prefixed("P:", describePages(document)) + prefixed("B:", before)
                              + describeWatermarks(document)
                              + QStringList{"J:" + document->autoSaveHandler()->journalPath()};
    return killtest::reportReadyAndWait(app, kChildExpected, lines, 6);
}

// Rewrites the journal with the picture's description in the watermark blocks cut in half; the
// blocks themselves stay whole.
bool cutPictureDescription(const QString& journalPath)
{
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint32 header[2] = {1, count};
    file.write(reinterpret_cast<const char*>(header), sizeof(header));
    file.write(blocks);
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
    if (blocks.size() != 3)
        return false;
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

private:
    windowtest::WorkerThread m_worker;
};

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
    const QString journal = lines.filter(QRegularExpression("^J:")).value(0).mid(2);
    QStringList watermarks = lines.filter(QRegularExpression("^W:"));
    QStringList pages = lines.filter(QRegularExpression("^P:"));
    QCOMPARE(watermarks.size(), 2);
    QVERIFY(watermarks.join('\n').contains(QStringLiteral("W:emImage||false|1,3|40x30")));
    QVERIFY(watermarks.join('\n').contains(QStringLiteral("W:emText|机密|true|1|0x0")));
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
    QCOMPARE(tips.tips().size(), damage == QLatin1String("block") ? 1 : 0);
}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildFixture))
        return runChild(argc, argv);
    Application app(argc, argv);
    TestWatermarkRecoveryAfterKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarkrecoveryafterkill.moc"
