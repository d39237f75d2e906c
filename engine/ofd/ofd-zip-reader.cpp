#include "ofd/ofd-zip-reader.h"

#include "core/fz-call.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrum::ofd {

namespace {

constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
// Inflated bytes reserved up front; larger entries grow the buffer as they inflate.
constexpr size_t kMaxInitial = 16u << 20;

// Little-endian reads within [data, data + size); out of range reads give 0.
class Bytes {
public:
    Bytes(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    bool has(uint64_t at, uint64_t n) const { return at <= m_size && n <= m_size - at; }
    uint16_t u16(uint64_t at) const
    {
        return has(at, 2) ? uint16_t(m_data[at] | (m_data[at + 1] << 8)) : 0;
    }
    uint32_t u32(uint64_t at) const { return has(at, 4) ? uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16) : 0; }
    uint64_t u64(uint64_t at) const { return has(at, 8) ? uint64_t(u32(at)) | (uint64_t(u32(at + 4)) << 32) : 0; }
    const unsigned char* at(uint64_t at) const { return m_data + at; }
    size_t size() const { return m_size; }

private:
    const unsigned char* m_data;
    size_t m_size;
};

// Offset of the end-of-central-directory record: the last one within the comment's reach.
uint64_t findEnd(const Bytes& b)
{
    if (b.size() < kEndSize)
        throw std::runtime_error("no zip archive");
    const uint64_t last = b.size() - kEndSize;
    const uint64_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    for (uint64_t at = last + 1; at-- > first;) {
        if (b.u32(at) == kEndSig)
            return at;
    }
    throw std::runtime_error("no zip archive");
}

// Values a ZIP64 extra field gives for the fields saturated in the central record.
void readZip64Extra(const Bytes& b, uint64_t extra, uint64_t length, ZipEntry* e, bool bigSize, bool bigPacked,
                    bool bigOffset)
{
    for (uint64_t p = extra; p + 4 <= extra + length;) {
        const uint16_t id = b.u16(p);
        const uint16_t n = b.u16(p + 2);
        if (id == 0x0001) {
            uint64_t q = p + 4;
            const uint64_t end = q + n;
            if (bigSize && q + 8 <= end) {
                e->size = b.u64(q);
                q += 8;
            }
            if (bigPacked && q + 8 <= end) {
                e->packedSize = b.u64(q);
                q += 8;
            }
            if (bigOffset && q + 8 <= end)
                e->headerOffset = b.u64(q);
            return;
        }
        p += 4 + uint64_t(n);
    }
}

// Offset of the entry's data after its local header; false when the header is not there.
bool dataStart(const Bytes& b, const ZipEntry& entry, uint64_t* start)
{
    const uint64_t header = entry.headerOffset;
    if (!b.has(header, kLocalSize) || b.u32(header) != kLocalSig)
        return false;
    *start = header + kLocalSize + b.u16(header + 26) + b.u16(header + 28);
    return b.has(*start, 0);
}

// Whether deflated bytes unpack, using all of them, to exactly size bytes of that CRC.
bool inflatesTo(const unsigned char* in, uint64_t packed, uint64_t size, uint32_t crc)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    unsigned char out[1u << 15];
    uLong sum = crc32(0, nullptr, 0);
    uint64_t total = 0;
    uint64_t left = packed;
    z.next_in = const_cast<unsigned char*>(in);
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0 && left > 0) {
            z.avail_in = uInt(std::min<uint64_t>(left, 1u << 30));
            left -= z.avail_in;
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof out - z.avail_out;
        total += got;
        if (total > size)
            break;
        sum = crc32(sum, out, uInt(got));
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && left == 0;
    inflateEnd(&z);
    return whole && total == size && uint32_t(sum) == crc;
}

} // namespace

std::vector<ZipEntry> readZipDirectory(const unsigned char* data, size_t size, size_t maxEntries)
{
    const Bytes b(data, size);
    const uint64_t end = findEnd(b);
    uint64_t count = b.u16(end + 10);
    uint64_t offset = b.u32(end + 16);
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
        // ZIP64: the locator just before the end record names the 64-bit end record.
        if (end >= 20 && b.u32(end - 20) == kLocator64Sig) {
            const uint64_t end64 = b.u64(end - 20 + 8);
            if (b.has(end64, 56) && b.u32(end64) == kEnd64Sig) {
                count = b.u64(end64 + 32);
                offset = b.u64(end64 + 48);
            }
        }
    }
    std::vector<ZipEntry> entries;
    entries.reserve(size_t(std::min<uint64_t>({count, maxEntries, size / kCentralSize})));
    // Records are followed while they carry their signature; a count that overstates stops there.
    for (uint64_t p = offset; entries.size() < maxEntries && b.has(p, kCentralSize) && b.u32(p) == kCentralSig;) {
        ZipEntry e;
        e.flags = b.u16(p + 8);
        e.method = b.u16(p + 10);
        e.crc = b.u32(p + 16);
        e.packedSize = b.u32(p + 20);
        e.size = b.u32(p + 24);
        const uint16_t nameLength = b.u16(p + 28);
        const uint16_t extraLength = b.u16(p + 30);
        const uint16_t commentLength = b.u16(p + 32);
        e.headerOffset = b.u32(p + 42);
        const uint64_t name = p + kCentralSize;
        if (!b.has(name, uint64_t(nameLength) + extraLength + commentLength))
            break;
        e.name.assign(reinterpret_cast<const char*>(b.at(name)), nameLength);
        if (e.size == 0xFFFFFFFF || e.packedSize == 0xFFFFFFFF || e.headerOffset == 0xFFFFFFFF)
            readZip64Extra(b, name + nameLength, extraLength, &e, e.size == 0xFFFFFFFF, e.packedSize == 0xFFFFFFFF,
                           e.headerOffset == 0xFFFFFFFF);
        entries.push_back(std::move(e));
        p = name + nameLength + extraLength + commentLength;
    }
    if (entries.empty() && count > 0)
        throw std::runtime_error("damaged zip directory");
    return entries;
}

