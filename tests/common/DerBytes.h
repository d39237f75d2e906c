// DER elements for building seal structures in tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>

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
inline QByteArray objectId(const char* hex) { return tlv(0x06, QByteArray::fromHex(hex)); }
// SET OF: its elements in DER order.
inline QByteArray setOf(QList<QByteArray> items)
{
    std::sort(items.begin(), items.end());
    QByteArray all;
    for (const QByteArray& i : items)
        all += i;
    return tlv(0x31, all);
}

// Reading: the header and content length of the element at `at`; false past the end.
inline bool element(const QByteArray& der, int at, int* header, int* length)
{
    if (at < 0 || at + 2 > der.size())
        return false;
    const quint8 first = quint8(der[at + 1]);
    if (first < 0x80) {
        *header = 2;
        *length = first;
    } else {
        const int n = first & 0x7F;
        if (n < 1 || n > 3 || at + 2 + n > der.size())
            return false;
        *length = 0;
        for (int i = 0; i < n; ++i)
            *length = (*length << 8) | quint8(der[at + 2 + i]);
        *header = 2 + n;
    }
    return at + *header + *length <= der.size();
}

// The offsets of the children of the constructed element at `at`.
inline QList<int> children(const QByteArray& der, int at)
{
    QList<int> out;
    int h = 0, n = 0;
    if (!element(der, at, &h, &n))
        return out;
    for (int p = at + h; p < at + h + n;) {
        int ch = 0, cn = 0;
        if (!element(der, p, &ch, &cn))
            return QList<int>();
        out << p;
        p += ch + cn;
    }
    return out;
}

// The element at `at` written again in BER as streaming signers write it: it and the constructed
// elements down to `depth` levels below it with indefinite lengths, ended by end-of-contents;
// the elements below those as they are. Empty when it does not parse.
inline QByteArray withIndefiniteLengths(const QByteArray& der, int at, int depth)
{
    int h = 0, n = 0;
    if (!element(der, at, &h, &n))
        return QByteArray();
    if (depth < 0 || !(quint8(der[at]) & 0x20))
        return der.mid(at, h + n);
    QByteArray out(1, der[at]);
    out += char(0x80);
    for (int child : children(der, at))
        out += withIndefiniteLengths(der, child, depth - 1);
    return out + QByteArray(2, '\0');
}

// The element at `at` with its header.
inline QByteArray whole(const QByteArray& der, int at)
{
    int h = 0, n = 0;
    return element(der, at, &h, &n) ? der.mid(at, h + n) : QByteArray();
}

// The content of the element at `at`.
inline QByteArray contentAt(const QByteArray& der, int at)
{
    int h = 0, n = 0;
    return element(der, at, &h, &n) ? der.mid(at + h, n) : QByteArray();
}

} // namespace derbytes
