/*
 * Keeps bytes in an unnamed temporary file that readers address by offset. fromStream or fromBytes
 * makes the file through create() and fills it with append() before handing it out; after that
 * nothing here writes to it. Reads use pread, which leaves the file position alone, so several
 * threads can read at once.
 */
#include "spool.h"

#include <kestrum/stream.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kestrum {

std::shared_ptr<SpoolFile> SpoolFile::create()
{
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = (dir && *dir ? std::string(dir) : std::string("/tmp")) + "/kestrum-spool-XXXXXX";
    // mkostemp writes the chosen name into its argument, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Unnamed from now on: nothing is left behind, whatever happens to the process.
    ::unlink(name.data());
    std::shared_ptr<SpoolFile> file(new SpoolFile);
    file->m_fd = fd;
    return file;
}

SpoolFile::~SpoolFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SpoolFile::append(const unsigned char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(m_fd, data + done, size - done, off_t(m_size + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    // m_size grows only once the whole block is written, so a failed append leaves the size as it
    // was.
    m_size += size;
    return true;
}

std::shared_ptr<SpoolFile> SpoolFile::fromStream(nsKestrum::IPDFStream* stream)
{
    if (!stream || !stream->IsReadable() || stream->Seek(0, 0) != 0)
        return nullptr;
    std::shared_ptr<SpoolFile> file = create();
    if (!file)
        return nullptr;
    std::vector<unsigned char> chunk;
    try {
        chunk.resize(kChunk);
    } catch (...) {
        return nullptr;
    }
    for (;;) {
        const uint64_t got = stream->Read(chunk.data(), chunk.size());
        if (got == 0)
            break;
        // A stream that claims more bytes than it was given room for counts as failed.
        if (got > chunk.size() || !file->append(chunk.data(), size_t(got)))
            return nullptr;
    }
    return file;
}

std::shared_ptr<SpoolFile> SpoolFile::fromBytes(const unsigned char* data, size_t size)
{
    std::shared_ptr<SpoolFile> file = create();
    if (!file || !file->append(data, size))
        return nullptr;
    return file;
}

size_t readFileAt(int fd, uint64_t offset, void* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, static_cast<unsigned char*>(out) + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    return done;
}

size_t SpoolFile::readAt(uint64_t offset, void* out, size_t n) const
{
    // This test keeps m_size - offset below from wrapping. With size 100, offset 90 and n 20, the
    // read is cut to 10 bytes.
    if (offset >= m_size)
        return 0;
    return readFileAt(m_fd, offset, out, size_t(std::min<uint64_t>(n, m_size - offset)));
}

} // namespace kestrum
