// A read-write memory stream for the benchmarks.
#pragma once

#include <kestrum/kestrum.h>

#include <cstring>
#include <vector>

namespace bench {

// Keeps the whole stream in a vector with one position that reads, writes and seeks share. Given
// data is read from its start, while an empty stream grows as it is written. data() then hands out
// the result without a copy, by a reference that lives as long as the stream.
class MemoryStream : public nsKestrum::CPdfUnknown<nsKestrum::IPDFStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<char> data) : m_data(std::move(data)) {}
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    bool IsReadable() override { return true; }
    bool IsWritable() override { return true; }
    bool Flush() override { return true; }
    int64_t GetSize() override { return int64_t(m_data.size()); }
    bool SetSize(int64_t size) override
    {
        m_data.resize(size_t(size));
        return true;
    }
    uint64_t Read(void* buffer, uint64_t length) override
    {
        // Past the end nothing is left; the test keeps the unsigned subtraction from wrapping.
        // With 10 bytes, position 8 and length 5, n is 2.
        const uint64_t left = m_pos < m_data.size() ? m_data.size() - m_pos : 0;
        const uint64_t n = length < left ? length : left;
        std::memcpy(buffer, m_data.data() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    int64_t Seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == 1 ? int64_t(m_pos) : origin == 2 ? int64_t(m_data.size()) : 0;
        m_pos = uint64_t(base + offset);
        return int64_t(m_pos);
    }
    int64_t Tell() override { return int64_t(m_pos); }
    uint64_t Write(const void* buffer, uint64_t length) override
    {
        // Grows just as far as needed: 5 bytes written at position 8 of 10 make 13. Bytes inside
        // the old size are overwritten.
        if (m_pos + length > m_data.size())
            m_data.resize(size_t(m_pos + length));
        std::memcpy(m_data.data() + m_pos, buffer, size_t(length));
        m_pos += length;
        return length;
    }
    const std::vector<char>& data() const { return m_data; }

private:
    std::vector<char> m_data;
    uint64_t m_pos = 0;
};

} // namespace bench
