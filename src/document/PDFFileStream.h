// An engine stream over a file: every document that is opened, saved, imported or exported
// goes through one.
#pragma once

#include <kestrum/stream.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class QFile;

class PDFFileStream : public nsKestrum::CPdfUnknown<nsKestrum::IPDFStream> {
public:
    // Does not open the file.
    explicit PDFFileStream(const QString& fileName);
    ~PDFFileStream() override;

    bool open(QIODevice::OpenMode mode);
    // Works on the open descriptor fd instead of the named file; fd stays the caller's.
    bool openDescriptor(int fd, QIODevice::OpenMode mode);
    // Flushes, then closes the file.
    void close();

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    bool IsReadable() override;
    bool IsWritable() override;
    bool Flush() override;
    int64_t GetSize() override;
    bool SetSize(int64_t size) override;
    uint64_t Read(void* buffer, uint64_t length) override;
    // Origin 1 from the current position, 2 from the end, anything else from the start.
    // Answers the target, whether or not the seek succeeded.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    uint64_t Write(const void* buffer, uint64_t length) override;

    // The errno value of the first write that stored less than it was given; 0 when none did.
    int writeError() const { return m_writeError; }

private:
    std::unique_ptr<QFile> m_file;
    int m_writeError = 0;
};

// A new stream over fileName with one reference.
nsKestrum::PdfAutoPtr<PDFFileStream> createPDFFileStream(const QString& fileName);

// GetSize() bytes read from the stream's current position; the array keeps that size even
// when fewer bytes could be read.
QByteArray readAllFromStream(nsKestrum::IPDFStream* stream);
