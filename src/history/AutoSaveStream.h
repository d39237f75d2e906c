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
// well-formed block marks itself invalid for good and stops.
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

    explicit AutoSaveStream(QDataStream* stream) : m_stream(stream) {}

    static QByteArray serialize(const AutoSaveBlock& block);
    static constexpr int kHeaderSize = 8;

    void writeBlock(const AutoSaveBlock& block);
    AutoSaveUnit readUnit();
    AutoSaveBlock readBlock();
    PositionedBlock readBlockWithPos();
    void skipHeader();
    int status() const { return m_status; }

private:
    void writeUnit(const QString& key, const AutoSaveValue& value);
    void writeElement(const AutoSaveValue& element);
    // False (and the stream invalid) when the value is not one a journal holds.
    bool readValue(QVariant* value);
    bool readCount(qint32* count);
    QList<AutoSaveValue> readElements(qint32 count, int depth);
    bool atEnd() const;
    void invalidate(const char* message);

    QDataStream* m_stream;
    int m_status = Good;
};
