// The journal's byte format: blocks as written, and what the reader makes of damaged or
// hostile bytes.
#include "history/AutoSaveStream.h"

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

namespace {

// Spells out a key as QDataStream writes a QString: the length in bytes, then each UTF-16 unit,
// all big-endian. "PageIndex" has 9 characters, so it becomes the number 18 and 18 bytes, 22 in
// all. The QString operator is not used, so the expected bytes stand on their own.
QByteArray utf16Key(const char* key)
{
    const QString text = QString::fromLatin1(key);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(text.size() * 2);
    for (const QChar c : text)
        out << quint16(c.unicode());
    return bytes;
}

// The stored form of a QVariant holding an int: type id, null flag, value, which is 4 + 1 + 4 = 9
// bytes. The casts fix the width of each field; a plain int in place of qint8 would shift
// everything after it.
QByteArray intVariant(qint32 value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(QMetaType::Int) << qint8(0) << value;
    return bytes;
}

// Reads blocks until the reader stops, as recovery does.
QList<AutoSaveBlock> readAll(const QByteArray& bytes, int* status)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream data(&buffer);
    AutoSaveStream stream(&data);
    QList<AutoSaveBlock> blocks;
    while (!data.atEnd()) {
        const AutoSaveBlock block = stream.readBlock();
        // The status is looked at before the block is kept, so a block that broke off halfway
        // never reaches the list. An empty block also ends the loop, but leaves the status Good,
        // so callers can tell the two stops apart.
        if (stream.status() != AutoSaveStream::Good || block.isEmpty())
            break;
        blocks << block;
    }
    *status = stream.status();
    return blocks;
}

// The damaged-input rows use this as their intact block, and damagedInput() checks PageIndex
// against the 2 set here, so the two must change together.
AutoSaveBlock sampleBlock()
{
    AutoSaveBlock block;
    block.insert(QStringLiteral("PageIndex"), AutoSaveValue::of(2));
    block.insert(QStringLiteral("__Type__"), AutoSaveValue::of(0));
    return block;
}

} // namespace

class TestAutoSaveStream : public QObject {
    Q_OBJECT

private slots:
    void blockBytesInTheStoredLayout();
    void listsKeepOnlyValuesAndLists();
    void roundTripOfEveryStoredType();
    void damagedInput_data();
    void damagedInput();
    void laterKeyReplacesEarlier();
    void blocksAtTheBudgetsReadWhole();
};

void TestAutoSaveStream::blockBytesInTheStoredLayout()
{
    // Byte 1 opens the block, 4 stands before each value and 2 closes it: 2 + 22 + 9 for
    // PageIndex, 1 + 20 + 9 for __Type__, 1 for the end, 64 bytes in all.
    const QByteArray expected = QByteArray("\x01\x04", 2) + utf16Key("PageIndex") + intVariant(2)
        + QByteArray("\x04", 1) + utf16Key("__Type__") + intVariant(0) + QByteArray("\x02", 1);
    QCOMPARE(AutoSaveStream::serialize(sampleBlock()), expected);
    QCOMPARE(AutoSaveStream::serialize(AutoSaveBlock()), QByteArray("\x01\x02", 2));

    // Keys come out sorted by character code, not in the order of insertion: 'P' is 0x50, '_' is
    // 0x5f and 'd' is 0x64. The expected bytes above depend on this, since sampleBlock() could
    // insert its keys either way round.
    AutoSaveBlock ordered;
    ordered.insert(QStringLiteral("desRects"), AutoSaveValue::of(1));
    ordered.insert(QStringLiteral("__Type__"), AutoSaveValue::of(1));
    ordered.insert(QStringLiteral("PageIndex"), AutoSaveValue::of(1));
    QCOMPARE(ordered.keys(), (QStringList{"PageIndex", "__Type__", "desRects"}));

    // An empty block reads back empty with a good status.
    QBuffer buffer;
    buffer.setData(QByteArray("\x01\x02", 2));
    buffer.open(QIODevice::ReadOnly);
    QDataStream data(&buffer);
    AutoSaveStream stream(&data);
    // Read directly and not through readAll(), which stops at an empty block without returning it.
    QVERIFY(stream.readBlock().isEmpty());
    QCOMPARE(stream.status(), int(AutoSaveStream::Good));
}

