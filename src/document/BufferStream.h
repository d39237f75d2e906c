// A read-only engine stream over memory its maker owns and keeps alive.
#pragma once

#include <kestrum/stream.h>

class BufferStream : public nsKestrum::CPdfUnknown<nsKestrum::IPDFStream> {
public:
    // The stream never frees data.
    BufferStream(const void* data, int64_t size);

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    bool IsReadable() override;
    bool IsWritable() override;
    bool Flush() override;
    int64_t GetSize() override;
    // Does nothing and answers false.
    bool SetSize(int64_t size) override;
    uint64_t Read(void* buffer, uint64_t length) override;
    // Origin 0 from the start, 1 from the position, 2 from the end; any other origin leaves
    // the position. Answers the position.
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Tell() override;
    // Writes nothing.
    uint64_t Write(const void* buffer, uint64_t length) override;

private:
    const unsigned char* m_data;
    int64_t m_size;
    int64_t m_position = 0;
};
