// The device in front of the draw device of one band of rows of a render: it passes every call
// on, leaving out the glyphs of filled text that cannot touch the band.
#pragma once

#include <mupdf/fitz.h>

#include <unordered_map>
#include <vector>

namespace kestrum {

// The filled texts of one render cut to bands of rows: the rows each glyph may touch are found
// once per text, so a page of text drawn by one call is not drawn again for every band.
class BandText {
public:
    // The part of text drawn with ctm whose glyphs may touch rows [top, bottom): text itself, a
    // view of runs of its glyphs (valid until the next call), or null for none. Throws
    // std::bad_alloc.
    const fz_text* cut(fz_context* ctx, const fz_text* text, fz_matrix ctm, float top, float bottom);

private:
    struct Entry {
        fz_matrix ctm;
        std::vector<float> rows; // top and bottom row of each item, span by span
    };
    const std::vector<float>& rowsOf(fz_context* ctx, const fz_text* text, fz_matrix ctm);

    std::unordered_map<const fz_text*, Entry> m_texts;
    std::vector<fz_text_span> m_spans;
    fz_text m_view{};
};

// Rows [top, bottom) of the band in device pixels; text keeps what is known of the render's
// texts. The target is not dropped with this device. Throws fz errors.
fz_device* newBandDevice(fz_context* ctx, fz_device* target, int top, int bottom, BandText* text);

} // namespace kestrum
