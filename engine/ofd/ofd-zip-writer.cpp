/*
 * Writes a ZIP archive strictly forwards. Each entry's local header and body go to the output at
 * once, while its central record is collected in m_central; close() then writes those records and
 * the end records. Since nothing already written is revisited, an entry's sizes and CRC must be
 * known before its header goes out, so bodies are deflated or read through for their CRC first.
 * Offsets come from m_size, which counts from the writer's first byte, so every write has to pass
 * through append().
 */
#include "ofd/ofd-zip-writer.h"

#include "core/spool.h"

#include "core/fz-call.h"
#include "ofd/ofd-zip-names.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace kestrum::ofd {

namespace {

// Sizes and offsets from 4 GiB on, and more entries than the end record counts (65535), are
// given by ZIP64 fields and end records.
constexpr uint64_t kWide = 0xFFFFFFFFu;
// Keeps the 32-bit m_count from wrapping.
constexpr uint32_t kMaxEntries = 0xFFFFFFF0u;
constexpr uint32_t kEndCount = 0xFFFF;
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01
// Bytes given to zlib at once (its counts are 32-bit), and its output buffer's step.
constexpr size_t kDeflateStep = size_t(1) << 30;
constexpr size_t kPackedStep = size_t(1) << 20;
// An output buffer larger than this is given back after its entry.
constexpr size_t kKeptPacked = size_t(16) << 20;

std::atomic<bool> g_zip64Always{false};

// ZIP numbers are little-endian: 0x0403 is written as 03 04, whatever the host's byte order.
void put16(std::string* s, uint16_t v)
{
    s->push_back(char(v & 0xFF));
    s->push_back(char(v >> 8));
}

void put32(std::string* s, uint32_t v)
{
    put16(s, uint16_t(v & 0xFFFF));
    put16(s, uint16_t(v >> 16));
}

void put64(std::string* s, uint64_t v)
{
    put32(s, uint32_t(v & 0xFFFFFFFF));
    put32(s, uint32_t(v >> 32));
}

} // namespace

