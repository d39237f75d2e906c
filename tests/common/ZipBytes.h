// ZIP archives made in memory for tests and benchmarks.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>

namespace enginetest {

inline quint32 crc32(const QByteArray& data)
{
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

inline void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

inline void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// One entry as the archive stores it: deflated (method 8) or stored (0), with the size and CRC
// of its plain bytes.
struct ZipItem {
    QString name;
    QByteArray stored;
    bool deflated = false;
    quint32 crc = 0;
    quint32 size = 0;
    QByteArray localName; // the local header's name when it differs (raw bytes)
    QByteArray rawName;   // the central record's name as raw bytes, in place of name
    quint16 flags = 0x0800; // both headers' flags where the caller gives none (0: a name not in UTF-8)
    QByteArray extra;       // both headers' extra fields
};

// Raw deflate of the bytes.
inline QByteArray deflate(const QByteArray& data)
{
    const QByteArray z = qCompress(data, 9); // 4-byte size, zlib header, raw deflate, adler
    return z.mid(6, z.size() - 10);
}

// The name the central directory and the local header give an entry.
inline QByteArray centralName(const ZipItem& item)
{
    return item.rawName.isNull() ? item.name.toUtf8() : item.rawName;
}

inline QByteArray localNameOf(const ZipItem& item)
{
    return item.localName.isNull() ? centralName(item) : item.localName;
}

// The fields both headers of an entry hold, from "version needed" on. With sizesAfter, the CRC
// and sizes are left 0 for a data descriptor after the data.
inline QByteArray sharedFields(const ZipItem& item, const QByteArray& name, quint16 flags, bool sizesAfter = false)
{
    QByteArray header;
    put16(header, 20);
    put16(header, flags);
    put16(header, item.deflated ? 8 : 0);
    put16(header, 0);
    put16(header, 0x21);
    put32(header, sizesAfter ? 0 : item.crc);
    put32(header, sizesAfter ? 0 : quint32(item.stored.size()));
    put32(header, sizesAfter ? 0 : item.size);
    put16(header, quint32(name.size()));
    put16(header, quint32(item.extra.size()));
    return header;
}

// An entry's local header and its stored bytes; flags -1: the item's.
inline QByteArray localEntry(const ZipItem& item, int flags = -1, bool sizesAfter = false)
{
    QByteArray out;
    put32(out, 0x04034b50);
    return out + sharedFields(item, localNameOf(item), flags < 0 ? item.flags : quint16(flags), sizesAfter)
        + localNameOf(item) + item.extra + item.stored;
}

// An entry's central record, its local header at offset; flags -1: the item's.
inline QByteArray centralRecord(const ZipItem& item, quint32 offset, int flags = -1)
{
    QByteArray out;
    put32(out, 0x02014b50);
    put16(out, 20);
    out += sharedFields(item, centralName(item), flags < 0 ? item.flags : quint16(flags));
    put16(out, 0); // comment
    put16(out, 0); // disk
    put16(out, 0); // internal attributes
    put32(out, 0); // external attributes
    put32(out, offset);
    return out + centralName(item) + item.extra;
}

// An Info-ZIP Unicode Path field (0x7075) naming an entry stored under `stored` as `name`.
inline QByteArray unicodePathField(const QByteArray& stored, const QString& name)
{
    const QByteArray text = name.toUtf8();
    QByteArray out;
    put16(out, 0x7075);
    put16(out, quint32(5 + text.size()));
    out.append(char(1));
    put32(out, crc32(stored));
    return out + text;
}

// The end record of a directory of count records, size bytes at offset.
inline QByteArray endRecord(quint32 count, quint32 size, quint32 offset, const QByteArray& comment = QByteArray())
{
    QByteArray out;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, size);
    put32(out, offset);
    put16(out, quint32(comment.size()));
    return out + comment;
}

// A ZIP64 end record at `at` for a directory of count records, size bytes at offset, and its locator.
inline QByteArray zip64EndRecords(quint64 at, quint64 count, quint64 size, quint64 offset)
{
    const auto put64 = [](QByteArray& b, quint64 v) {
        put32(b, quint32(v & 0xFFFFFFFF));
        put32(b, quint32(v >> 32));
    };
    QByteArray out;
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, count);
    put64(out, count);
    put64(out, size);
    put64(out, offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, at);
    put32(out, 1);
    return out;
}

// A ZIP archive of the entries as given, in their order.
inline QByteArray zipOfItems(const QList<ZipItem>& items)
{
    QByteArray zip, central;
    for (const ZipItem& item : items) {
        central += centralRecord(item, quint32(zip.size()));
        zip += localEntry(item);
    }
    const quint32 centralOffset = quint32(zip.size());
    return zip + central + endRecord(quint32(items.size()), quint32(central.size()), centralOffset);
}

// A ZIP archive of the files; those named in `deflated` are compressed.
inline QByteArray zipArchive(const QMap<QString, QByteArray>& files, const QSet<QString>& deflated = {})
{
    QList<ZipItem> items;
    for (auto it = files.begin(); it != files.end(); ++it) {
        ZipItem item;
        item.name = it.key();
        item.deflated = deflated.contains(it.key());
        item.stored = item.deflated ? deflate(it.value()) : it.value();
        item.crc = crc32(it.value());
        item.size = quint32(it.value().size());
        items << item;
    }
    return zipOfItems(items);
}

} // namespace enginetest
