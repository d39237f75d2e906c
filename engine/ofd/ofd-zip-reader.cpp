#include "ofd/ofd-zip-reader.h"

#include "core/fz-call.h"
#include "ofd/ofd-zip-names.h"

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
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kLocator64Size = 20;
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
// Inflated bytes reserved up front; larger entries grow the buffer as they inflate.
constexpr size_t kMaxInitial = 16u << 20;

constexpr size_t kChunk = 1u << 16;

// Little-endian reads within a window of the archive read into memory, at archive offsets; out
// of range reads give 0.
class Bytes {
public:
    Bytes(ByteSource& archive, uint64_t from, uint64_t n) : m_from(from)
    {
        if (from >= archive.size())
            return;
        m_data.resize(size_t(std::min<uint64_t>(n, archive.size() - from)));
        m_data.resize(archive.readAt(from, m_data.data(), m_data.size()));
    }
    bool has(uint64_t at, uint64_t n) const
    {
        return at >= m_from && at - m_from <= m_data.size() && n <= m_data.size() - (at - m_from);
    }
    uint16_t u16(uint64_t at) const
    {
        return has(at, 2) ? uint16_t(m_data[at - m_from] | (m_data[at - m_from + 1] << 8)) : 0;
    }
    uint32_t u32(uint64_t at) const { return has(at, 4) ? uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16) : 0; }
    uint64_t u64(uint64_t at) const { return has(at, 8) ? uint64_t(u32(at)) | (uint64_t(u32(at + 4)) << 32) : 0; }
    const unsigned char* at(uint64_t at) const { return m_data.data() + (at - m_from); }
    uint64_t from() const { return m_from; }
    uint64_t end() const { return m_from + m_data.size(); }

private:
    uint64_t m_from;
    std::vector<unsigned char> m_data;
};

// Offset of the end-of-central-directory record in the archive's tail: the last one within the
// comment's reach.
uint64_t findEnd(const Bytes& tail)
{
    if (tail.end() - tail.from() < kEndSize)
        throw std::runtime_error("no zip archive");
    for (uint64_t at = tail.end() - kEndSize + 1; at-- > tail.from();) {
        if (tail.u32(at) == kEndSig)
            return at;
    }
    throw std::runtime_error("no zip archive");
}

