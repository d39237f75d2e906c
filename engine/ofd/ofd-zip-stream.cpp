/*
 * Reads one archive entry front to back: the constructor checks the entry's local header and finds
 * where its data starts, then read() copies stored bytes or inflates deflated ones. The archive
 * position, the stored bytes left, the bytes produced and the running CRC carry over from call to
 * call. At the end finish() compares the totals with what the directory states. A failure is
 * permanent, so after a 0 the caller tells the end from damage by failed().
 */
#include "ofd/ofd-zip-stream.h"

#include <zlib.h>

#include <algorithm>

namespace kestrum::ofd {

namespace {

constexpr size_t kInputChunk = 1u << 16;
constexpr size_t kLocalSize = 30;

} // namespace

ZipEntryStream::ZipEntryStream(std::shared_ptr<ByteSource> archive, const ZipEntry& entry)
    : m_archive(std::move(archive)), m_entry(entry), m_crc(uint32_t(crc32(0, nullptr, 0)))
{
    unsigned char header[kLocalSize];
    if (!m_archive || (entry.flags & 1) || (entry.method != 0 && entry.method != 8)
        || m_archive->readAt(entry.headerOffset, header, sizeof header) != sizeof header || header[0] != 'P'
        || header[1] != 'K' || header[2] != 3 || header[3] != 4) {
        m_failed = true;
        return;
    }
    // The lengths come from the local header itself, as its extra field may differ from the
    // central record's: a header at 100 with an 11-byte name and no extra field puts the data at
    // 141.
    const uint64_t start = entry.headerOffset + kLocalSize + (header[26] | (header[27] << 8)) + (header[28] | (header[29] << 8));
    if (start > m_archive->size()) {
        m_failed = true;
        return;
    }
    m_next = start;
    m_left = std::min<uint64_t>(entry.packedSize, m_archive->size() - start);
    if (entry.method == 8) {
        m_z = std::make_unique<z_stream_s>();
        // Negative window bits select raw deflate, without zlib's header and trailer, which is how
        // ZIP stores it.
        if (inflateInit2(m_z.get(), -MAX_WBITS) != Z_OK) {
            m_z.reset();
            m_failed = true;
            return;
        }
        m_in.resize(size_t(std::min<uint64_t>(std::max<uint64_t>(m_left, 1), kInputChunk)));
    }
}

ZipEntryStream::~ZipEntryStream()
{
    if (m_z)
        inflateEnd(m_z.get());
}

size_t ZipEntryStream::finish(size_t got)
{
    // The whole entry has been read: it must be what the directory says.
    m_ended = true;
    if (m_done != m_entry.size || m_crc != m_entry.crc)
        return fail();
    return got;
}

size_t ZipEntryStream::read(unsigned char* out, size_t n)
{
    if (m_failed || m_ended || n == 0)
        return 0;
    if (m_entry.method == 0) {
        // Nothing wanted means that the stated size is reached or the stored bytes ran out;
        // finish() tells the two apart by the size.
        const size_t want = size_t(std::min<uint64_t>({uint64_t(n), m_entry.size - m_done, m_left}));
        if (want == 0)
            return finish(0);
        const size_t got = m_archive->readAt(m_next, out, want);
        if (got == 0)
            return fail();
        m_next += got;
        m_left -= got;
        m_done += got;
        m_crc = uint32_t(crc32_z(m_crc, out, got));
        return m_done == m_entry.size ? finish(got) : got;
    }
    z_stream* z = m_z.get();
    // With 10 stored bytes and a stated size of 50000, output past 10000 bytes fails.
    const uint64_t limit = std::min<uint64_t>(m_entry.size, std::max<uint64_t>(m_entry.packedSize, 1) * kMaxInflation);
    z->next_out = out;
    z->avail_out = uInt(std::min<size_t>(n, 1u << 30));
    size_t got = 0;
    while (z->avail_out > 0) {
        if (z->avail_in == 0 && m_left > 0) {
            const size_t read = m_archive->readAt(m_next, m_in.data(), size_t(std::min<uint64_t>(m_left, m_in.size())));
            if (read == 0)
                return fail();
            m_next += read;
            m_left -= read;
            z->next_in = m_in.data();
            z->avail_in = uInt(read);
        }
        const uInt before = z->avail_out;
        const int rc = inflate(z, Z_NO_FLUSH);
        const size_t produced = before - z->avail_out;
        m_crc = uint32_t(crc32_z(m_crc, out + got, produced));
        got += produced;
        m_done += produced;
        if (m_done > limit)
            return fail(); // longer than declared, or inflating far past what is stored
        // When the output fills before inflate reports the end, this check falls to a later call,
        // which may then return 0.
        if (rc == Z_STREAM_END)
            return finish(got);
        if (rc == Z_BUF_ERROR && z->avail_in == 0 && m_left == 0)
            return fail(); // cut short
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return fail();
    }
    return got;
}

} // namespace kestrum::ofd
