// Two ZIP readers written apart from the engine's, for tests and fuzz targets: what other programs
// read of an archive. One reads from the last end record: the end record searched from the
// archive's end, a ZIP64 locator followed whenever it is there, offsets shifted by the bytes
// before the archive, the last entry of a name winning. The other streams: local headers in
// order from the first byte, data descriptors read, the last entry of a name winning. Plain C++
// and zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>

namespace ziporacle {

// An entry as a reader finds it.
struct Member {
    uint64_t dataAt = 0; // archive offset of its stored bytes
    uint64_t packed = 0; // stored bytes
    uint64_t size = 0;   // plain bytes
    uint32_t crc = 0;
    uint16_t method = 0;
    bool readable = true; // false: the reader refuses it (encrypted, or its headers disagree)
};

// Stored name → the entry a reader reads for it.
using Reading = std::map<std::string, Member>;

namespace detail {

constexpr uint32_t kLocal = 0x04034b50;
constexpr uint32_t kCentral = 0x02014b50;
constexpr uint32_t kEnd = 0x06054b50;
constexpr uint32_t kEnd64 = 0x06064b50;
constexpr uint32_t kLocator = 0x07064b50;
constexpr uint32_t kDescriptor = 0x08074b50;

inline bool has(const std::string& z, uint64_t at, uint64_t n)
{
    return at <= z.size() && n <= z.size() - at;
}

// Little-endian value of n bytes at at; 0 out of range.
inline uint64_t le(const std::string& z, uint64_t at, int n)
{
    if (!has(z, at, uint64_t(n)))
        return 0;
    uint64_t v = 0;
    for (int i = n; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(z[size_t(at) + size_t(i)]);
    return v;
}
inline uint32_t u16(const std::string& z, uint64_t at) { return uint32_t(le(z, at, 2)); }
inline uint32_t u32(const std::string& z, uint64_t at) { return uint32_t(le(z, at, 4)); }
inline uint64_t u64(const std::string& z, uint64_t at) { return le(z, at, 8); }

// The ZIP64 field of extra fields at [at, at + length): the saturated sizes and offset it gives,
// in their order. Whether there is one.
inline bool zip64Field(const std::string& z, uint64_t at, uint64_t length, uint64_t* size, uint64_t* packed,
                       uint64_t* offset)
{
    for (uint64_t p = at; p + 4 <= at + length; p += 4 + u16(z, p + 2)) {
        if (u16(z, p) != 0x0001)
            continue;
        uint64_t q = p + 4;
        const uint64_t end = q + u16(z, p + 2);
        for (uint64_t* v : {size, packed, offset})
            if (v && *v == 0xFFFFFFFF && q + 8 <= end) {
                *v = u64(z, q);
                q += 8;
            }
        return true;
    }
    return false;
}

// Inflates raw deflate data at z[at, at + packed) into *out, at most limit bytes. *ended tells
// whether the stream ended, *used how many bytes it took. False when the data is damaged.
inline bool inflateAt(const std::string& z, uint64_t at, uint64_t packed, uint64_t limit, std::string* out,
                      bool* ended, uint64_t* used)
{
    z_stream s{};
    if (!has(z, at, packed) || inflateInit2(&s, -MAX_WBITS) != Z_OK)
        return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data() + at));
    s.avail_in = uInt(packed > 0x40000000 ? 0x40000000 : packed);
    unsigned char chunk[1 << 14];
    int rc = Z_OK;
    *ended = false;
    while (rc == Z_OK) {
        s.next_out = chunk;
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        const size_t got = sizeof chunk - s.avail_out;
        if (out) {
            if (out->size() + got > limit) {
                out->append(reinterpret_cast<const char*>(chunk), size_t(limit - out->size()));
                break;
            }
            out->append(reinterpret_cast<const char*>(chunk), got);
        } else if (s.total_out > limit) {
            break;
        }
        if (rc == Z_BUF_ERROR && s.avail_in == 0)
            rc = Z_OK + 1; // input ran out
    }
    *ended = rc == Z_STREAM_END;
    *used = s.total_in;
    inflateEnd(&s);
    return rc == Z_OK || rc == Z_STREAM_END || rc == Z_OK + 1;
}

} // namespace detail

