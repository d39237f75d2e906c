/*
 * Presents a block of memory as a read-only engine stream with one position, which Read advances
 * and Seek moves. Writing and resizing are refused.
 */
#include "document/BufferStream.h"

#include <cstring>

// The bytes are not copied, so they must outlive the stream. A null pointer or a size that is not
// positive gives an empty stream.
BufferStream::BufferStream(const void* data, int64_t size)
    : m_data(static_cast<const unsigned char*>(data)), m_size(data && size > 0 ? size : 0)
{
}

bool BufferStream::QueryInterface(const nsKestrum::GUID&, void**)
{
    return false;
}

bool BufferStream::IsReadable()
{
    return true;
}

bool BufferStream::IsWritable()
{
    return false;
}

bool BufferStream::Flush()
{
    return true;
}

int64_t BufferStream::GetSize()
{
    return m_size;
}

bool BufferStream::SetSize(int64_t)
{
    return false;
}

uint64_t BufferStream::Read(void* buffer, uint64_t length)
{
    // Seek may leave the position negative or past the end; such a read returns 0. At position 90
    // of 100, a request for 64 bytes copies 10.
    if (!buffer || length == 0 || !m_data || m_position < 0 || m_position >= m_size)
        return 0;
    const uint64_t left = uint64_t(m_size - m_position);
    const uint64_t n = length < left ? length : left;
    std::memcpy(buffer, m_data + m_position, size_t(n));
    m_position += int64_t(n);
    return n;
}

int64_t BufferStream::Seek(int64_t offset, int origin)
{
    // An unknown origin, or a sum that overflows, leaves the position as it was.
    int64_t target = m_position;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        if (__builtin_add_overflow(m_position, offset, &target))
            target = m_position;
        break;
    case 2:
        if (__builtin_add_overflow(m_size, offset, &target))
            target = m_position;
        break;
    default:
        break;
    }
    m_position = target;
    return m_position;
}

int64_t BufferStream::Tell()
{
    return m_position;
}

uint64_t BufferStream::Write(const void*, uint64_t)
{
    return 0;
}