ZipWriter::ZipWriter(fz_context* ctx, fz_output* out)
    : m_ctx(ctx), m_out(out), m_zip64Always(g_zip64Always.load()), m_deflate(new z_stream_s{})
{
    // Negative window bits give raw deflate data, the form ZIP entries hold. The stream was zeroed
    // by the initialiser, so zlib uses its default allocators.
    if (deflateInit2(m_deflate.get(), 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
}

ZipWriter::~ZipWriter()
{
    deflateEnd(m_deflate.get());
}

void ZipWriter::setZip64Always(bool always)
{
    g_zip64Always.store(always);
}

void ZipWriter::deflateEntry(const unsigned char* data, size_t size)
{
    z_stream* z = m_deflate.get();
    // Starts a new stream but keeps the memory zlib has allocated, so entries share no history and
    // cost no new set-up.
    if (deflateReset(z) != Z_OK)
        throw std::runtime_error("deflate failed");
    m_packed.clear();
    size_t at = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // The next piece is handed over only when the last is used up: 2.5 GiB goes in as 1, 1 and
        // 0.5 GiB. Once the last piece is handed over, at equals size and each further call passes
        // Z_FINISH, as zlib requires until the stream ends.
        if (z->avail_in == 0 && at < size) {
            const size_t n = std::min(size - at, kDeflateStep);
            z->next_in = const_cast<unsigned char*>(data + at);
            z->avail_in = uInt(n);
            at += n;
        }
        const size_t done = m_packed.size();
        // Grows by a whole step and is trimmed below to what was written: 1.5 MiB of output takes
        // the size to 1 MiB, then 2, then back to 1.5. The size must end exact, as it becomes the
        // entry's compressed size.
        m_packed.resize(done + kPackedStep);
        z->next_out = m_packed.data() + done;
        z->avail_out = uInt(kPackedStep);
        status = deflate(z, at < size ? Z_NO_FLUSH : Z_FINISH);
        m_packed.resize(m_packed.size() - z->avail_out);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            throw std::runtime_error("deflate failed");
    }
}

uint32_t ZipWriter::crcOf(const unsigned char* data, size_t size)
{
    return uint32_t(crc32_z(crc32(0, nullptr, 0), data, size));
}

void ZipWriter::letPackedGo()
{
    // clear() would keep the capacity; swapping with an empty vector releases it.
    if (m_packed.capacity() > kKeptPacked)
        std::vector<unsigned char>().swap(m_packed);
}

void ZipWriter::append(const void* data, size_t size)
{
    fzCall(m_ctx, [&] { fz_write_data(m_ctx, m_out, data, size); });
    m_size += size;
}

void ZipWriter::addStored(const std::string& name, const unsigned char* data, size_t size, int nameFlags)
{
    writeEntry(name, 0, crcOf(data, size), data, size, size, nameFlags);
}

void ZipWriter::add(const std::string& name, const unsigned char* data, size_t size, int nameFlags)
{
    const uint32_t crc = crcOf(data, size);
    deflateEntry(data, size);
    // Deflated data is used only when strictly smaller. An empty entry deflates to 2 bytes, so it
    // is stored with no body.
    const bool deflated = m_packed.size() < size;
    if (deflated)
        writeEntry(name, 8, crc, m_packed.data(), m_packed.size(), size, nameFlags);
    else
        writeEntry(name, 0, crc, data, size, size, nameFlags);
    letPackedGo();
}

void ZipWriter::addPacked(const std::string& name, const ZipPacked& packed)
{
    if (!packed.source)
        throw std::runtime_error("package entry cannot be read");
    // The CRC and sizes are taken over without being recomputed. The header and central record are
    // in place before the first byte is copied, so if a read then throws, the output cannot be
    // completed as an archive.
    writeHeaders(name, packed.method, packed.crc, packed.packedSize, packed.size, packed.flags);
    // Copied a chunk at a time.
    const uint64_t length = packed.packedSize;
    std::vector<unsigned char> chunk(size_t(std::min<uint64_t>(length, SpoolFile::kChunk)));
    for (uint64_t at = 0; at < length;) {
        const size_t n = size_t(std::min<uint64_t>(chunk.size(), length - at));
        if (packed.source->readAt(packed.offset + at, chunk.data(), n) != n)
            throw std::runtime_error("package entry cannot be read");
        append(chunk.data(), n);
        at += n;
    }
}

// Reads the file twice because the CRC stands in the header before the body; the file must not
// change between the passes. Short reads are accepted and continued, and only a read of nothing
// throws.
void ZipWriter::addSpooled(const std::string& name, const SpoolFile& file)
{
    const uint64_t size = file.size();
    // The CRC first, a chunk at a time, then the bytes likewise.
    std::vector<unsigned char> chunk(size_t(std::min<uint64_t>(size, SpoolFile::kChunk)) + 1);
    uLong crc = crc32(0, nullptr, 0);
    for (uint64_t at = 0; at < size;) {
        const size_t got = file.readAt(at, chunk.data(), size_t(std::min<uint64_t>(chunk.size(), size - at)));
        if (got == 0)
            throw std::runtime_error("spooled bytes cannot be read");
        crc = crc32_z(crc, chunk.data(), got);
        at += got;
    }
    writeHeaders(name, 0, uint32_t(crc), size, size, kNewName);
    for (uint64_t at = 0; at < size;) {
        const size_t got = file.readAt(at, chunk.data(), size_t(std::min<uint64_t>(chunk.size(), size - at)));
        if (got == 0)
            throw std::runtime_error("spooled bytes cannot be read");
        append(chunk.data(), got);
        at += got;
    }
}

void ZipWriter::writeEntry(const std::string& name, uint16_t method, uint32_t crc, const unsigned char* body,
                           size_t bodySize, size_t size, int nameFlags)
{
    writeHeaders(name, method, crc, bodySize, size, nameFlags);
    append(body, bodySize);
}

void ZipWriter::writeHeaders(const std::string& name, uint16_t method, uint32_t crc, uint64_t bodySize,
                             uint64_t size, int nameFlags)
{
    // Checked before anything is written, so this throw leaves the output as it was. The name's
    // length field has 16 bits.
    if (name.size() > 0xFFFF || m_count >= kMaxEntries)
        throw std::length_error("too many entries");
    const uint64_t offset = m_size;
    // Sizes from 4 GiB on are in ZIP64 fields, both in the local header; so is an offset from there
    // on in the central record.
    const bool wideSizes = m_zip64Always || size >= kWide || bodySize >= kWide;
    const bool wideOffset = m_zip64Always || offset >= kWide;
    const uint16_t needed = wideSizes || wideOffset ? 45 : 20;
    std::string localExtra, centralExtra;
    if (wideSizes) {
        put16(&localExtra, 0x0001);
        put16(&localExtra, 16);
        put64(&localExtra, size);
        put64(&localExtra, bodySize);
    }
    // A 5 GiB entry at offset 0 gets 16 bytes here, both sizes; a small entry at offset 5 GiB gets
    // 8, the offset alone, and no local ZIP64 field.
    if (wideSizes || wideOffset) {
        put16(&centralExtra, 0x0001);
        put16(&centralExtra, uint16_t((wideSizes ? 16 : 0) + (wideOffset ? 8 : 0)));
        if (wideSizes) {
            // The ZIP64 field has the full size before the compressed one, the reverse of the
            // header's own fields.
            put64(&centralExtra, size);
            put64(&centralExtra, bodySize);
        }
        if (wideOffset)
            put64(&centralExtra, offset);
    }

    // The fields local and central headers share, from "version needed" up to the name's length.
    std::string common;
    put16(&common, needed);
    put16(&common, savedNameFlag(name, nameFlags));
    put16(&common, method);
    put16(&common, 0); // time
    put16(&common, kDosDate);
    put32(&common, crc);
    // Both sizes are saturated together, even if only one is large, to match the pair in the ZIP64
    // field.
    put32(&common, wideSizes ? uint32_t(kWide) : uint32_t(bodySize));
    put32(&common, wideSizes ? uint32_t(kWide) : uint32_t(size));
    put16(&common, uint16_t(name.size()));

    std::string local;
    put32(&local, 0x04034b50);
    local += common;
    put16(&local, uint16_t(localExtra.size()));
    local += name;
    local += localExtra;
    append(local.data(), local.size());

    put32(&m_central, 0x02014b50);
    // The high byte is 0, which names MS-DOS as the system.
    put16(&m_central, needed); // made by
    m_central += common;
    put16(&m_central, uint16_t(centralExtra.size()));
    put16(&m_central, 0); // comment
    put16(&m_central, 0); // disk
    put16(&m_central, 0); // internal attributes
    put32(&m_central, 0); // external attributes
    put32(&m_central, wideOffset ? uint32_t(kWide) : uint32_t(offset));
    m_central += name;
    m_central += centralExtra;
    ++m_count;
}

void ZipWriter::close()
{
    // Taken before the directory is appended, which moves m_size on.
    const uint64_t centralOffset = m_size;
    append(m_central.data(), m_central.size());
    const bool wide = m_zip64Always || centralOffset >= kWide || m_central.size() >= kWide;
    const uint32_t endCount = m_zip64Always ? kEndCount : std::min(m_count, kEndCount);
    std::string end;
    // With 70000 entries in a small archive, the end record says 65535 and the ZIP64 record gives
    // 70000, while the directory's size and offset still stand in the end record. At exactly 65535
    // the count equals the marker, so ZIP64 records are needed there too.
    if (m_count >= kEndCount || wide) {
        // The ZIP64 end record and its locator, before the end record whose count they replace.
        const uint64_t record = m_size;
        put32(&end, 0x06064b50);
        // The record has 56 bytes; its signature and this field, 12 in all, are not counted.
        put64(&end, 44); // size of the rest of the record
        put16(&end, 45); // made by
        put16(&end, 45); // needed
        put32(&end, 0);  // disk
        put32(&end, 0);  // disk of the directory
        put64(&end, m_count);
        put64(&end, m_count);
        put64(&end, m_central.size());
        put64(&end, centralOffset);
        put32(&end, 0x07064b50);
        put32(&end, 0); // disk of the ZIP64 end record
        put64(&end, record);
        put32(&end, 1); // disks
    }
    put32(&end, 0x06054b50);
    put16(&end, 0);
    put16(&end, 0);
    put16(&end, uint16_t(endCount));
    put16(&end, uint16_t(endCount));
    put32(&end, wide ? uint32_t(kWide) : uint32_t(m_central.size()));
    put32(&end, wide ? uint32_t(kWide) : uint32_t(centralOffset));
    put16(&end, 0);
    append(end.data(), end.size());
}

} // namespace kestrum::ofd
