#include "ofd/ofd-zip-writer.h"

#include "core/spool.h"

#include "core/fz-call.h"
#include "ofd/ofd-zip-names.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kestrum::ofd {

namespace {

// Entries and archives below 4 GiB. More entries than the end record counts (65535) are counted
// by ZIP64 end records.
constexpr size_t kMaxSize = 0xFFFFFFF0u;
constexpr uint32_t kMaxEntries = 0xFFFFFFF0u;
constexpr uint32_t kEndCount = 0xFFFF;
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01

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

ZipWriter::ZipWriter(fz_context* ctx, fz_output* out) : m_ctx(ctx), m_out(out), m_deflate(new z_stream_s{})
{
    if (deflateInit2(m_deflate.get(), 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
}

ZipWriter::~ZipWriter()
{
    deflateEnd(m_deflate.get());
}

void ZipWriter::deflateEntry(const unsigned char* data, size_t size)
{
    z_stream* z = m_deflate.get();
    if (deflateReset(z) != Z_OK)
        throw std::runtime_error("deflate failed");
    m_packed.resize(deflateBound(z, uLong(size)));
    z->next_in = const_cast<unsigned char*>(data);
    z->avail_in = uInt(size);
    z->next_out = m_packed.data();
    z->avail_out = uInt(m_packed.size());
    if (deflate(z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    m_packed.resize(m_packed.size() - z->avail_out);
}

void ZipWriter::append(const void* data, size_t size)
{
    fzCall(m_ctx, [&] { fz_write_data(m_ctx, m_out, data, size); });
    m_size += size;
}

void ZipWriter::addStored(const std::string& name, const unsigned char* data, size_t size, int nameFlags)
{
    if (size > kMaxSize)
        throw std::length_error("archive too large");
    writeEntry(name, 0, uint32_t(crc32_z(crc32(0, nullptr, 0), data, size)), data, size, size, nameFlags);
}

void ZipWriter::add(const std::string& name, const unsigned char* data, size_t size, int nameFlags)
{
    if (size > kMaxSize)
        throw std::length_error("archive too large");
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), data, uInt(size)));
    deflateEntry(data, size);
    const bool deflated = m_packed.size() < size;
    if (deflated)
        writeEntry(name, 8, crc, m_packed.data(), m_packed.size(), size, nameFlags);
    else
        writeEntry(name, 0, crc, data, size, size, nameFlags);
}

void ZipWriter::addPacked(const std::string& name, const ZipPacked& packed)
{
    if (packed.size > kMaxSize || packed.packedSize > kMaxSize || !packed.source)
        throw std::length_error("archive too large");
    writeHeaders(name, packed.method, packed.crc, size_t(packed.packedSize), size_t(packed.size), packed.flags);
    // Copied a chunk at a time.
    const size_t length = size_t(packed.packedSize);
    std::vector<unsigned char> chunk(std::min<size_t>(length, SpoolFile::kChunk));
    for (size_t at = 0; at < length;) {
        const size_t n = std::min(chunk.size(), length - at);
        if (packed.source->readAt(packed.offset + at, chunk.data(), n) != n)
            throw std::runtime_error("package entry cannot be read");
        append(chunk.data(), n);
        at += n;
    }
}

void ZipWriter::addSpooled(const std::string& name, const SpoolFile& file)
{
    if (file.size() > kMaxSize)
        throw std::length_error("archive too large");
    const size_t size = size_t(file.size());
    // The CRC first, a chunk at a time, then the bytes likewise.
    std::vector<unsigned char> chunk(std::min<size_t>(size, SpoolFile::kChunk) + 1);
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < size;) {
        const size_t got = file.readAt(at, chunk.data(), std::min(chunk.size(), size - at));
        if (got == 0)
            throw std::runtime_error("spooled bytes cannot be read");
        crc = crc32_z(crc, chunk.data(), got);
        at += got;
    }
    writeHeaders(name, 0, uint32_t(crc), size, size, kNewName);
    for (size_t at = 0; at < size;) {
        const size_t got = file.readAt(at, chunk.data(), std::min(chunk.size(), size - at));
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

void ZipWriter::writeHeaders(const std::string& name, uint16_t method, uint32_t crc, size_t bodySize, size_t size,
                             int nameFlags)
{
    if (name.size() > 0xFFFF || m_count >= kMaxEntries || m_size > kMaxSize || bodySize > kMaxSize - m_size)
        throw std::length_error("archive too large");
    const uint32_t offset = uint32_t(m_size);

    // The fields local and central headers share, from "version needed" on.
    std::string common;
    put16(&common, 20);
    put16(&common, savedNameFlag(name, nameFlags));
    put16(&common, method);
    put16(&common, 0); // time
    put16(&common, kDosDate);
    put32(&common, crc);
    put32(&common, uint32_t(bodySize));
    put32(&common, uint32_t(size));
    put16(&common, uint16_t(name.size()));
    put16(&common, 0); // extra field

    std::string local;
    put32(&local, 0x04034b50);
    local += common;
    local += name;
    append(local.data(), local.size());

    put32(&m_central, 0x02014b50);
    put16(&m_central, 20); // made by
    m_central += common;
    put16(&m_central, 0); // comment
    put16(&m_central, 0); // disk
    put16(&m_central, 0); // internal attributes
    put32(&m_central, 0); // external attributes
    put32(&m_central, offset);
    m_central += name;
    ++m_count;
}

void ZipWriter::close()
{
    if (m_size + m_central.size() > kMaxSize)
        throw std::length_error("archive too large");
    const uint32_t centralOffset = uint32_t(m_size);
    append(m_central.data(), m_central.size());
    std::string end;
    if (m_count >= kEndCount) {
        // The ZIP64 end record and its locator, before the end record whose count they replace.
        const uint64_t record = m_size;
        put32(&end, 0x06064b50);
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
    put16(&end, uint16_t(std::min(m_count, kEndCount)));
    put16(&end, uint16_t(std::min(m_count, kEndCount)));
    put32(&end, uint32_t(m_central.size()));
    put32(&end, centralOffset);
    put16(&end, 0);
    append(end.data(), end.size());
}

} // namespace kestrum::ofd
