/*
 * Adapts a QFile to the engine's stream interface. A stream is constructed closed and must be
 * opened, by name or by descriptor, before Read and Write move data; until then they return 0.
 * Both also answer 0 on an error, so the only trace of a failed write is the errno value kept in
 * m_writeError. readAllFromStream works on the interface alone and so takes other engine streams
 * too.
 */
#include "document/PDFFileStream.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// QIODevice takes signed sizes.
qint64 clampedLength(uint64_t length)
{
    // The minimum is taken unsigned, before the cast; a length above the qint64 maximum would
    // otherwise turn negative.
    return static_cast<qint64>(std::min<uint64_t>(length, std::numeric_limits<qint64>::max()));
}

} // namespace

PDFFileStream::PDFFileStream(const QString& fileName) : m_file(std::make_unique<QFile>(fileName)) {}

// Defined here because the header only forward-declares QFile, and unique_ptr needs the complete
// type to delete it.
PDFFileStream::~PDFFileStream() = default;

// Unbuffered: bytes a failed write could not store are not kept to be written later, at
// whatever position the next write starts.
bool PDFFileStream::open(QIODevice::OpenMode mode) { return m_file && m_file->open(mode | QIODevice::Unbuffered); }

bool PDFFileStream::openDescriptor(int fd, QIODevice::OpenMode mode)
{
    return m_file && m_file->open(fd, mode | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
}

void PDFFileStream::close()
{
    if (!m_file)
        return;
    m_file->flush();
    m_file->close();
}

bool PDFFileStream::QueryInterface(const nsKestrum::GUID&, void**) { return false; }

bool PDFFileStream::IsReadable() { return m_file && m_file->isReadable(); }

bool PDFFileStream::IsWritable() { return m_file && m_file->isWritable(); }

bool PDFFileStream::Flush() { return m_file && m_file->flush(); }

int64_t PDFFileStream::GetSize() { return m_file ? m_file->size() : 0; }

bool PDFFileStream::SetSize(int64_t size) { return m_file && m_file->resize(size); }

uint64_t PDFFileStream::Read(void* buffer, uint64_t length)
{
    if (!buffer || length == 0 || !m_file || !m_file->isReadable())
        return 0;
    const qint64 n = m_file->read(static_cast<char*>(buffer), clampedLength(length));
    // QFile reports an error as -1; it becomes 0 here, the same answer as at the end of the file.
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

int64_t PDFFileStream::Seek(int64_t offset, int origin)
{
    if (!m_file)
        return 0;
    // With origin 2 and offset -10, a file of 100 bytes gives target 90.
    int64_t target = offset;
    if (origin == 1)
        target = offset + m_file->pos();
    else if (origin == 2)
        target = offset + m_file->size();
    m_file->seek(target);
    return target;
}

int64_t PDFFileStream::Tell() { return m_file ? m_file->pos() : 0; }

uint64_t PDFFileStream::Write(const void* buffer, uint64_t length)
{
    if (!buffer || length == 0 || !m_file || !m_file->isWritable())
        return 0;
    // Cleared first so that a stale value from an earlier call is not recorded as the cause of a
    // short write.
    errno = 0;
    const qint64 n = m_file->write(static_cast<const char*>(buffer), clampedLength(length));
    if (n < clampedLength(length) && m_writeError == 0)
        m_writeError = errno;
    return n < 0 ? 0 : static_cast<uint64_t>(n);
}

nsKestrum::PdfAutoPtr<PDFFileStream> createPDFFileStream(const QString& fileName)
{
    return nsKestrum::PdfAutoPtr<PDFFileStream>(new PDFFileStream(fileName));
}

QByteArray readAllFromStream(nsKestrum::IPDFStream* stream)
{
    if (!stream)
        return QByteArray();
    const int64_t size = stream->GetSize();
    // A QByteArray holds at most an int's worth of bytes.
    if (size <= 0 || size > std::numeric_limits<int>::max() - 1)
        return QByteArray();
    // Zero-filled, so after a short read the tail of the array holds zeros.
    QByteArray bytes(static_cast<int>(size), '\0');
    stream->Read(bytes.data(), static_cast<uint64_t>(size));
    return bytes;
}
