#include "print/PictureDeflate.h"

#include <cstring>

namespace picture {

namespace {

// The longest match length and the farthest distance of deflate.
constexpr int kMaxMatch = 258;
constexpr int kMaxDistance = 32768;
// The most bits one row can take: every byte a literal of nine bits, and the block's ends.
size_t rowBytes(int width)
{
    return size_t(width) * 9 / 8 + 8;
}

uint32_t reversed(uint32_t code, int bits)
{
    uint32_t out = 0;
    for (int i = 0; i < bits; ++i, code >>= 1)
        out = (out << 1) | (code & 1);
    return out;
}

// The fixed codes: literals and lengths (bits reversed for writing least significant bit
// first), and each match length with its extra bits as one code.
struct FixedCodes {
    uint32_t literal[288];
    uint8_t literalBits[288];
    uint32_t length[kMaxMatch + 1];
    uint8_t lengthBits[kMaxMatch + 1];

    FixedCodes()
    {
        for (int s = 0; s < 288; ++s) {
            int bits = 8;
            uint32_t code = 0;
            if (s < 144) {
                code = 0x30 + s;
            } else if (s < 256) {
                bits = 9;
                code = 0x190 + (s - 144);
            } else if (s < 280) {
                bits = 7;
                code = s - 256;
            } else {
                code = 0xc0 + (s - 280);
            }
            literal[s] = reversed(code, bits);
            literalBits[s] = uint8_t(bits);
        }
        static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int l = 3; l <= kMaxMatch; ++l) {
            int k = l == kMaxMatch ? 28 : 27;
            while (base[k] > l)
                --k;
            const int s = 257 + k;
            length[l] = literal[s] | (uint32_t(l - base[k]) << literalBits[s]);
            lengthBits[l] = uint8_t(literalBits[s] + extra[k]);
        }
    }
};

const FixedCodes codes;

// Bits written least significant first, four bytes at a time.
struct BitSink {
    uchar* at;
    uint64_t bits;
    int count;

    void put(uint32_t value, int n)
    {
        bits |= uint64_t(value) << count;
        count += n;
        if (count >= 32) {
            at[0] = uchar(bits);
            at[1] = uchar(bits >> 8);
            at[2] = uchar(bits >> 16);
            at[3] = uchar(bits >> 24);
            at += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    void literal(uchar value) { put(codes.literal[value], codes.literalBits[value]); }
    // A match of the length at the distance's code.
    void match(int length, uint32_t distance, int distanceBits)
    {
        put(codes.length[length], codes.lengthBits[length]);
        put(distance, distanceBits);
    }
};

// The distance's code (five bits, reversed) with its extra bits, and their count.
void distanceCode(int distance, uint32_t* code, int* bits)
{
    static const int base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int k = 29;
    while (base[k] > distance)
        --k;
    const int extra = k < 4 ? 0 : k / 2 - 1;
    *code = reversed(uint32_t(k), 5) | (uint32_t(distance - base[k]) << 5);
    *bits = 5 + extra;
}

// How many of the first limit bytes of a and b are equal; eight at a time.
inline int commonLength(const uchar* a, const uchar* b, int limit)
{
    int n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            while (a[n] == b[n])
                ++n;
            return n;
        }
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

// How many of the first limit bytes of a equal value; eight at a time.
inline int runLength(const uchar* a, uchar value, int limit)
{
    const uint64_t all = 0x0101010101010101ull * value;
    int n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t x;
        std::memcpy(&x, a + n, 8);
        if (x != all) {
            while (a[n] == value)
                ++n;
            return n;
        }
    }
    while (n < limit && a[n] == value)
        ++n;
    return n;
}

} // namespace

RowDeflater::RowDeflater(Bytes* out, int width, int height, bool last) : m_out(out), m_width(width), m_last(last)
{
    const size_t start = out->size();
    out->resize(start + rowBytes(width) * size_t(height > 0 ? height : 0) + 16);
    m_at = reinterpret_cast<uchar*>(out->data() + start);
    if (width > 0 && width <= kMaxDistance)
        distanceCode(width, &m_aboveCode, &m_aboveBits);
    // One block of the fixed codes.
    BitSink sink{m_at, m_bits, m_count};
    sink.put(last ? 1 : 0, 1);
    sink.put(1, 2);
    m_at = sink.at;
    m_bits = sink.bits;
    m_count = sink.count;
}

void RowDeflater::addRow(const uchar* row)
{
    const bool up = m_above && m_aboveBits > 0;
    BitSink sink{m_at, m_bits, m_count};
    int x = 0;
    while (x < m_width) {
        const int limit = m_width - x < kMaxMatch ? m_width - x : kMaxMatch;
        // The first byte tells most literals at once.
        const int run = x > 0 && row[x] == row[x - 1] ? runLength(row + x, row[x - 1], limit) : 0;
        const int fromAbove =
            up && run < limit && row[x] == m_above[x] ? commonLength(row + x, m_above + x, limit) : 0;
        // A run's distance takes fewer bits: it wins a tie.
        if (run >= 3 && run >= fromAbove) {
            sink.match(run, 0, 5); // distance 1: code 0, no extra bits
            x += run;
        } else if (fromAbove >= 3) {
            sink.match(fromAbove, m_aboveCode, m_aboveBits);
            x += fromAbove;
        } else {
            sink.literal(row[x]);
            ++x;
        }
    }
    m_at = sink.at;
    m_bits = sink.bits;
    m_count = sink.count;
    m_above = row;
}

void RowDeflater::finish()
{
    BitSink sink{m_at, m_bits, m_count};
    sink.put(codes.literal[256], codes.literalBits[256]);
    // Any other strip: an empty stored block's three header bits, then to the byte, then its
    // length and the length's complement.
    if (!m_last)
        sink.put(0, 3);
    m_at = sink.at;
    while (sink.count > 0) {
        *m_at++ = uchar(sink.bits);
        sink.bits >>= 8;
        sink.count = sink.count > 8 ? sink.count - 8 : 0;
    }
    m_bits = 0;
    m_count = 0;
    if (!m_last) {
        const uchar stored[] = {0x00, 0x00, 0xff, 0xff};
        std::memcpy(m_at, stored, 4);
        m_at += 4;
    }
    m_out->resize(size_t(m_at - reinterpret_cast<uchar*>(m_out->data())));
}

} // namespace picture
