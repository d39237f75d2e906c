// Bytes the engine keeps in a file of its own instead of memory: an unnamed temporary file,
// gone with its last holder (or with the process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace nsKestrum {
class IPDFStream;
}

namespace kestrum {

// Up to n bytes of the open file fd at offset; fewer at its end or when reading fails.
size_t readFileAt(int fd, uint64_t offset, void* out, size_t n);

class SpoolFile {
public:
    // Copies every byte of the stream, from its start, in chunks; null when the stream cannot be
    // read or the file cannot be written (a full disk).
    static std::shared_ptr<SpoolFile> fromStream(nsKestrum::IPDFStream* stream);
    // Over bytes in memory, copied into the file; null when it cannot be written.
    static std::shared_ptr<SpoolFile> fromBytes(const unsigned char* data, size_t size);
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    uint64_t size() const { return m_size; }
    // Up to n bytes at offset; fewer at the end, 0 on failure. Safe from several threads.
    size_t readAt(uint64_t offset, void* out, size_t n) const;

    // Chunk size of copies in and out of spool files.
    static constexpr size_t kChunk = 4u << 20;

private:
    SpoolFile() = default;
    // A new unnamed file in the temporary folder; null when none can be made.
    static std::shared_ptr<SpoolFile> create();
    bool append(const unsigned char* data, size_t size);

    int m_fd = -1;
    uint64_t m_size = 0;
};

// Reads a spool file in order.
class SpoolReader {
public:
    explicit SpoolReader(std::shared_ptr<SpoolFile> file) : m_file(std::move(file)) {}
    size_t read(unsigned char* out, size_t n)
    {
        const size_t got = m_file->readAt(m_at, out, n);
        m_at += got;
        return got;
    }
    uint64_t position() const { return m_at; }

private:
    std::shared_ptr<SpoolFile> m_file;
    uint64_t m_at = 0;
};

} // namespace kestrum
