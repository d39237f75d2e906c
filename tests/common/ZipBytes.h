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

// A ZIP archive of the files; those named in `deflated` are compressed.
inline QByteArray zipArchive(const QMap<QString, QByteArray>& files, const QSet<QString>& deflated = {})
{
    QByteArray zip, central;
    int count = 0;
    for (auto it = files.begin(); it != files.end(); ++it, ++count) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray& data = it.value();
        const bool deflate = deflated.contains(it.key());
        QByteArray stored = data;
        if (deflate) {
            const QByteArray z = qCompress(data, 9); // 4-byte size, zlib header, raw deflate, adler
            stored = z.mid(6, z.size() - 10);
        }
        const quint32 offset = quint32(zip.size());
        QByteArray header;
        put16(header, 20);
        put16(header, 0x0800);
        put16(header, deflate ? 8 : 0);
        put16(header, 0);
        put16(header, 0x21);
        put32(header, crc32(data));
        put32(header, quint32(stored.size()));
        put32(header, quint32(data.size()));
        put16(header, quint32(name.size()));
        put16(header, 0);
        put32(zip, 0x04034b50);
        zip += header + name + stored;
        put32(central, 0x02014b50);
        put16(central, 20);
        central += header;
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
    put16(zip, quint32(count));
    put16(zip, quint32(count));
    put32(zip, quint32(central.size()));
    put32(zip, centralOffset);
    put16(zip, 0);
    return zip;
}

} // namespace enginetest
