// The journal record of a watermark group: the bytes of a description, what damaged bytes
// give, and the lists of a block.
#include "app/Application.h"
#include "history/AutoSaveWatermarkItem.h"

#include <QDataStream>
#include <QtTest>

using F = WatermarkInfo;

namespace {

// Checks how a watermark description is turned into bytes for the journal and back, without
// opening a document or a window. The descriptions go through toBytes() and fromBytes(), and the
// last test goes through the lists of a whole block. The rules kept here are that damaged bytes
// are refused without touching the target, that a stored path is not followed, and that one bad
// list element does not cost the others. This helper supplies the description with a picture,
// whose image follows the strings in the bytes.
WatermarkInfo picture()
{
    WatermarkInfo info = WatermarkInfo::defaultInfo(WatermarkInfo::ImageKind);
    info[F::Name] = QStringLiteral("图章");
    info.image = QImage(40, 30, QImage::Format_ARGB32);
    info.image.fill(QColor(200, 30, 30));
    return info;
}

} // namespace

class TestWatermarkJournal : public QObject {
    Q_OBJECT

private slots:
    void nameIsStoredTwice();
    void descriptionComesBack_data();
    void descriptionComesBack();
    void damagedBytesAreRefused_data();
    void damagedBytesAreRefused();
    void fileNamedInTheRecordIsNeverRead();
    void blockLists();
};

// A text watermark stores no image, so its bytes can be read as strings to the very end. The count
// is one string per field plus the second Name, which stands directly behind the first and before
// ElementType.
void TestWatermarkJournal::nameIsStoredTwice()
{
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[F::Name] = QStringLiteral("n");
    info[F::ElementType] = QStringLiteral("emText");
    QDataStream stream(AutoSaveWatermarkItem::toBytes(info));
    QStringList strings;
    while (!stream.atEnd()) {
        QString text;
        stream >> text;
        strings << text;
    }
    QCOMPARE(strings.size(), 29);
    QCOMPARE(strings.mid(0, 4), (QStringList{info[F::InfoID], "n", "n", "emText"}));
    QCOMPARE(strings.last(), info[F::FileIndex]);
}

void TestWatermarkJournal::descriptionComesBack_data()
{
    QTest::addColumn<WatermarkInfo>("info");
    WatermarkInfo text = WatermarkInfo::defaultText();
    text[F::Text] = QStringLiteral("机密");
    text[F::VerticalDistance] = QStringLiteral("28.3465");
    QTest::newRow("text") << text;
    QTest::newRow("picture") << picture();
    QTest::newRow("file") << WatermarkInfo::defaultInfo(WatermarkInfo::FileKind);
}

void TestWatermarkJournal::descriptionComesBack()
{
    QFETCH(WatermarkInfo, info);
    WatermarkInfo read;
    QVERIFY(AutoSaveWatermarkItem::fromBytes(AutoSaveWatermarkItem::toBytes(info), &read));
    // Walks every field by number, so a field added later is covered without a change here.
    for (int field = 0; field < F::FieldCount; ++field)
        QCOMPARE(read[F::Field(field)], info[F::Field(field)]);
    QCOMPARE(read.image.size(), info.image.size());
    // The pixel is compared when there is a picture; a null image has none to read.
    if (!info.image.isNull())
        QCOMPARE(read.image.pixelColor(5, 5), info.image.pixelColor(5, 5));
}

void TestWatermarkJournal::damagedBytesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray text = AutoSaveWatermarkItem::toBytes(WatermarkInfo::defaultText());
    const QByteArray image = AutoSaveWatermarkItem::toBytes(picture());
    // Where the strings end and the image begins.
    QByteArray strings;
    {
        // The same description as a file kind is written without its image, so its size gives the
        // place where the image begins. It is two bytes short, as emFile has one UTF-16 character
        // less than emImage; the cut halfway into the PNG leaves ample room for that.
        WatermarkInfo noPicture = picture();
        noPicture[F::ElementType] = QStringLiteral("emFile");
        strings = AutoSaveWatermarkItem::toBytes(noPicture);
    }
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut inside the strings") << text.left(text.size() / 2);
    // Two bytes are one UTF-16 character, or half of the length field if the last string is empty.
    // Either way the last string is incomplete.
    QTest::newRow("cut before the last string") << text.left(text.size() - 2);
    QTest::newRow("cut inside the PNG") << image.left(strings.size() + (image.size() - strings.size()) / 2);
    // A length of 3 bytes followed by three bytes: all the data is there, but UTF-16 text needs an
    // even number.
    QTest::newRow("odd string length") << QByteArray::fromHex("00000003414243");
    // Promises 2147483632 bytes and has none behind the length.
    QTest::newRow("length past the end") << QByteArray::fromHex("7ffffff0");
}

