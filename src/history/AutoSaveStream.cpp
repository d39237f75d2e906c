#include "history/AutoSaveStream.h"

#include <QBuffer>
#include <QDataStream>
#include <QtDebug>
#include <QtEndian>

namespace {

// Lists in a journal are flat; nesting beyond this is not a journal.
constexpr int kMaxListDepth = 8;

// The value types journal items store; a QVariant of any other type (containers above all,
// whose counts would be trusted by Qt) ends the reading.
bool isJournalType(quint32 type)
{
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
        if (element.tag != BlockBegin && element.tag != BlockEnd)
            entry << element.value;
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

bool AutoSaveStream::atEnd() const
{
    return m_stream->atEnd();
}

void AutoSaveStream::invalidate(const char* message)
{
    qWarning("%s", message);
    m_status = Invalid;
}

bool AutoSaveStream::readValue(QVariant* value)
{
    QIODevice* device = m_stream->device();
    const QByteArray type = device->peek(4);
    if (type.size() == 4 && !isJournalType(qFromBigEndian<quint32>(type.constData()))) {
        invalidate("AutoSaveStream is invalid");
        return false;
    }
    *m_stream >> *value;
    return true;
}

// A count is never larger than the bytes left: every element takes at least its tag.
bool AutoSaveStream::readCount(qint32* count)
{
    *m_stream >> *count;
    if (*count < 0 || *count > m_stream->device()->bytesAvailable()) {
        invalidate("AutoSaveStream is invalid");
        return false;
    }
    return true;
}

QList<AutoSaveValue> AutoSaveStream::readElements(qint32 count, int depth)
{
    QList<AutoSaveValue> elements;
    for (qint32 i = 0; i < count && m_status == Good; ++i) {
        AutoSaveValue element;
        if (!atEnd()) {
            qint8 tag = NoTag;
            *m_stream >> tag;
            if (tag == Value) {
                element.tag = Value;
                readValue(&element.value);
            } else if (tag == List) {
                qint32 nested = 0;
                if (depth >= kMaxListDepth) {
                    invalidate("AutoSaveStream is invalid");
                } else if (readCount(&nested)) {
                    element = AutoSaveValue::fromList(readElements(nested, depth + 1));
                }
            }
        }
        elements << element;
    }
    return elements;
}

AutoSaveUnit AutoSaveStream::readUnit()
{
    AutoSaveUnit unit;
    if (!m_stream->device()) {
        qWarning("AutoSaveStream: No device");
        return unit;
    }
    if (atEnd())
        return unit;
    qint8 tag = NoTag;
    *m_stream >> tag;
    unit.tag = tag;
    if (tag == Value) {
        *m_stream >> unit.key;
        readValue(&unit.value);
    } else if (tag == List) {
        *m_stream >> unit.key;
        qint32 count = 0;
        if (readCount(&count))
            unit.value = AutoSaveValue::fromList(readElements(count, 1)).value;
    }
    return unit;
}

AutoSaveBlock AutoSaveStream::readBlock()
{
    AutoSaveBlock block;
    if (atEnd())
        return block;
    if (readUnit().tag != BlockBegin) {
        invalidate("AutoSaveStream is invalid");
        return AutoSaveBlock();
    }
    while (m_status == Good) {
        const AutoSaveUnit unit = readUnit();
        if (m_status != Good)
            break;
        if (unit.tag == NoTag || unit.tag == BlockBegin) {
            invalidate("Invalid Unit Appear");
            break;
        }
        if (unit.tag == BlockEnd)
            break;
        block.insert(unit.key, AutoSaveValue(unit.tag, unit.value));
    }
    return block;
}

AutoSaveStream::PositionedBlock AutoSaveStream::readBlockWithPos()
{
    PositionedBlock positioned;
    QIODevice* device = m_stream->device();
    positioned.position = device ? device->pos() : 0;
    positioned.block = readBlock();
    positioned.length = (device ? device->pos() : 0) - positioned.position;
    return positioned;
}

void AutoSaveStream::skipHeader()
{
    m_stream->skipRawData(kHeaderSize);
}
