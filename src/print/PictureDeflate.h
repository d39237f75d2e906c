// A fast deflate (RFC 1951) of grey picture rows for print files: one block of the fixed codes,
// with matches only against the byte before (runs) and the row above. Line art of printed
// pages is mostly such runs and repeated rows, so the stream costs a fraction of what a search
// for matches costs, at the price of a larger stream. Any inflater reads it.
#pragma once

#include "print/PictureBands.h"

#include <cstdint>

namespace picture {

// Rows of grey bytes to deflate, given one at a time, top to bottom; each row width bytes.
class RowDeflater {
public:
    // Appends to out a strip of exactly height rows (room for them is made here); the last
    // strip of a stream ends it.
    RowDeflater(Bytes* out, int width, int height, bool last);
    // The next row: width grey bytes, kept until the next call (it is the next row's row above).
    void addRow(const uchar* row);
    // Ends the data: the last strip's with the end of the stream, any other's aligned to a
    // byte by an empty stored block (as a sync flush is), so that the next strip can follow.
    void finish();

private:
    Bytes* m_out;
    // Where the next bytes go, and the bits not yet written.
    uchar* m_at = nullptr;
    int m_width;
    bool m_last;
    const uchar* m_above = nullptr;
    uint64_t m_bits = 0;
    int m_count = 0;
    // The distance code and extra bits of the row above, and their bit count.
    uint32_t m_aboveCode = 0;
    int m_aboveBits = 0;
};

} // namespace picture
