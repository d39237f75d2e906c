// The device in front of the draw device of one band of rows of a render: it passes every call
// on, leaving out the glyphs of filled text that cannot touch the band, and has each picture
// decoded once for all the bands.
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

// The pictures of one render drawn in bands, each decoded once. A band asks for the part of a
// picture it shows, and a JPEG is decoded from its top row down to that part, so a picture over
// many bands was decoded again for each. The first band a picture goes on beyond has the part
// the whole render shows decoded (what a render in one band decodes, reduced as it needs), and
// every band's request is widened to that part, which MuPDF's store then answers; it is held
// while the bands are on the picture. When the document's memory cannot hold it, each band
// decodes its own part as before.
class BandPictures {
public:
    // For a render of width x height device pixels.
    BandPictures(fz_context* ctx, int width, int height) : m_ctx(ctx), m_width(width), m_height(height) {}
    ~BandPictures();
    BandPictures(const BandPictures&) = delete;
    BandPictures& operator=(const BandPictures&) = delete;

    // Before the band of rows from top: lets go of the pictures that end above it.
    void passTo(int top);
    // The part of image drawn by the draw device draw with ctm that the render decodes, decoded
    // when the picture goes on below bottom, the end of the band that first meets it; false when
    // the band decodes its own part. Throws std::bad_alloc.
    bool renderPart(fz_context* ctx, fz_device* draw, fz_image* image, fz_matrix ctm, int bottom, fz_irect* part);

private:
    struct Entry {
        fz_matrix ctm;
        fz_irect part;
        float bottom; // the picture's last row on the device
        fz_pixmap* held;
        bool shared;
    };

    fz_context* m_ctx;
    int m_width;
    int m_height;
    std::unordered_map<const fz_image*, std::vector<Entry>> m_entries;
};

// Installs the decoding area a band's request for a picture is widened to, on a base context
// before it has clones (they share it).
void installBandDecoding(fz_context* ctx);

// Rows [top, bottom) of the band in device pixels; text and pictures keep what is known of the
// render's texts and pictures. The target is not dropped with this device. Throws fz errors.
fz_device* newBandDevice(fz_context* ctx, fz_device* target, int top, int bottom, BandText* text,
                         BandPictures* pictures);

} // namespace kestrum
