// The device each band of rows of a render runs through: it passes every call on to the band's
// draw device, leaves out the glyphs of filled text that cannot touch the band, and polls the
// render pause on the way.
#pragma once

#include <kestrum/stream.h>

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
    struct Rows {
        float top;
        float bottom;
    };
    struct Entry {
        fz_matrix ctm;
        std::vector<Rows> rows; // of each item, span by span
    };
    const std::vector<Rows>& rowsOf(fz_context* ctx, const fz_text* text, fz_matrix ctm);

    std::unordered_map<const fz_text*, Entry> m_texts;
    std::vector<fz_text_span> m_spans;
    fz_text m_view{};
};

// Rows [top, bottom) of the band in device pixels; band may be null (nothing is cut), pause too
// (no polling). When the pause answers true, cookie->abort is set, so the list being run stops
// at its next node. The target is not dropped with this device. Throws fz errors.
fz_device* newBandDevice(fz_context* ctx, fz_device* target, int top, int bottom, BandText* band,
                         nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie);

} // namespace kestrum
