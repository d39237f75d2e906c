/*
 * Turns journal blocks into bytes and back, and expects that what it reads may be damaged. Writing
 * walks the entries of a block and recurses into lists; reading goes from nextBlock() through
 * readBlock() and readUnit() down to readElements(). Two failure signals run side by side: the
 * QDataStream's own status for data cut short, and m_status for broken rules, which nothing here
 * sets back to Good. The element count is shared by all list levels of a block and starts again
 * with the next one. The header has to be skipped before the first block is read.
 */
#include "history/AutoSaveStream.h"

#include <QDataStream>
#include <QtDebug>
#include <QtEndian>

namespace {

// The fewest bytes of a list element: a nested list's tag and count (a value takes its tag, the
// variant's type and its null flag).
constexpr qint64 kMinElementSize = 5;
// The fewest bytes of a block: its begin and end tags.
constexpr qint64 kMinBlockSize = 2;

// The value types journal items store; a QVariant of any other type (containers above all,
// whose counts would be trusted by Qt) ends the reading.
bool isJournalType(quint32 type)
{
    // An item that stores a new value type needs it listed here, or its whole block is refused on
    // reading. UnknownType is what an invalid QVariant is streamed as.
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QRectF:
    case QMetaType::QSizeF:
    case QMetaType::QPointF:
    case QMetaType::UnknownType:
        return true;
    default:
        return false;
    }
}

} // namespace

AutoSaveValue AutoSaveValue::fromList(const QList<AutoSaveValue>& elements)
{
    QVariantList list;
    list.reserve(elements.size());
    for (const AutoSaveValue& element : elements) {
        QVariantList entry{int(element.tag)};
        // Block tags make a one-item entry, which toList() drops because it wants exactly two
        // items.
        if (element.tag != BlockBegin && element.tag != BlockEnd)
            entry << element.value;
        // The QVariant around the entry keeps it one element; streaming the bare QVariantList
        // would append its items one by one.
        list << QVariant(entry);
    }
    return AutoSaveValue(List, list);
}

QList<AutoSaveValue> AutoSaveValue::toList() const
{
    QList<AutoSaveValue> elements;
    const QVariantList list = value.toList();
    for (const QVariant& item : list) {
        const QVariantList entry = item.toList();
        if (entry.size() != 2)
            continue;
        // A nested list is taken apart and rebuilt, so malformed entries inside it are dropped as
        // well.
        const int tag = entry.at(0).toInt();
        if (tag == Value)
            elements << AutoSaveValue(Value, entry.at(1));
        else if (tag == List)
            elements << fromList(AutoSaveValue(List, entry.at(1)).toList());
    }
    return elements;
}

AutoSaveValue AutoSaveValue::fromVariants(const QVariantList& values)
{
    QList<AutoSaveValue> elements;
    elements.reserve(values.size());
    for (const QVariant& v : values)
        elements << AutoSaveValue::of(v);
    return fromList(elements);
}

QVariantList AutoSaveValue::toVariants() const
{
    QVariantList values;
    const QList<AutoSaveValue> elements = toList();
    for (const AutoSaveValue& element : elements) {
        if (element.tag == Value)
            values << element.value;
    }
    return values;
}

QByteArray AutoSaveStream::serialize(const AutoSaveBlock& block)
{
    QByteArray bytes;
    QDataStream data(&bytes, QIODevice::WriteOnly);
    AutoSaveStream stream(&data);
    stream.writeBlock(block);
    return bytes;
}

void AutoSaveStream::writeBlock(const AutoSaveBlock& block)
{
    *m_stream << qint8(BlockBegin);
    for (auto it = block.cbegin(); it != block.cend(); ++it)
        writeUnit(it.key(), it.value());
    *m_stream << qint8(BlockEnd);
}

void AutoSaveStream::writeUnit(const QString& key, const AutoSaveValue& value)
{
    switch (value.tag) {
    case Value:
        *m_stream << value.tag << key << value.value;
        break;
    case List: {
        // The count comes from the decoded list, not from the raw QVariant: a dropped entry that
        // was still counted would make the reader take the following bytes for an element.
        const QList<AutoSaveValue> elements = value.toList();
        *m_stream << value.tag << key << qint32(elements.size());
        for (const AutoSaveValue& element : elements)
            writeElement(element);
        break;
    }
    case BlockBegin:
    case BlockEnd:
        *m_stream << value.tag;
        break;
    default:
        break;
    }
}

void AutoSaveStream::writeElement(const AutoSaveValue& element)
{
    *m_stream << element.tag;
    if (element.tag == Value) {
        *m_stream << element.value;
    } else if (element.tag == List) {
        const QList<AutoSaveValue> elements = element.toList();
        *m_stream << qint32(elements.size());
        for (const AutoSaveValue& nested : elements)
            writeElement(nested);
    }
}

qint32 AutoSaveStream::boundedBlockCount(qint32 claimed, qint64 size)
{
    // A 20-byte journal has 12 bytes after the header, room for 6 blocks, so a claim of 100
    // becomes 6 and a negative claim 0. Below 8 bytes the room is 0.
    const qint64 room = qMax<qint64>(0, size - kHeaderSize) / kMinBlockSize;
    return qint32(qBound<qint64>(0, claimed, room));
}

bool AutoSaveStream::atEnd() const
{
    return m_stream->atEnd();
}

void AutoSaveStream::invalidate(const char* message)
{
    qWarning("%s", message);
    m_status = Invalid;
}