void TestWatermarkJournal::damagedBytesAreRefused()
{
    QFETCH(QByteArray, bytes);
    // The target starts out filled, so a refused read that had already overwritten it would show
    // in InfoID.
    WatermarkInfo read = WatermarkInfo::defaultText();
    const QString before = read[F::InfoID];
    QVERIFY(!AutoSaveWatermarkItem::fromBytes(bytes, &read));
    QCOMPARE(read[F::InfoID], before);
}

void TestWatermarkJournal::fileNamedInTheRecordIsNeverRead()
{
    // The picture really exists at that path, so a reader that opened it would get a non-null
    // image and fail the test.
    const QString path = QDir::current().absoluteFilePath("picture.png");
    QImage(20, 20, QImage::Format_RGB32).save(path);
    // A record that names a file and stores no picture.
    WatermarkInfo info = WatermarkInfo::defaultInfo(WatermarkInfo::ImageKind);
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        for (int field = 0; field < F::FieldCount; ++field) {
            // Writes the record by hand in the layout fromBytes() expects: the fields in order,
            // Name twice, then the image, here a null one.
            stream << (field == F::FilePath ? path : info[F::Field(field)]);
            if (field == F::Name)
                stream << info[F::Name];
        }
        stream << QImage();
    }
    WatermarkInfo read;
    QVERIFY(AutoSaveWatermarkItem::fromBytes(bytes, &read));
    QVERIFY(read[F::FilePath].isEmpty());
    QVERIFY(read.image.isNull());
}

void TestWatermarkJournal::blockLists()
{
    WatermarkInfo text = WatermarkInfo::defaultText();
    AutoSaveWatermarkItem item(nullptr, AutoSaveBlock());
    // In order: the added descriptions, the deleted positions, the updates as pairs of position
    // and description, and the pages.
    item.setChanges({text, picture()}, {2, 0}, {qMakePair(1, text)}, {0, 1, 2});
    // An update is split over two lists, the bytes in one and the positions in the other, which
    // have to be matched up again by index.
    QCOMPARE(item.keys(), (QStringList{"AddWatermarkList", "DelWatermarkList", "PageList", "UpWatermarkByteList",
                                       "UpWatermarkIndexList"}));
    QCOMPARE(item.addedWatermarks().size(), 2);
    QCOMPARE(item.addedWatermarks()[1].image.size(), QSize(40, 30));
    QCOMPARE(item.deletedPositions(), (QList<int>{2, 0}));
    QCOMPARE(item.pageList(), (QList<int>{0, 1, 2}));
    QCOMPARE(item.updatedWatermarks().size(), 1);
    QCOMPARE(item.updatedWatermarks()[0].first, 1);
    QCOMPARE(item.updatedWatermarks()[0].second, text);

    // A damaged element is skipped, the others stay; update lists of different lengths pair
    // nothing.
    AutoSaveBlock block = item;
    QList<AutoSaveValue> added = block.value("AddWatermarkList").toList();
    // Twenty bytes are far too few for all the strings, so this element can no longer be read.
    added[0] = AutoSaveValue::of(added[0].toByteArray().left(20));
    block["AddWatermarkList"] = AutoSaveValue::fromList(added);
    // Two positions now face one description, so no pairing can be relied on and none is made.
    block["UpWatermarkIndexList"] = AutoSaveValue::fromVariants({1, 2});
    AutoSaveWatermarkItem damaged(nullptr, block);
    QCOMPARE(damaged.addedWatermarks().size(), 1);
    // The picture was the second element; finding it first shows that the cut text was left out
    // and not kept as an empty description.
    QCOMPARE(damaged.addedWatermarks()[0][F::ElementType], QStringLiteral("emImage"));
    QVERIFY(damaged.updatedWatermarks().isEmpty());
    QVERIFY(AutoSaveWatermarkItem(nullptr, AutoSaveBlock()).addedWatermarks().isEmpty());
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestWatermarkJournal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watermarkjournal.moc"
