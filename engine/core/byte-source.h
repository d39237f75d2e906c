// The bytes a document is read from: an engine stream read at given offsets as a file is, or
// bytes in memory. Reads from several threads are safe: each read names its offset.
#pragma once

#include <mupdf/fitz.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nsKestrum {
class IPDFStream;
}

namespace kestrum {

class ByteSource {
public:
    // Over the stream's bytes as they are now (a reference on the stream is held).
    static std::shared_ptr<ByteSource> fromStream(nsKestrum::IPDFStream* stream);
    // Over a copy of size bytes at data.
    static std::shared_ptr<ByteSource> fromBytes(const unsigned char* data, size_t size);
    // Over the file at path, read where asked as it is now; null when it cannot be opened.
    static std::shared_ptr<ByteSource> fromFile(const std::string& path);
    ~ByteSource();
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    uint64_t size() const { return m_size; }
    // Reads up to n bytes at offset into out; answers how many were read (fewer at the end or
    // when the stream fails).
    size_t readAt(uint64_t offset, void* out, size_t n);
    // Whether the bytes are read from stream.
    bool readsFrom(const nsKestrum::IPDFStream* stream);
    // Takes the remaining bytes into memory and lets go of the stream, so that the stream may be
    // written to. False when the stream no longer gives them all.
    bool detach();

    // A MuPDF stream over the bytes with a position of its own. Throws as MuPDF does.
    static fz_stream* open(fz_context* ctx, const std::shared_ptr<ByteSource>& source);

private:
    ByteSource() = default;

    std::mutex m_mutex;
    nsKestrum::IPDFStream* m_stream = nullptr; // held
    int m_fd = -1;                              // a file read from
    std::vector<unsigned char> m_bytes;         // when not read from a stream
    uint64_t m_size = 0;
};

} // namespace kestrum
