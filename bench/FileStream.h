// A read-write engine stream over a file, for the benchmarks that open and save files as the
// program does.
#pragma once

#include <kestrum/kestrum.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace bench {

// Passes the engine's stream calls on to a C stdio file, which the object owns from construction
// until the destructor closes it. Reads, writes and seeks share the one file position. ok() comes
// first, as the other methods need an open file, and a caller going from writing to reading must
// Flush or Seek in between, as stdio requires.
class FileStream : public nsKestrum::CPdfUnknown<nsKestrum::IPDFStream> {
public:
    FileStream(const std::string& path, const char* mode) : m_file(std::fopen(path.c_str(), mode)) {}
    ~FileStream() override
    {
        if (m_file)
            std::fclose(m_file);
    }
    bool ok() const { return m_file != nullptr; }
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    bool IsReadable() override { return true; }
    bool IsWritable() override { return true; }
    bool Flush() override { return std::fflush(m_file) == 0; }
    // Measures by going to the end, then puts the position back so that the next Read or Write is
    // not moved.
    int64_t GetSize() override
    {
        const long at = std::ftell(m_file);
        std::fseek(m_file, 0, SEEK_END);
        const long size = std::ftell(m_file);
        std::fseek(m_file, at, SEEK_SET);
        return size;
    }
    // Buffered bytes go out first, or a later flush could write them beyond the new end.
    bool SetSize(int64_t size) override { return std::fflush(m_file) == 0 && ftruncate(fileno(m_file), size) == 0; }
    uint64_t Read(void* buffer, uint64_t length) override { return std::fread(buffer, 1, length, m_file); }
    int64_t Seek(int64_t offset, int origin) override
    {
        std::fseek(m_file, long(offset), origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET);
        return std::ftell(m_file);
    }
    int64_t Tell() override { return std::ftell(m_file); }
    uint64_t Write(const void* buffer, uint64_t length) override { return std::fwrite(buffer, 1, length, m_file); }

private:
    FILE* m_file;
};

} // namespace bench