void TestAutoSaveStream::listsKeepOnlyValuesAndLists()
{
    // [4, 7], [2] and [4, 8, 9]: only the first is an element.
    const AutoSaveValue odd(List, QVariantList{QVariantList{4, 7}, QVariantList{2}, QVariantList{4, 8, 9}});
    // An element has to be a pair of unit tag and payload, with 4 the tag of a plain value. [2]
    // has no payload and [4, 8, 9] has one item too many.
    const QList<AutoSaveValue> elements = odd.toList();
    QCOMPARE(elements.size(), 1);
    QCOMPARE(elements.first().toInt(), 7);

    // The count written is that of the surviving elements.
    AutoSaveBlock block;
    // The BlockEnd unit is dropped, so the count must be 1. With a count of 2 the reader would
    // take the block's end tag for the start of another element, and the status would not stay
    // Good.
    block.insert(QStringLiteral("L"), AutoSaveValue::fromList({AutoSaveValue::of(5), AutoSaveValue(BlockEnd, {})}));
    int status = -1;
    const QList<AutoSaveBlock> read = readAll(AutoSaveStream::serialize(block), &status);
    QCOMPARE(status, int(AutoSaveStream::Good));
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().value("L").toVariants(), QVariantList{5});
}

void TestAutoSaveStream::roundTripOfEveryStoredType()
{
    AutoSaveBlock block;
    block.insert("i", AutoSaveValue::of(-3));
    block.insert("b", AutoSaveValue::of(true));
    block.insert("s", AutoSaveValue::of(QStringLiteral("页面")));
    // The explicit length is needed because the first byte is zero; without it the array would be
    // built as a C string and end up empty.
    block.insert("a", AutoSaveValue::of(QByteArray("\x00\xff", 2)));
    block.insert("r", AutoSaveValue::of(QRectF(1, 2, 3, 4)));
    block.insert("z", AutoSaveValue::of(QSizeF(595, 842)));
    block.insert("l", AutoSaveValue::fromVariants({QRectF(0, 0, 1, 1), QRectF(2, 2, 1, 1)}));
    // Two blocks back to back show that the reader consumes exactly the bytes of the first one; a
    // byte too many or too few would spoil the second.
    const QByteArray bytes = AutoSaveStream::serialize(block) + AutoSaveStream::serialize(sampleBlock());
    int status = -1;
    const QList<AutoSaveBlock> read = readAll(bytes, &status);
    QCOMPARE(status, int(AutoSaveStream::Good));
    QCOMPARE(read.size(), 2);
    const AutoSaveBlock& first = read.first();
    QCOMPARE(first.value("i").toInt(), -3);
    QCOMPARE(first.value("b").toBool(), true);
    QCOMPARE(first.value("s").toString(), QStringLiteral("页面"));
    QCOMPARE(first.value("a").toByteArray(), QByteArray("\x00\xff", 2));
    QCOMPARE(first.value("r").toRectF(), QRectF(1, 2, 3, 4));
    QCOMPARE(first.value("z").toSizeF(), QSizeF(595, 842));
    QCOMPARE(first.value("l").toVariants(), (QVariantList{QRectF(0, 0, 1, 1), QRectF(2, 2, 1, 1)}));
    // A key the block does not hold reads as 0 instead of failing.
    QCOMPARE(first.value("missing").toInt(), 0);
}

