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
};

// Raw deflate of the bytes.
inline QByteArray deflate(const QByteArray& data)
{
    const QByteArray z = qCompress(data, 9); // 4-byte size, zlib header, raw deflate, adler
    return z.mid(6, z.size() - 10);
}

// A ZIP archive of the entries as given, in their order.
inline QByteArray zipOfItems(const QList<ZipItem>& items)
{
    QByteArray zip, central;
    for (const ZipItem& item : items) {
        const QByteArray name = item.rawName.isNull() ? item.name.toUtf8() : item.rawName;
        const QByteArray local = item.localName.isNull() ? name : item.localName;
        const quint32 offset = quint32(zip.size());
        const auto headerFor = [&item](const QByteArray& named) {
            QByteArray header;
            put16(header, 20);
            put16(header, 0x0800);
            put16(header, item.deflated ? 8 : 0);
            put16(header, 0);
            put16(header, 0x21);
            put32(header, item.crc);
            put32(header, quint32(item.stored.size()));
            put32(header, item.size);
            put16(header, quint32(named.size()));
            put16(header, 0);
            return header;
        };
        put32(zip, 0x04034b50);
        zip += headerFor(local) + local + item.stored;
        put32(central, 0x02014b50);
        put16(central, 20);
        central += headerFor(name);
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += name;
    }
    const quint32 centralOffset = quint32(zip.size());
    zip += central;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, quint32(items.size()));
    put16(zip, quint32(items.size()));
    put32(zip, quint32(central.size()));
    put32(zip, centralOffset);
    put16(zip, 0);
    return zip;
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
