// DER elements for building seal structures in tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace derbytes {

inline QByteArray tlv(quint8 tag, const QByteArray& content)
{
    QByteArray out(1, char(tag));
    const int n = content.size();
    if (n < 128) {
        out.append(char(n));
    } else {
        QByteArray len;
        for (int v = n; v > 0; v >>= 8)
            len.prepend(char(v & 0xFF));
        out.append(char(0x80 | len.size())).append(len);
    }
    return out + content;
}
inline QByteArray seq(const QList<QByteArray>& items)
{
    QByteArray all;
    for (const QByteArray& i : items)
        all += i;
    return tlv(0x30, all);
}
inline QByteArray integer(int v)
{
    QByteArray bytes;
    do {
        bytes.prepend(char(v & 0xFF));
        v >>= 8;
    } while (v > 0);
    if (quint8(bytes[0]) & 0x80)
        bytes.prepend('\0');
    return tlv(0x02, bytes);
}
inline QByteArray ia5(const QByteArray& s) { return tlv(0x16, s); }
inline QByteArray octets(const QByteArray& s) { return tlv(0x04, s); }
inline QByteArray bits(const QByteArray& s) { return tlv(0x03, QByteArray(1, '\0') + s); }
// 1.2.156.10197.1.501, SM2 with SM3.
inline QByteArray oid() { return tlv(0x06, QByteArray::fromHex("2a811ccf55018375")); }
inline QByteArray utf8(const QString& s) { return tlv(0x0C, s.toUtf8()); }
inline QByteArray generalTime(const QByteArray& t = "20240101000000Z") { return tlv(0x18, t); }
inline QByteArray utcTime() { return tlv(0x17, "240101000000Z"); }

} // namespace derbytes
