/*
 * Puts a QFile behind the engine's stream interface, so the engine can read, write and seek an
 * image file itself. The constructor only names the file; open() must succeed before Read or Write
 * moves any bytes, and the destructor closes the file. Qt's -1 for a failed transfer becomes 0,
 * since the engine's counts are unsigned.
 */
#include "document/CFileStream.h"

#include <algorithm>
#include <limits>

namespace {

// QFile counts in signed 64 bits: without the cap, a length of 2^63 or more would turn negative in
// the cast.
qint64 clampedLength(uint64_t length)
{
    return static_cast<qint64>(std::min<uint64_t>(length, std::numeric_limits<qint64>::max()));
}

} // namespace

CFileStream::CFileStream(const QString& fileName) : m_file(fileName) {}

CFileStream::~CFileStream() { m_file.close(); }

bool CFileStream::open(QIODevice::OpenMode mode) { return m_file.open(mode); }

bool CFileStream::QueryInterface(const nsKestrum::GUID&, void**) { return false; }

bool CFileStream::IsReadable() { return m_file.isReadable(); }

bool CFileStream::IsWritable() { return m_file.isWritable(); }

bool CFileStream::Flush() { return m_file.flush(); }

int64_t CFileStream::GetSize() { return m_file.size(); }

bool CFileStream::SetSize(int64_t size) { return m_file.resize(size); }

uint64_t CFileStream::Read(void* buffer, uint64_t length)
{
    if (!buffer || length == 0 || !m_file.isOpen())
        return 0;
    // May answer fewer bytes than asked, as at the end of the file.
    const qint64 n = m_file.read(static_cast<char*>(buffer), clampedLength(length));
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

int64_t CFileStream::Seek(int64_t offset, int origin)
{
    int64_t target = 0;
    switch (origin) {
    case 0:
        target = offset;
        break;
    case 1:
        target = offset + m_file.pos();
        break;
    case 2:
        target = offset + m_file.size();
        break;
    default:
        break;
    }
    m_file.seek(target);
    return target;
}

int64_t CFileStream::Tell() { return m_file.pos(); }

uint64_t CFileStream::Write(const void* buffer, uint64_t length)
{
    if (!buffer || length == 0 || !m_file.isWritable())
        return 0;
    const qint64 n = m_file.write(static_cast<const char*>(buffer), clampedLength(length));
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}