// Whether "PK" and the two bytes after it begin a ZIP record.
bool isRecordSignature(uint32_t sig)
{
    for (const uint32_t known : {kEndSig, kEnd64Sig, kLocator64Sig, kCentralSig, kLocalSig, kDescriptorSig})
        if (sig == known)
            return true;
    return false;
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

// Whether the extra fields hold one of that id.
bool hasExtra(const Bytes& b, uint64_t extra, uint64_t length, uint16_t wanted)
{
    for (uint64_t p = extra; p + 4 <= extra + length; p += 4 + uint64_t(b.u16(p + 2)))
        if (b.u16(p) == wanted)
            return true;
    return false;
}

// The name an Info-ZIP Unicode path field (0x7075) gives the entry, whatever the CRC it holds
// (some readers take it regardless): false when there is none. A field too short to hold a name
// sets *broken. *crc gets the CRC it holds and *version its version (1 for the one version
// readers that check them take).
bool unicodePathField(const Bytes& b, uint64_t extra, uint64_t length, std::string* path, bool* broken,
                      uint32_t* crc = nullptr, uint8_t* version = nullptr)
{
    for (uint64_t p = extra; p + 4 <= extra + length;) {
        const uint16_t id = b.u16(p);
        const uint16_t n = b.u16(p + 2);
        if (id == 0x7075) {
            *broken = n < 5 || !b.has(p + 4, n);
            if (!*broken) {
                path->assign(reinterpret_cast<const char*>(b.at(p + 9)), n - 5);
                if (crc)
                    *crc = b.u32(p + 5);
                if (version)
                    *version = *b.at(p + 4);
            }
            return true;
        }
        p += 4 + uint64_t(n);
    }
    return false;
}

// Offset of the entry's data after its local header; false when the header is not there.
bool dataStart(ByteSource& archive, const ZipEntry& entry, uint64_t* start)
{
    const uint64_t header = entry.headerOffset;
    const Bytes b(archive, header, kLocalSize);
    if (!b.has(header, kLocalSize) || b.u32(header) != kLocalSig)
        return false;
    *start = header + kLocalSize + b.u16(header + 26) + b.u16(header + 28);
    return *start <= archive.size();
}

// Inflates packed bytes at start into a new buffer, stopping once it holds head bytes; null with
// *result set when they are damaged or inflate past limit. *whole is cleared when the data stops
// before its end.
fz_buffer* inflateEntry(fz_context* ctx, ByteSource& archive, uint64_t start, uint64_t packed, uint64_t size,
                        size_t limit, size_t head, bool* whole, ZipRead* result)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        fzCall(ctx, [&] { fz_throw(ctx, FZ_ERROR_MEMORY, "cannot inflate"); });
    const size_t initial =
        size_t(std::min<uint64_t>({size, uint64_t(limit), uint64_t(kMaxInitial), uint64_t(head)})) + 1;
    fz_buffer* buf = nullptr;
    std::vector<unsigned char> in(size_t(std::min<uint64_t>(packed, kChunk)));
    try {
        buf = fzCall(ctx, [&] { return fz_new_buffer(ctx, initial); });
        uint64_t next = start;
        uint64_t left = packed;
        for (;;) {
            if (z.avail_in == 0 && left > 0) {
                const size_t got = archive.readAt(next, in.data(), size_t(std::min<uint64_t>(left, in.size())));
                if (got == 0) {
                    left = 0;
                    *whole = false;
                }
                next += got;
                left -= got;
                z.next_in = in.data();
                z.avail_in = uInt(got);
            }
            if (buf->len >= head) {
                buf->len = head;
                break;
            }
            if (buf->len == buf->cap) {
                if (buf->len > limit)
                    break;
                // By half again, not past the head wanted.
                fz_buffer* grown = buf;
                const size_t cap = std::min(std::max<size_t>(buf->cap + buf->cap / 2, 256), head);
                fzCall(ctx, [&] { fz_resize_buffer(ctx, grown, cap); });
            }
            z.next_out = buf->data + buf->len;
            z.avail_out = uInt(std::min<size_t>(buf->cap - buf->len, 1u << 30));
            const uInt before = z.avail_out;
            const int rc = inflate(&z, Z_NO_FLUSH);
            buf->len += before - z.avail_out;
            if (rc == Z_STREAM_END) {
                *whole = *whole && z.avail_in == 0 && left == 0;
                break;
            }
            if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) {
                *whole = false;
                break; // cut short: keep what was inflated
            }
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
    return buf;
}

// Whether the ZIP64 end record at end64 and its locator before the end record at end state one
// disk and the directory the end record states, where its own fields are not saturated.
bool zip64Agrees(const Bytes& tail, uint64_t end, const Bytes& locator, const Bytes& record, uint64_t end64)
{
    const uint64_t at = end - kLocator64Size;
    const uint64_t count = record.u64(end64 + 32);
    const uint64_t length = record.u64(end64 + 40);
    const uint64_t offset = record.u64(end64 + 48);
    return record.u64(end64 + 4) == kEnd64Size - 12 && record.u32(end64 + 16) == 0 && record.u32(end64 + 20) == 0
        && record.u64(end64 + 24) == count && locator.u32(at + 4) == 0 && locator.u32(at + 16) <= 1
        && (tail.u16(end + 10) == 0xFFFF || tail.u16(end + 10) == count)
        && (tail.u32(end + 12) == 0xFFFFFFFF || tail.u32(end + 12) == length)
        && (tail.u32(end + 16) == 0xFFFFFFFF || tail.u32(end + 16) == offset);
}

// How a deflate stream in the packed bytes at start reads: None when it ends exactly at their end
// and inflates to size bytes of that CRC, else StreamEnd or Content. Inflates at most size + 1
// bytes, telling advance (when given) as it goes; *cancelled when it answers false.
ZipLayoutFault::Kind readStream(ByteSource& archive, uint64_t start, uint64_t packed, uint64_t size, uint32_t crc,
                                const std::function<bool(uint64_t)>& advance, bool* cancelled)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    std::vector<unsigned char> in(size_t(std::min<uint64_t>(std::max<uint64_t>(packed, 1), kChunk)));
    std::vector<unsigned char> out(kChunk);
    uint64_t next = start;
    uint64_t left = packed;
    uint64_t inflated = 0;
    uLong sum = crc32(0, nullptr, 0);
    int rc = Z_OK;
    while (rc == Z_OK && inflated <= size) {
        if (z.avail_in == 0 && left > 0) {
            const size_t got = archive.readAt(next, in.data(), size_t(std::min<uint64_t>(left, in.size())));
            if (got == 0)
                break;
            next += got;
            left -= got;
            z.next_in = in.data();
            z.avail_in = uInt(got);
        }
        z.next_out = out.data();
        // No more than one byte past the stated size.
        z.avail_out = uInt(std::min<uint64_t>(out.size(), size - inflated + 1));
        const uInt room = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        const uInt got = room - z.avail_out;
        inflated += got;
        sum = crc32_z(sum, out.data(), got);
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && left > 0)
            rc = Z_OK; // more input to read
        if (advance && got > 0 && !advance(got)) {
            *cancelled = true;
            break;
        }
    }
    const bool ended = rc == Z_STREAM_END;
    const bool rest = z.avail_in > 0 || left > 0;
    inflateEnd(&z);
    if (*cancelled)
        return ZipLayoutFault::None;
    if (ended && rest)
        return ZipLayoutFault::StreamEnd;
    return ended && inflated == size && uint32_t(sum) == crc ? ZipLayoutFault::None : ZipLayoutFault::Content;
}

