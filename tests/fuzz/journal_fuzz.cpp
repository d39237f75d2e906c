// libFuzzer target: the fuzzer's bytes as an auto-save journal, read block by block as recovery
// reads it, each value taken apart as the journal items take it. A block that reads whole must
// read back whole once written again.
#include "history/AutoSaveStream.h"

#include <QBuffer>
#include <QDataStream>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void takeApart(const AutoSaveValue& value)
{
    value.toInt();
    value.toDouble();
    value.toString();
    value.toByteArray();
    value.toRectF();
    value.toSizeF();
    for (const AutoSaveValue& element : value.toList())
        takeApart(element);
    value.toVariants();
}

bool readsBackWhole(const AutoSaveBlock& block)
{
    QByteArray bytes = AutoSaveStream::serialize(block);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream data(&buffer);
    AutoSaveStream stream(&data);
    const std::optional<AutoSaveStream::PositionedBlock> again = stream.nextBlock();
    return again && again->block.keys() == block.keys() && buffer.atEnd();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader warns about every damaged block.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(64) << 20)
        return 0;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    if (bytes.size() >= AutoSaveStream::kHeaderSize) {
        qint32 claimed = 0;
        std::memcpy(&claimed, bytes.constData() + 4, sizeof(claimed));
        const qint32 count = AutoSaveStream::boundedBlockCount(claimed, bytes.size());
        if (count < 0 || count > (bytes.size() - AutoSaveStream::kHeaderSize) / 2)
            __builtin_trap();
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    AutoSaveStream reader(&stream);
    reader.skipHeader();
    while (const std::optional<AutoSaveStream::PositionedBlock> read = reader.nextBlock()) {
        for (const AutoSaveValue& value : read->block)
            takeApart(value);
        if (!readsBackWhole(read->block))
            __builtin_trap();
    }
    return 0;
}
