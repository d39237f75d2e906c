// The record format of an auto-save journal ("restore.bin"): an 8-byte header (two 32-bit
// words in the processor's byte order: 1 and the number of blocks), then blocks in QDataStream
// form. A block is a BlockBegin tag, one unit per entry in key order and a BlockEnd tag; a unit
// is a Value tag with its key and a QVariant, or a List tag with its key, a count and elements.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>

class QDataStream;

enum AutoSaveTag : qint8 {
    NoTag = 0,
    BlockBegin = 1,
    BlockEnd = 2,
    List = 3,
    Value = 4,
};

// One entry of a block: a plain value (tag Value) or a list (tag List, the QVariant holding one
// two-item list [tag, value] per element).
struct AutoSaveValue {
    qint8 tag = NoTag;
    QVariant value;

    AutoSaveValue() = default;
    AutoSaveValue(qint8 t, const QVariant& v) : tag(t), value(v) {}
    static AutoSaveValue of(const QVariant& v) { return AutoSaveValue(Value, v); }

    bool toBool() const { return value.toBool(); }
    int toInt() const { return value.toInt(); }
    qint64 toLongLong() const { return value.toLongLong(); }
    float toFloat() const { return value.toFloat(); }
    double toDouble() const { return value.toDouble(); }
    QString toString() const { return value.toString(); }
    QByteArray toByteArray() const { return value.toByteArray(); }
    QRectF toRectF() const { return value.toRectF(); }
    QSizeF toSizeF() const { return value.toSizeF(); }
    QVariant variant() const { return value; }

    static AutoSaveValue fromList(const QList<AutoSaveValue>& elements);
    // Elements of tag Value and List; anything else is dropped.
    QList<AutoSaveValue> toList() const;
    // A list of plain values, and back (elements other than plain values are skipped).
    static AutoSaveValue fromVariants(const QVariantList& values);
    QVariantList toVariants() const;
};

// The entries of one block, in key order.
class AutoSaveBlock : public QMap<QString, AutoSaveValue> {
public:
    virtual ~AutoSaveBlock() = default;
};

struct AutoSaveUnit {
    QString key;
    qint8 tag = NoTag;
    QVariant value;
};

// Reads and writes blocks on a QDataStream it does not own. A reader that meets anything but a
// well-formed block marks itself invalid for good and stops. Reading keeps to budgets, so that
// no journal makes it allocate more than a real block needs: a count never claims more
// elements than the bytes left can hold whole, lists nest at most kMaxListDepth deep, and a
// block holds at most kMaxBlockElements units and list elements together; a block that breaks
// one is a damaged block.
class AutoSaveStream {
public:
    enum Status {
        Good = 0,
        Invalid = 1,
    };

    // A block and where it lay in the device.
    struct PositionedBlock {
        AutoSaveBlock block;
        qint64 position = 0;
        qint64 length = 0;
    };

    static constexpr int kMaxListDepth = 8;
    // The largest real block is a crop of every page, three elements a page: this covers the
    // crop of some 87,000 pages, far more than real documents hold, and keeps the memory one
    // block takes to read (some 150 bytes an element) near 40 MB.
    static constexpr int kMaxBlockElements = 1 << 18;
    static constexpr int kHeaderSize = 8;

    explicit AutoSaveStream(QDataStream* stream) : m_stream(stream) {}

    static QByteArray serialize(const AutoSaveBlock& block);
    // The header's block count within what a journal of size bytes can hold (a block takes two
    // bytes at least): never negative, never more than the file could carry.
    static qint32 boundedBlockCount(qint32 claimed, qint64 size);

    void writeBlock(const AutoSaveBlock& block);
    AutoSaveUnit readUnit();
    AutoSaveBlock readBlock();
    PositionedBlock readBlockWithPos();
    // The next block for replay; nothing at the end of the data, or when the block is damaged,
    // empty or breaks a budget (status() then Invalid: nothing more is read).
    std::optional<PositionedBlock> nextBlock();
    void skipHeader();
    int status() const { return m_status; }

private:
    void writeUnit(const QString& key, const AutoSaveValue& value);
    void writeElement(const AutoSaveValue& element);
    // False (and the stream invalid) when the value is not one a journal holds.
    bool readValue(QVariant* value);
    bool readCount(qint32* count);
    // Appends count elements to list in the form AutoSaveValue::fromList() gives them.
    bool readElements(qint32 count, int depth, QVariantList* list);
    // Counts one more unit or element of the block; false (and invalid) past the budget.
    bool takeElement();
    bool atEnd() const;
    void invalidate(const char* message);

    QDataStream* m_stream;
    int m_status = Good;
    int m_elements = 0; // of the block being read
};