// How stored data of size bytes at start, followed by a data descriptor, reads to a reader that
// streams: such a reader ends the data at the first descriptor signature followed by the CRC of
// the bytes before it, or by their count as its compressed size (4 or 8 bytes). None when that
// is only the descriptor after the data, and the data has the CRC stated; DescriptorInData when
// one lies within the data, else Content. Tells advance (when given) of the bytes read;
// *cancelled when it answers false.
ZipLayoutFault::Kind scanStored(ByteSource& archive, uint64_t start, uint64_t size, uint32_t crc,
                                const std::function<bool(uint64_t)>& advance, bool* cancelled)
{
    // A descriptor read at the last byte of the data runs up to 20 bytes past it.
    constexpr size_t kAfter = 20;
    std::vector<unsigned char> chunk(size_t(std::min<uint64_t>(size, kChunk)) + kAfter);
    uLong sum = crc32(0, nullptr, 0);
    for (uint64_t at = 0; at < size;) {
        const size_t n = size_t(std::min<uint64_t>(size - at, kChunk));
        const size_t got = archive.readAt(start + at, chunk.data(), n + kAfter);
        if (got < n)
            return ZipLayoutFault::Content;
        const auto le = [&chunk](size_t i, int width) {
            uint64_t v = 0;
            for (int k = width; k-- > 0;)
                v = v << 8 | chunk[i + size_t(k)];
            return v;
        };
        for (size_t i = 0; i < n; ++i) {
            if (chunk[i] != 'P' || i + 4 > got || le(i, 4) != kDescriptorSig)
                continue;
            const uint64_t before = at + i;
            const bool crcMatches = i + 8 <= got && le(i + 4, 4) == uint32_t(crc32_z(sum, chunk.data(), i));
            const bool countMatches = (i + 12 <= got && le(i + 8, 4) == before) || (i + 16 <= got && le(i + 8, 8) == before);
            if (crcMatches || countMatches)
                return ZipLayoutFault::DescriptorInData;
        }
        sum = crc32_z(sum, chunk.data(), n);
        at += n;
        if (advance && !advance(n)) {
            *cancelled = true;
            return ZipLayoutFault::None;
        }
    }
    return uint32_t(sum) == crc ? ZipLayoutFault::None : ZipLayoutFault::Content;
}

} // namespace

