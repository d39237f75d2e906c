// An engine stream over an image file that is handed to the engine undecoded.
#pragma once

#include <kestrum/stream.h>

#include <QFile>
#include <QString>

class CFileStream : public nsKestrum::CPdfUnknown<nsKestrum::IPDFStream> {
public:
    // Does not open the file.
    explicit CFileStream(const QString& fileName);
    ~CFileStream() override;

    bool open(QIODevice::OpenMode mode);

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    bool IsReadable() override;
    bool IsWritable() override;
    bool Flush() override;
    int64_t GetSize() override;
    bool SetSize(int64_t size) override;
    uint64_t Read(void* buffer, uint64_t length) override;
    // Origin 0 from the start, 1 from the current position, 2 from the end; any other origin
    // seeks to 0. Answers the target, whether or not the seek succeeded.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    uint64_t Write(const void* buffer, uint64_t length) override;

private:
    QFile m_file;
};