// The entries as a reader that trusts the last end record finds them.
inline Reading lastEndReading(const std::string& z)
{
    using namespace detail;
    Reading out;
    const uint64_t size = z.size();
    if (size < 22)
        return out;
    // The end record: the last 22 bytes when they are one without a comment, else the last
    // signature within a comment's reach, which must leave room for a record.
    uint64_t end = size - 22;
    if (!(u32(z, end) == kEnd && u16(z, size - 2) == 0)) {
        const uint64_t from = size > 22 + 65536 ? size - 22 - 65536 : 0;
        bool found = false;
        for (uint64_t at = size - 4 + 1; !found && at-- > from;)
            if (u32(z, at) == kEnd) {
                end = at;
                found = true;
            }
        if (!found || end > size - 22)
            return out;
    }
    uint64_t length = u32(z, end + 12);
    uint64_t offset = u32(z, end + 16);
    uint64_t records = end;
    if (end >= 20 && u32(z, end - 20) == kLocator) {
        if (u32(z, end - 16) != 0 || u32(z, end - 4) > 1)
            return out; // spans disks
        // The ZIP64 end record just before the locator.
        if (end >= 76 && u32(z, end - 76) == kEnd64) {
            records = end - 76;
            length = u64(z, records + 40);
            offset = u64(z, records + 48);
        }
    }
    if (length > records || records - length < offset)
        return out;
    const uint64_t start = records - length;
    const uint64_t concat = start - offset; // bytes before the archive
    for (uint64_t p = start; p < start + length;) {
        if (!has(z, p, 46) || u32(z, p) != kCentral)
            return Reading();
        const uint32_t n = u16(z, p + 28), e = u16(z, p + 30), c = u16(z, p + 32);
        if (!has(z, p + 46, uint64_t(n) + e + c))
            return Reading();
        const std::string name = z.substr(size_t(p + 46), n);
        const uint16_t flags = uint16_t(u16(z, p + 8));
        Member m;
        m.method = uint16_t(u16(z, p + 10));
        m.crc = u32(z, p + 16);
        m.packed = u32(z, p + 20);
        m.size = u32(z, p + 24);
        uint64_t header = u32(z, p + 42);
        zip64Field(z, p + 46 + n, e, &m.size, &m.packed, &header);
        header += concat;
        // The local header must be there and name the entry as the directory does.
        const uint32_t ln = u16(z, header + 26), localExtra = u16(z, header + 28);
        m.readable = has(z, header, 30) && u32(z, header) == kLocal && has(z, header + 30, uint64_t(ln) + localExtra)
            && z.compare(size_t(header + 30), ln, name) == 0 && (flags & 0x61) == 0;
        m.dataAt = header + 30 + ln + localExtra;
        out[name] = m;
        p += 46 + uint64_t(n) + e + c;
    }
    return out;
}

// The entries as a streaming reader finds them.
inline Reading streamingReading(const std::string& z)
{
    using namespace detail;
    Reading out;
    for (uint64_t at = 0; has(z, at, 30) && u32(z, at) == kLocal;) {
        const uint16_t flags = uint16_t(u16(z, at + 6));
        const uint32_t n = u16(z, at + 26), e = u16(z, at + 28);
        if (!has(z, at + 30, uint64_t(n) + e))
            break;
        Member m;
        m.method = uint16_t(u16(z, at + 8));
        m.crc = u32(z, at + 14);
        m.packed = u32(z, at + 18);
        m.size = u32(z, at + 22);
        const bool wide = zip64Field(z, at + 30 + n, e, &m.size, &m.packed, nullptr);
        m.dataAt = at + 30 + n + e;
        uint64_t next = m.dataAt + m.packed;
        if (flags & 0x0008) {
            // Sizes after the data: the deflate stream's own end, or for stored data a descriptor
            // whose packed size reaches back to the data.
            uint64_t used = m.packed;
            if (m.method == 8) {
                bool ended = false;
                if (!inflateAt(z, m.dataAt, z.size() - m.dataAt, uint64_t(1) << 30, nullptr, &ended, &used) || !ended)
                    break;
            } else if (used == 0) {
                uint64_t p = m.dataAt;
                while (has(z, p, 16) && !(u32(z, p) == kDescriptor && (wide ? u64(z, p + 8) : u32(z, p + 8)) == p - m.dataAt))
                    ++p;
                if (!has(z, p, 16))
                    break;
                used = p - m.dataAt;
            }
            uint64_t d = m.dataAt + used;
            if (u32(z, d) == kDescriptor)
                d += 4;
            const int width = wide ? 8 : 4;
            m.crc = u32(z, d);
            const uint64_t packed = le(z, d + 4, width);
            m.size = le(z, d + 4 + width, width);
            m.readable = packed == used;
            m.packed = used;
            next = d + 4 + 2 * uint64_t(width);
        }
        m.readable = m.readable && (flags & 0x61) == 0;
        out[z.substr(size_t(at + 30), n)] = m;
        at = next;
    }
    return out;
}

// The plain bytes of a member, at most limit; false when the reader cannot read them: unknown
// method, damaged or cut short, or not to the CRC stated. Strictly, the plain bytes must have the
// stated size (as a streaming reader checks); else they are cut there (as a reader that trusts
// the last end record reads them).
inline bool contentOf(const std::string& z, const Member& m, bool strict, std::string* out,
                      uint64_t limit = uint64_t(256) << 20)
{
    using namespace detail;
    out->clear();
    if (!m.readable || !has(z, m.dataAt, m.packed) || m.size > limit)
        return false;
    if (m.method == 0) {
        if (strict && m.packed != m.size)
            return false;
        *out = z.substr(size_t(m.dataAt), size_t(m.packed < m.size ? m.packed : m.size));
    } else if (m.method == 8) {
        bool ended = false;
        uint64_t used = 0;
        if (!inflateAt(z, m.dataAt, m.packed, strict ? limit : m.size, out, &ended, &used))
            return false;
        if (strict && (!ended || out->size() != m.size))
            return false;
    } else {
        return false;
    }
    return uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out->data()), uInt(out->size()))) == m.crc;
}

} // namespace ziporacle