ZipDirectory readZipDirectory(ByteSource& archive, size_t maxEntries)
{
    const uint64_t size = archive.size();
    const uint64_t window = std::min<uint64_t>(size, 0xFFFF + kEndSize + kLocator64Size);
    const Bytes tail(archive, size - window, window);
    const uint64_t end = findEnd(tail);
    uint64_t count = tail.u16(end + 10);
    uint64_t length = tail.u32(end + 12);
    uint64_t offset = tail.u32(end + 16);
    // ZIP64: the locator just before the end record names the 64-bit end record. Followed when
    // the end record's fields are saturated; checked against them whenever it is there.
    const Bytes locator(archive, end >= kLocator64Size ? end - kLocator64Size : 0, kLocator64Size);
    const bool located = end >= kLocator64Size && locator.u32(end - kLocator64Size) == kLocator64Sig;
    const uint64_t end64 = located ? locator.u64(end - kLocator64Size + 8) : 0;
    const Bytes record(archive, end64, located ? kEnd64Size : 0);
    const bool zip64 = located && record.has(end64, kEnd64Size) && record.u32(end64) == kEnd64Sig;
    if (zip64 && (count == 0xFFFF || offset == 0xFFFFFFFF)) {
        count = record.u64(end64 + 32);
        length = record.u64(end64 + 40);
        offset = record.u64(end64 + 48);
    }
    // The directory runs from its offset; a record that overstates it stops at the archive's end.
    const Bytes b(archive, offset, size > offset ? size - offset : 0);
    ZipDirectory dir;
    dir.offset = offset;
    std::vector<ZipEntry>& entries = dir.entries;
    entries.reserve(size_t(std::min<uint64_t>({count, maxEntries, (b.end() - b.from()) / kCentralSize})));
    // Records are followed while they carry their signature; a count that overstates stops there.
    uint64_t p = offset;
    for (; entries.size() < maxEntries && b.has(p, kCentralSize) && b.u32(p) == kCentralSig;) {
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
        uint32_t pathCrc = 0;
        uint8_t pathVersion = 0;
        e.hasUnicodePath =
            unicodePathField(b, name + nameLength, extraLength, &e.unicodePath, &e.otherName, &pathCrc, &pathVersion);
        e.pathOfName = e.hasUnicodePath && !e.otherName && pathVersion == 1 &&
                       pathCrc == uint32_t(crc32_z(crc32(0, nullptr, 0), b.at(name), nameLength));
        e.madeBy = uint8_t(b.u16(p + 4) >> 8);
        entries.push_back(std::move(e));
        p = name + nameLength + extraLength + commentLength;
    }
    if (entries.empty() && count > 0)
        throw std::runtime_error("damaged zip directory");

    // What other readers could read otherwise, from the directory on; the first found.
    const auto fault = [&dir](ZipLayoutFault::Kind kind, uint64_t at) {
        dir.tail.kind = kind;
        dir.tail.offset = at;
    };
    // Where the end records start: the ZIP64 end record just before its locator, when located.
    const uint64_t records = located && end >= kLocator64Size + kEnd64Size ? end - kLocator64Size - kEnd64Size : end;
    const uint64_t comment = tail.u16(end + 20);
    if (entries.size() == maxEntries && (count > maxEntries || (b.has(p, 4) && b.u32(p) == kCentralSig))) {
        fault(ZipLayoutFault::Cut, p);
    } else if (located && !(zip64 && end64 == records && zip64Agrees(tail, end, locator, record, end64))) {
        fault(ZipLayoutFault::Zip64, end64);
    } else if (p != records) {
        const Bytes next(archive, p, 4);
        fault(next.u32(p) == kEndSig ? ZipLayoutFault::SecondEnd
              : p < records          ? ZipLayoutFault::Unaccounted
                                     : ZipLayoutFault::Counts,
              p);
    } else if (entries.size() != count || p - offset != length || tail.u16(end + 4) != 0 || tail.u16(end + 6) != 0
               || tail.u16(end + 8) != tail.u16(end + 10)) {
        fault(ZipLayoutFault::Counts, end);
    } else if (end + kEndSize + comment != size) {
        fault(end + kEndSize + comment < size ? ZipLayoutFault::Unaccounted : ZipLayoutFault::Comment,
              end + kEndSize + comment);
    } else {
        for (uint64_t at = end + kEndSize; at + 4 <= size; ++at)
            if (tail.u16(at) == 0x4b50 && isRecordSignature(tail.u32(at))) {
                fault(ZipLayoutFault::Comment, at);
                break;
            }
    }
    return dir;
}

