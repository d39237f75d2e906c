// Reads every entry of a ZIP archive (stored or deflated) for comparing packages in tests.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

#include <zlib.h>

namespace enginetest {

// Reads a ZIP archive from memory by way of its central directory, so that tests can compare
// packages either as stored or by content. The little-endian readers serve storedEntries, which
// finds the end record, walks the directory and cuts out the packed bytes; zipEntries then unpacks
// those through inflateRaw. Nothing is kept between calls.
inline quint32 le32(const QByteArray& b, int at)
{
    // Read as unsigned, since a plain char of 0x80 or more could be sign-extended and spoil the
    // higher bits.
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

inline quint16 le16(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

// Unpacks in a single call into a buffer of the size the directory states. Data that does not end
// within that size gives an empty array.
inline QByteArray inflateRaw(const QByteArray& data, quint32 size)
{
    QByteArray out(int(size), '\0');
    z_stream z{};
    // Negative window bits select raw deflate, as ZIP entries carry no zlib header or checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return QByteArray();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// One entry as the archive stores it.
struct StoredEntry {
    QString name;
    int method = 0;
    quint32 crc = 0;
    quint32 size = 0;
    QByteArray packed;
    // Compares the packed bytes, so the same content compressed differently counts as different.
    bool operator==(const StoredEntry& o) const
    {
        return name == o.name && method == o.method && crc == o.crc && size == o.size && packed == o.packed;
    }
};

// The entries in directory order; empty when the archive cannot be read.
inline QVector<StoredEntry> storedEntries(const QByteArray& zip)
{
    QVector<StoredEntry> entries;
    int eocd = -1;
    // The end record is 22 bytes plus a comment of up to 65535, hence the limit of 65557.
    // Searching from the end finds the last signature first.
    for (int i = zip.size() - 22; i >= 0 && i >= zip.size() - 65557; --i) {
        if (le32(zip, i) == 0x06054b50) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0)
        return entries;
    const int count = le16(zip, eocd + 10);
    int at = int(le32(zip, eocd + 16));
    for (int n = 0; n < count; ++n) {
        // One bad record discards the entries read so far, so a caller never gets part of a
        // directory.
        if (at + 46 > zip.size() || le32(zip, at) != 0x02014b50)
            return {};
        StoredEntry e;
        e.method = le16(zip, at + 10);
        e.crc = le32(zip, at + 16);
        const quint32 compressed = le32(zip, at + 20);
        e.size = le32(zip, at + 24);
        const int nameLength = le16(zip, at + 28);
        const int extra = le16(zip, at + 30);
        const int comment = le16(zip, at + 32);
        const int local = int(le32(zip, at + 42));
        e.name = QString::fromUtf8(zip.mid(at + 46, nameLength));
        // The local header has its own name and extra lengths, and the extra field may differ from
        // the directory's. With the header at 0, a name of 19 and no extra field, the data starts
        // at 49.
        const int dataAt = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        e.packed = zip.mid(dataAt, int(compressed));
        entries.append(e);
        at += 46 + nameLength + extra + comment;
    }
    return entries;
}

// Entry name → content; empty map when the archive cannot be read.
inline QMap<QString, QByteArray> zipEntries(const QByteArray& zip)
{
    QMap<QString, QByteArray> entries;
    // Any method but 0 is treated as deflate. If a name occurs twice, the later entry wins.
    for (const StoredEntry& e : storedEntries(zip))
        entries.insert(e.name, e.method == 0 ? e.packed : inflateRaw(e.packed, e.size));
    return entries;
}

} // namespace enginetest