bool AutoSaveStream::takeElement()
{
    if (m_elements >= kMaxBlockElements) {
        invalidate("AutoSaveStream is invalid");
        return false;
    }
    ++m_elements;
    return true;
}

bool AutoSaveStream::readValue(QVariant* value)
{
    QIODevice* device = m_stream->device();
    // Peeking leaves the type in the device for the full read below; it is big-endian, the default
    // order of QDataStream. With fewer than four bytes left the read goes ahead and fails in the
    // stream's status, which the callers check.
    const QByteArray type = device->peek(4);
    if (type.size() == 4 && !isJournalType(qFromBigEndian<quint32>(type.constData()))) {
        invalidate("AutoSaveStream is invalid");
        return false;
    }
    *m_stream >> *value;
    return true;
}

// A count is never larger than the whole elements the bytes left can hold, nor than the
// elements the block may still take.
bool AutoSaveStream::readCount(qint32* count)
{
    *m_stream >> *count;
    // With 12 bytes left, 12 / 5 gives room for 2 elements, so a count of 3 fails before any
    // element is read.
    const qint64 room = qMin<qint64>(m_stream->device()->bytesAvailable() / kMinElementSize,
                                     kMaxBlockElements - m_elements);
    if (m_stream->status() != QDataStream::Ok || *count < 0 || *count > room) {
        invalidate("AutoSaveStream is invalid");
        return false;
    }
    return true;
}

bool AutoSaveStream::readElements(qint32 count, int depth, QVariantList* list)
{
    for (qint32 i = 0; i < count; ++i) {
        // Charged before the element is read, so nested lists draw on the same budget as their
        // parents.
        if (!takeElement())
            return false;
        qint8 tag = NoTag;
        *m_stream >> tag;
        QVariant value;
        if (tag == Value) {
            if (!readValue(&value))
                return false;
        } else if (tag == List && depth < kMaxListDepth) {
            // A unit's own list has depth 1, so a list at depth 8 may hold values but no further
            // list.
            qint32 nested = 0;
            QVariantList elements;
            if (!readCount(&nested) || !readElements(nested, depth + 1, &elements))
                return false;
            value = elements;
        } else {
            // Cut short, nested too deep, or not an element at all.
            invalidate("AutoSaveStream is invalid");
            return false;
        }
        if (m_stream->status() != QDataStream::Ok) {
            invalidate("AutoSaveStream is invalid");
            return false;
        }
        list->append(QVariant(QVariantList{int(tag), value}));
    }
    return true;
}

AutoSaveUnit AutoSaveStream::readUnit()
{
    AutoSaveUnit unit;
    if (!m_stream->device()) {
        qWarning("AutoSaveStream: No device");
        return unit;
    }
    // At the end of the data the unit keeps NoTag, which readBlock() refuses: a block without its
    // end tag is damaged.
    if (atEnd())
        return unit;
    qint8 tag = NoTag;
    *m_stream >> tag;
    unit.tag = tag;
    // Only units that carry data are charged; the begin and end tags are free.
    if ((tag == Value || tag == List) && !takeElement())
        return unit;
    if (tag == Value) {
        *m_stream >> unit.key;
        readValue(&unit.value);
    } else if (tag == List) {
        *m_stream >> unit.key;
        qint32 count = 0;
        QVariantList elements;
        if (readCount(&count) && readElements(count, 1, &elements))
            unit.value = elements;
    }
    return unit;
}

AutoSaveBlock AutoSaveStream::readBlock()
{
    AutoSaveBlock block;
    m_elements = 0;
    if (m_status != Good || atEnd())
        return block;
    if (readUnit().tag != BlockBegin) {
        invalidate("AutoSaveStream is invalid");
        return AutoSaveBlock();
    }
    while (m_status == Good) {
        const AutoSaveUnit unit = readUnit();
        // Checked before the tag, since a unit that failed halfway still carries its Value or List
        // tag.
        if (m_status != Good)
            break;
        if (unit.tag == BlockEnd && m_stream->status() == QDataStream::Ok)
            break;
        if ((unit.tag != Value && unit.tag != List) || m_stream->status() != QDataStream::Ok) {
            invalidate("Invalid Unit Appear");
            break;
        }
        // A repeated key replaces the earlier entry.
        block.insert(unit.key, AutoSaveValue(unit.tag, unit.value));
    }
    // The entries read before a failure are thrown away, so no caller gets half a block.
    return m_status == Good ? block : AutoSaveBlock();
}

AutoSaveStream::PositionedBlock AutoSaveStream::readBlockWithPos()
{
    PositionedBlock positioned;
    QIODevice* device = m_stream->device();
    positioned.position = device ? device->pos() : 0;
    positioned.block = readBlock();
    // For a damaged block this covers only the bytes consumed until reading stopped.
    positioned.length = (device ? device->pos() : 0) - positioned.position;
    return positioned;
}

std::optional<AutoSaveStream::PositionedBlock> AutoSaveStream::nextBlock()
{
    if (m_status != Good || !m_stream->device() || atEnd())
        return std::nullopt;
    PositionedBlock positioned = readBlockWithPos();
    if (m_status != Good)
        return std::nullopt;
    // readBlock() accepts a begin tag followed at once by an end tag; replay does not.
    if (positioned.block.isEmpty()) {
        invalidate("AutoSaveStream is invalid");
        return std::nullopt;
    }
    return positioned;
}

void AutoSaveStream::skipHeader()
{
    m_stream->skipRawData(kHeaderSize);
}