ZipLayoutFault checkZipEntries(ByteSource& archive, const std::vector<ZipEntry>& entries, uint64_t directoryOffset,
                               std::vector<std::string>* localNames)
{
    ZipLayoutFault first;
    const auto fault = [&first](ZipLayoutFault::Kind kind, uint64_t at, const std::string& name) {
        if (first.kind != ZipLayoutFault::None)
            return;
        first.kind = kind;
        first.offset = at;
        first.name = name;
    };
    localNames->assign(entries.size(), std::string());
    // In the order they lie: each must start where the one before ended.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&entries](size_t a, size_t b) { return entries[a].headerOffset < entries[b].headerOffset; });
    uint64_t next = 0;
    for (const size_t i : order) {
        const ZipEntry& e = entries[i];
        std::string& local = (*localNames)[i];
        local = e.name;
        if (e.headerOffset > next)
            fault(ZipLayoutFault::Unaccounted, next, e.name);
        else if (e.headerOffset < next)
            fault(ZipLayoutFault::Overlap, e.headerOffset, e.name);
        const uint64_t header = e.headerOffset;
        const Bytes h(archive, header, kLocalSize);
        if (!h.has(header, kLocalSize) || h.u32(header) != kLocalSig) {
            fault(ZipLayoutFault::LocalHeader, header, e.name);
            next = std::max(next, header);
            continue;
        }
        const uint16_t flags = h.u16(header + 6);
        const uint16_t nameLength = h.u16(header + 26);
        const uint16_t extraLength = h.u16(header + 28);
        const Bytes n(archive, header + kLocalSize, uint64_t(nameLength) + extraLength);
        if (!n.has(header + kLocalSize, uint64_t(nameLength) + extraLength)) {
            fault(ZipLayoutFault::LocalHeader, header, e.name);
            next = std::max(next, header);
            continue;
        }
        local.assign(reinterpret_cast<const char*>(n.at(header + kLocalSize)), nameLength);
        const uint64_t extra = header + kLocalSize + nameLength;
        // Readers of the local headers that take a Unicode path field must find the name the
        // central record gives them.
        std::string path;
        bool broken = false;
        if (unicodePathField(n, extra, extraLength, &path, &broken) &&
            (broken || path != (e.hasUnicodePath ? e.unicodePath : e.name)))
            local.append(" (Unicode Path)");
        // The sizes the local header states, from its ZIP64 field where saturated.
        ZipEntry stated;
        stated.crc = h.u32(header + 14);
        stated.packedSize = h.u32(header + 18);
        stated.size = h.u32(header + 22);
        if (stated.size == 0xFFFFFFFF || stated.packedSize == 0xFFFFFFFF)
            readZip64Extra(n, extra, extraLength, &stated, stated.size == 0xFFFFFFFF, stated.packedSize == 0xFFFFFFFF,
                           false);
        const bool wide = hasExtra(n, extra, extraLength, 0x0001); // a ZIP64 entry: 8-byte sizes after its data
        // Flags that change how the entry reads; the UTF-8 flag only where the name is not ASCII.
        const bool ascii = isAscii(e.name);
        const uint16_t mask = 0x0001 | 0x0008 | 0x0040 | 0x2000 | (ascii ? 0 : 0x0800);
        const bool described = (e.flags & 0x0008) != 0;
        // With a descriptor after the data, each local field may be left 0 (streaming writers
        // know some only once the data is written): a reader takes the descriptor's or the
        // directory's value then, which agree.
        const auto agrees = [described](uint64_t local, uint64_t central) {
            return local == central || (described && local == 0);
        };
        const bool sizesAgree =
            agrees(stated.crc, e.crc) && agrees(stated.packedSize, e.packedSize) && agrees(stated.size, e.size);
        if (((e.flags | flags) & 0x0041) != 0)
            fault(ZipLayoutFault::Encrypted, header, e.name);
        else if ((flags & mask) != (e.flags & mask) || h.u16(header + 8) != e.method || !sizesAgree)
            fault(ZipLayoutFault::LocalHeader, header, e.name);
        uint64_t end = extra + extraLength + e.packedSize;
        // Where the data ends is known only for stored data of its stated size and for a deflate
        // stream (ZipDataCheck checks that it ends there); stored data flagged with a descriptor
        // a reader that streams ends at the descriptor's signature, which must be there
        // (ZipDataCheck checks that none is found before it).
        if (e.method != 0 && e.method != 8)
            fault(ZipLayoutFault::Method, header, e.name);
        else if (e.method == 0 && e.packedSize != e.size)
            fault(ZipLayoutFault::LocalHeader, header, e.name);
        if (described && end <= archive.size()) {
            // Signature (optional), CRC and both sizes, 8 bytes each in a ZIP64 entry.
            const uint64_t width = wide ? 8 : 4;
            const Bytes d(archive, end, 8 + 2 * width);
            const bool signature = d.u32(end) == kDescriptorSig;
            const uint64_t at = signature ? end + 4 : end;
            const uint64_t packed = wide ? d.u64(at + 4) : d.u32(at + 4);
            const uint64_t size = wide ? d.u64(at + 4 + width) : d.u32(at + 4 + width);
            if (!d.has(at, 4 + 2 * width) || d.u32(at) != e.crc || packed != e.packedSize || size != e.size)
                fault(ZipLayoutFault::LocalHeader, end, e.name);
            else if (e.method == 0 && !signature)
                fault(ZipLayoutFault::StoredEnd, end, e.name);
            end = at + 4 + 2 * width;
        }
        next = std::max(next, end);
    }
    if (next < directoryOffset)
        fault(ZipLayoutFault::Unaccounted, next, std::string());
    else if (next > directoryOffset)
        fault(ZipLayoutFault::Overlap, directoryOffset, entries.empty() ? std::string() : entries[order.back()].name);
    return first;
}