void TestAutoSaveStream::damagedInput_data()
{
    // Each row gives the raw bytes, the number of whole blocks in front of the damage, and the
    // warning the reader has to print. A wrong tag where a block should start gives one text, a
    // bad or missing unit within a block the other.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("goodBlocks");
    QTest::addColumn<QString>("warning");

    const QByteArray good = AutoSaveStream::serialize(sampleBlock());
    QTest::newRow("not a block") << QByteArray("\x07\x01\x02", 3) << 0 << "AutoSaveStream is invalid";
    QTest::newRow("after two good blocks") << good + good + QByteArray("\x09", 1) << 2 << "AutoSaveStream is invalid";
    // Takes off the end tag and the last two bytes of the final int, so the block breaks off
    // within a value. The next row loses the end tag alone: all its values are complete, yet the
    // block still does not count.
    QTest::newRow("cut short") << good + good.left(good.size() - 3) << 1 << "Invalid Unit Appear";
    QTest::newRow("end tag missing") << good + good.left(good.size() - 1) << 1 << "Invalid Unit Appear";
    QTest::newRow("block inside a block") << good + QByteArray("\x01\x01\x02", 3) << 1 << "Invalid Unit Appear";
    QTest::newRow("unknown unit tag") << good + QByteArray("\x01\x07\x02", 3) << 1 << "Invalid Unit Appear";

    // Counts that claim more than the bytes left.
    QByteArray list("\x01\x03", 2);
    list += utf16Key("L");
    // The count is 2147483647 with no element behind it. The next row's count is -2 when read as a
    // signed number, which a check against an upper limit alone would let pass.
    QTest::newRow("huge list count") << good + list + QByteArray("\x7f\xff\xff\xff", 4) << 1
                                     << "AutoSaveStream is invalid";
    QTest::newRow("negative list count") << good + list + QByteArray("\xff\xff\xff\xfe", 4) << 1
                                         << "AutoSaveStream is invalid";

    // A value of a type no journal holds: a variant list claiming two billion items.
    QByteArray variantList("\x01\x04", 2);
    variantList += utf16Key("V");
    // Append makes the stream write behind the tags and the key already in the array; WriteOnly
    // would start at the first byte and overwrite them.
    QDataStream out(&variantList, QIODevice::Append);
    out << quint32(QMetaType::QVariantList) << qint8(0) << quint32(0x7fffffff);
    QTest::newRow("container variant") << good + variantList << 1 << "AutoSaveStream is invalid";
}

void TestAutoSaveStream::damagedInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, goodBlocks);
    QFETCH(QString, warning);
    // Has to come before the read. QtTest also fails the row if the announced message never
    // appears, so this checks the warning as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    int status = -1;
    const QList<AutoSaveBlock> read = readAll(bytes, &status);
    QCOMPARE(read.size(), goodBlocks);
    QCOMPARE(status, int(AutoSaveStream::Invalid));
    for (const AutoSaveBlock& block : read)
        QCOMPARE(block.value("PageIndex").toInt(), 2);
}

void TestAutoSaveStream::laterKeyReplacesEarlier()
{
    QByteArray bytes("\x01\x04", 2);
    // Two units with the same key in one block, 1 and then 9. The block must come back with a
    // single entry holding 9.
    bytes += utf16Key("K") + intVariant(1) + QByteArray("\x04", 1) + utf16Key("K") + intVariant(9)
        + QByteArray("\x02", 1);
    int status = -1;
    const QList<AutoSaveBlock> read = readAll(bytes, &status);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().size(), 1);
    QCOMPARE(read.first().value("K").toInt(), 9);
}

// The limits themselves are allowed: lists nested as deep as the reader takes, and a block of
// exactly as many units and elements as the budget.
void TestAutoSaveStream::blocksAtTheBudgetsReadWhole()
{
    // This list is already one level deep, so the loop starts at 2 and the result is exactly
    // kMaxListDepth levels deep.
    AutoSaveValue nested = AutoSaveValue::fromVariants({7});
    for (int depth = 2; depth <= AutoSaveStream::kMaxListDepth; ++depth)
        nested = AutoSaveValue::fromList({nested});
    AutoSaveBlock deep;
    deep.insert("L", nested);

    AutoSaveBlock full;
    // The units "L" and "__Type__" count towards the budget too, one each, which leaves
    // kMaxBlockElements - 2 for the elements of the list.
    const QVector<QVariant> ones(AutoSaveStream::kMaxBlockElements - 2, 1);
    full.insert("L", AutoSaveValue::fromVariants(ones.toList()));
    full.insert("__Type__", AutoSaveValue::of(6));

    int status = -1;
    const QList<AutoSaveBlock> read =
        readAll(AutoSaveStream::serialize(deep) + AutoSaveStream::serialize(full), &status);
    QCOMPARE(status, int(AutoSaveStream::Good));
    QCOMPARE(read.size(), 2);
    // Takes off as many levels as were wrapped around the innermost list. value(0) gives a default
    // value for an empty list, so a lost level shows up in the comparison below and does not crash
    // the test.
    AutoSaveValue inner = read.at(0).value("L");
    for (int depth = 2; depth <= AutoSaveStream::kMaxListDepth; ++depth)
        inner = inner.toList().value(0);
    QCOMPARE(inner.toVariants(), QVariantList{7});
    QCOMPARE(read.at(1).value("L").toVariants().size(), AutoSaveStream::kMaxBlockElements - 2);
}

QTEST_GUILESS_MAIN(TestAutoSaveStream)
#include "tst_autosavestream.moc"