fz_buffer* readZipEntry(fz_context* ctx, const unsigned char* data, size_t size, const ZipEntry& entry, size_t limit,
                        ZipRead* result)
{
    *result = ZipRead::Damaged;
    const Bytes b(data, size);
    if (entry.size > limit) {
        *result = ZipRead::TooLarge; // as the directory says: not inflated to find out
        return nullptr;
    }
    uint64_t start = 0;
    if (!dataStart(b, entry, &start))
        return nullptr;
    // Data past the end of the archive is cut off there.
    const uint64_t packed = std::min<uint64_t>(entry.packedSize, size - start);
    const unsigned char* in = b.at(start);

    if (entry.method == 0) {
        if (packed > limit) {
            *result = ZipRead::TooLarge;
            return nullptr;
        }
        fz_buffer* buf = fzCall(ctx, [&] { return fz_new_buffer_from_copied_data(ctx, in, size_t(packed)); });
        *result = ZipRead::Ok;
        return buf;
    }
    if (entry.method != 8)
        return nullptr;

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        fzCall(ctx, [&] { fz_throw(ctx, FZ_ERROR_MEMORY, "cannot inflate"); });
    const size_t initial = size_t(std::min<uint64_t>({entry.size, uint64_t(limit), uint64_t(kMaxInitial)})) + 1;
    fz_buffer* buf = nullptr;
    try {
        buf = fzCall(ctx, [&] { return fz_new_buffer(ctx, initial); });
        z.next_in = const_cast<unsigned char*>(in);
        uint64_t left = packed;
        for (;;) {
            if (z.avail_in == 0 && left > 0) {
                z.avail_in = uInt(std::min<uint64_t>(left, 1u << 30));
                left -= z.avail_in;
            }
            if (buf->len == buf->cap) {
                if (buf->len > limit)
                    break;
                fz_buffer* grown = buf;
                fzCall(ctx, [&] { fz_grow_buffer(ctx, grown); });
            }
            z.next_out = buf->data + buf->len;
            z.avail_out = uInt(std::min<size_t>(buf->cap - buf->len, 1u << 30));
            const uInt before = z.avail_out;
            const int rc = inflate(&z, Z_NO_FLUSH);
            buf->len += before - z.avail_out;
            if (rc == Z_STREAM_END)
                break;
            if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0)
                break; // cut short: keep what was inflated
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                inflateEnd(&z);
                fz_drop_buffer(ctx, buf);
                return nullptr;
            }
        }
    } catch (...) {
        inflateEnd(&z);
        fz_drop_buffer(ctx, buf);
        throw;
    }
    inflateEnd(&z);
    if (buf->len > limit) {
        fz_drop_buffer(ctx, buf);
        *result = ZipRead::TooLarge;
        return nullptr;
    }
    *result = ZipRead::Ok;
    return buf;
}

bool intactZipEntry(const unsigned char* data, size_t size, const ZipEntry& entry, ZipPacked* packed)
{
    const Bytes b(data, size);
    uint64_t start = 0;
    if ((entry.flags & 1) || (entry.method != 0 && entry.method != 8) || !dataStart(b, entry, &start)
        || !b.has(start, entry.packedSize))
        return false;
    const unsigned char* in = b.at(start);
    if (entry.method == 0) {
        if (entry.packedSize != entry.size
            || uint32_t(crc32_z(crc32(0, nullptr, 0), in, size_t(entry.size))) != entry.crc)
            return false;
    } else if (!inflatesTo(in, entry.packedSize, entry.size, entry.crc)) {
        return false;
    }
    packed->method = entry.method;
    packed->crc = entry.crc;
    packed->data = in;
    packed->packedSize = entry.packedSize;
    packed->size = entry.size;
    return true;
}

} // namespace kestrum::ofd