fz_buffer* readZipEntry(fz_context* ctx, ByteSource& archive, const ZipEntry& entry, size_t limit, ZipRead* result,
                        size_t head)
{
    *result = ZipRead::Damaged;
    // A start of the entry is read whatever its size; the whole within limit.
    const bool part = head < entry.size;
    if (!part && entry.size > limit) {
        *result = ZipRead::TooLarge; // as the directory says: not inflated to find out
        return nullptr;
    }
    uint64_t start = 0;
    if (!dataStart(archive, entry, &start))
        return nullptr;
    // Data past the end of the archive is cut off there.
    const uint64_t packed = std::min<uint64_t>(entry.packedSize, archive.size() - start);
    bool whole = packed == entry.packedSize;

    fz_buffer* buf = nullptr;
    if (entry.method == 0) {
        if (!part && packed > limit) {
            *result = ZipRead::TooLarge;
            return nullptr;
        }
        const size_t wanted = size_t(std::min<uint64_t>(packed, head));
        buf = fzCall(ctx, [&] { return fz_new_buffer(ctx, wanted + 1); });
        buf->len = archive.readAt(start, buf->data, wanted);
    } else if (entry.method == 8) {
        buf = inflateEntry(ctx, archive, start, packed, entry.size, limit, head, &whole, result);
        if (!buf)
            return nullptr;
    } else {
        return nullptr;
    }
    if (part) {
        *result = ZipRead::Ok; // a part: not checked
        return buf;
    }
    const bool matches = whole && buf->len == entry.size
        && uint32_t(crc32_z(crc32(0, nullptr, 0), buf->data, buf->len)) == entry.crc;
    *result = matches ? ZipRead::Ok : ZipRead::Altered;
    return buf;
}

