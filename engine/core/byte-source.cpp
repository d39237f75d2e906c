/*
 * Serves a document's bytes by offset from one of three places: a counted engine stream, a regular
 * file's descriptor, or a vector in memory. The from* functions set up one of these and fix the
 * size, and readAt picks the place on each call, under the mutex. open wraps a shared source in a
 * MuPDF stream whose buffer and position are its own, so several such streams can share one
 * source. detach moves a stream or file source into memory, after which readAt takes the memory
 * path.
 */
#include "byte-source.h"

#include "spool.h"

#include <kestrum/stream.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum {

namespace {

constexpr size_t kChunk = 8192;

struct SourceStream {
    std::shared_ptr<ByteSource> source;
    unsigned char buffer[kChunk];
};

// stm->pos is the offset just past the buffered bytes, not that of the next byte handed out. With
// 10000 bytes the refills get 8192, then 1808, then 0, which is the end. The first byte is
// returned directly, so rp steps past it.
int nextChunk(fz_context*, fz_stream* stm, size_t)
{
    auto* state = static_cast<SourceStream*>(stm->state);
    const size_t got = state->source->readAt(uint64_t(stm->pos), state->buffer, sizeof state->buffer);
    stm->rp = state->buffer;
    stm->wp = state->buffer + got;
    stm->pos += int64_t(got);
    if (got == 0)
        return EOF;
    return *stm->rp++;
}

void seekTo(fz_context* ctx, fz_stream* stm, int64_t offset, int whence)
{
    auto* state = static_cast<SourceStream*>(stm->state);
    const int64_t size = int64_t(state->source->size());
    if (whence == SEEK_END)
        offset += size;
    else if (whence == SEEK_CUR)
        offset += stm->pos;
    if (offset < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek before the start");
    // A target past the end is clamped, so the next read reports the end. Emptying the buffer
    // makes that read call nextChunk at the new position instead of serving old bytes.
    stm->pos = std::min(offset, size);
    stm->rp = stm->wp = state->buffer;
}

void dropState(fz_context* ctx, void* state)
{
    delete static_cast<SourceStream*>(state);
    (void)ctx;
}

} // namespace

std::shared_ptr<ByteSource> ByteSource::fromStream(nsKestrum::IPDFStream* stream)
{
    std::shared_ptr<ByteSource> source(new ByteSource);
    const int64_t size = stream ? stream->GetSize() : -1;
    if (size < 0)
        return nullptr;
    // This reference is given back by the destructor or by detach, whichever comes first.
    stream->AddRef();
    source->m_stream = stream;
    source->m_size = uint64_t(size);
    return source;
}

std::shared_ptr<ByteSource> ByteSource::fromBytes(const unsigned char* data, size_t size)
{
    std::shared_ptr<ByteSource> source(new ByteSource);
    source->m_bytes.assign(data, data + size);
    source->m_size = size;
    return source;
}

std::shared_ptr<ByteSource> ByteSource::fromFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<ByteSource> source(new ByteSource);
    source->m_fd = fd;
    source->m_size = uint64_t(info.st_size);
    return source;
}

ByteSource::~ByteSource()
{
    if (m_stream)
        m_stream->Release();
    if (m_fd >= 0)
        ::close(m_fd);
}

size_t ByteSource::readAt(uint64_t offset, void* out, size_t n)
{
    if (offset >= m_size)
        return 0;
    // The test above keeps the subtraction from wrapping. With a size of 10, offset 8 and n 4, two
    // bytes are read.
    n = size_t(std::min<uint64_t>(n, m_size - offset));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        return readFileAt(m_fd, offset, out, n);
    if (!m_stream) {
        std::memcpy(out, m_bytes.data() + offset, n);
        return n;
    }
    if (m_stream->Seek(int64_t(offset), 0) != int64_t(offset) || m_stream->Tell() != int64_t(offset))
        return 0;
    size_t done = 0;
    while (done < n) {
        const uint64_t got = m_stream->Read(static_cast<unsigned char*>(out) + done, n - done);
        // A short read is continued. A count above what was asked for is treated as a failure,
        // since adding it would carry done past n.
        if (got == 0 || got > n - done)
            break;
        done += size_t(got);
    }
    return done;
}

bool ByteSource::readsFrom(const nsKestrum::IPDFStream* stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The null test matters: file and memory sources have a null m_stream, which would otherwise
    // equal a null argument.
    return stream && m_stream == stream;
}

bool ByteSource::detach()
{
    std::vector<unsigned char> bytes;
    try {
        bytes.resize(size_t(m_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // readAt takes m_mutex itself and the mutex is not recursive, so the lock below comes after
    // this call. Until the full copy is in hand nothing is released, so a failure leaves the
    // source as it was.
    if (readAt(0, bytes.data(), bytes.size()) != bytes.size())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_bytes.swap(bytes);
    return true;
}

fz_stream* ByteSource::open(fz_context* ctx, const std::shared_ptr<ByteSource>& source)
{
    auto* state = new (std::nothrow) SourceStream{source, {}};
    if (!state)
        fz_throw(ctx, FZ_ERROR_MEMORY, "cannot open the document's bytes");
    // The state's shared pointer keeps the source alive as long as the stream. MuPDF owns the
    // state from here on and calls dropState, also when making the stream fails.
    fz_stream* stm = fz_new_stream(ctx, state, nextChunk, dropState);
    stm->seek = seekTo;
    return stm;
}

} // namespace kestrum
