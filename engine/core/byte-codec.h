// Little-endian binary writing and bounds-checked reading of engine records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace kestrum {

// Wider values are built from u8 calls, low byte first, so the records do not depend on the byte
// order of the machine.
class ByteWriter {
public:
    void u8(uint8_t v) { m_out.push_back(char(v)); }
    void u16(uint16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void f64(double v)
    {
        // The bit pattern is copied and written low half first, the order in which ByteReader::f64
        // reads it.
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(uint32_t(bits));
        u32(uint32_t(bits >> 32));
    }
    void bytes(const std::string& s)
    {
        // The length goes first as a u32, so the string may contain zero bytes.
        u32(uint32_t(s.size()));
        m_out += s;
    }
    const std::string& data() const { return m_out; }
    size_t size() const { return m_out.size(); }
    // Overwrites the u32 written at offset at.
    void setU32(size_t at, uint32_t v)
    {
        // The four bytes must exist already: note size(), write a placeholder with u32, then patch
        // it once the value is known.
        for (int i = 0; i < 4; ++i)
            m_out[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
    }
    // Moves the record out, so the writer's content should not be relied on afterwards.
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

// Every read fails (and keeps failing) once the data runs out.
class ByteReader {
public:
    // The data is neither copied nor owned and must outlive the reader.
    ByteReader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}

    bool ok() const { return m_ok; }
    size_t left() const { return m_ok ? m_left : 0; }
    bool u8(uint8_t* v)
    {
        // take has already moved past the byte, so it is read at a negative offset; the wider
        // reads do the same.
        if (!take(1))
            return false;
        *v = m_p[-1];
        return true;
    }
    bool u16(uint16_t* v)
    {
        if (!take(2))
            return false;
        *v = uint16_t(m_p[-2] | m_p[-1] << 8);
        return true;
    }
    bool u32(uint32_t* v)
    {
        if (!take(4))
            return false;
        *v = uint32_t(m_p[-4]) | uint32_t(m_p[-3]) << 8 | uint32_t(m_p[-2]) << 16 | uint32_t(m_p[-1]) << 24;
        return true;
    }
    bool f64(double* v)
    {
        uint32_t lo, hi;
        // On failure *v is left untouched, though the low half may have been consumed.
        if (!u32(&lo) || !u32(&hi))
            return false;
        const uint64_t bits = uint64_t(hi) << 32 | lo;
        std::memcpy(v, &bits, 8);
        return true;
    }
    // A length-prefixed byte string no longer than maxLength.
    bool bytes(std::string* out, size_t maxLength = size_t(-1))
    {
        uint32_t n;
        // The length is compared with the bytes left after the prefix, before anything is
        // allocated for it.
        if (!u32(&n) || n > maxLength || n > m_left) {
            m_ok = false;
            return false;
        }
        out->assign(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        m_left -= n;
        return true;
    }
    // A count of items of at least itemSize bytes each, checked against the bytes left.
    bool count(uint32_t* n, size_t itemSize)
    {
        if (!u32(n))
            return false;
        // Dividing avoids the overflow a product could have: with 10 bytes left and items of 4, a
        // count of 2 passes and 3 fails. An itemSize of 0 skips the check.
        if (itemSize && *n > m_left / itemSize) {
            m_ok = false;
            return false;
        }
        return true;
    }
    const uint8_t* position() const { return m_p; }
    bool skip(size_t n) { return take(n); }

private:
    bool take(size_t n)
    {
        // A failed read does not move the position, but m_ok stays false, so even a smaller read
        // fails afterwards.
        if (!m_ok || n > m_left) {
            m_ok = false;
            return false;
        }
        m_p += n;
        m_left -= n;
        return true;
    }

    const uint8_t* m_p;
    size_t m_left;
    bool m_ok = true;
};

} // namespace kestrum