bool intactZipEntry(ByteSource& archive, const ZipEntry& entry, ZipPacked* packed)
{
    uint64_t start = 0;
    if ((entry.flags & 1) || (entry.method != 0 && entry.method != 8) || !dataStart(archive, entry, &start)
        || entry.packedSize > archive.size() - start || (entry.method == 0 && entry.packedSize != entry.size))
        return false;
    packed->method = entry.method;
    packed->crc = entry.crc;
    packed->source = &archive;
    packed->offset = start;
    packed->packedSize = entry.packedSize;
    packed->size = entry.size;
    packed->flags = entry.flags;
    return true;
}

ZipDataCheck::ZipDataCheck(std::shared_ptr<ByteSource> archive, std::shared_ptr<const std::vector<ZipEntry>> entries,
                           uint64_t bound)
    : m_archive(std::move(archive)), m_entries(std::move(entries)), m_bound(bound)
{
    for (const ZipEntry& e : *m_entries)
        if (checked(e))
            m_stated = e.size > UINT64_MAX - m_stated ? UINT64_MAX : m_stated + e.size;
}

bool ZipDataCheck::checked(const ZipEntry& e)
{
    return e.method == 8 || (e.method == 0 && (e.flags & 0x0008));
}

uint64_t ZipDataCheck::pending() const
{
    return m_done || m_stated > m_bound ? 0 : m_stated;
}

ZipDataCheck::Result ZipDataCheck::run(const std::function<bool(uint64_t)>& advance, ZipLayoutFault* fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_done) {
        m_fault = ZipLayoutFault();
        m_result = m_stated > m_bound ? Result::TooLarge : Result::Sound;
        for (size_t i = 0; m_result == Result::Sound && i < m_entries->size(); ++i) {
            const ZipEntry& e = (*m_entries)[i];
            uint64_t start = 0;
            // Encrypted entries, other methods and missing headers are the layout's faults.
            if (!checked(e) || (e.flags & 0x0041) || !dataStart(*m_archive, e, &start))
                continue;
            bool cancelled = false;
            const ZipLayoutFault::Kind kind = e.method == 8
                ? readStream(*m_archive, start, e.packedSize, e.size, e.crc, advance, &cancelled)
                : scanStored(*m_archive, start, e.size, e.crc, advance, &cancelled);
            if (cancelled) {
                *fault = ZipLayoutFault();
                return Result::Cancelled; // left unchecked
            }
            if (kind != ZipLayoutFault::None) {
                m_result = Result::Fault;
                m_fault.kind = kind;
            }
            if (m_result == Result::Fault) {
                m_fault.offset = e.headerOffset;
                m_fault.name = e.name;
            }
        }
        m_done = true;
    }
    *fault = m_fault;
    return m_result;
}

} // namespace kestrum::ofd
