/*
 * Turns a watermark description into something drawable and paints it on a MuPDF device. build()
 * either decodes the picture or lays text out line by line into fz_text objects, and records the
 * natural size of the result; paint() then draws that box through a matrix the caller supplies.
 * Text and picture share the size and opacity fields, and an empty box means there is nothing to
 * paint. The context given to build() is kept for freeing, so release() or the destructor must run
 * while it is still alive.
 */
#include "watermark-paint.h"

#include "fz-call.h"
#include "fz-holders.h"
#include "images.h"

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

// Size a text is laid out at when its size follows the scale.
constexpr float kDefaultSize = 24;
// Characters of a text drawn at most.
constexpr size_t kMaxCharacters = 4096;

} // namespace

float watermarkTextSize(const WatermarkValues& values)
{
    // The fallback of 24 gives the layout a real size to measure; the placement scale then decides
    // how large the text appears.
    return values.size > 0 ? values.size : kDefaultSize;
}

UnderlineBand watermarkUnderline(float size)
{
    // At size 24 the band starts 2.88 below the baseline and is 1.33 thick. At size 6 the computed
    // 0.33 is raised to 0.5 so the line does not vanish.
    return UnderlineBand{size * 0.12f, std::max(size / 18, 0.5f)};
}

// The caller owns the image returned. Empty, oversized and undecodable input all give null, and
// MuPDF errors do not leave this function.
fz_image* decodeWatermarkImage(fz_context* ctx, const std::string& bytes)
{
    if (bytes.empty() || int64_t(bytes.size()) > kMaxImageFileBytes)
        return nullptr;
    fz_image* image = nullptr;
    // fz_try is built on setjmp, so locals changed inside it need fz_var to keep their values in
    // the always and catch blocks.
    fz_var(image);
    fz_buffer* buffer = nullptr;
    fz_var(buffer);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        image = fz_new_image_from_buffer(ctx, buffer);
        // This throw lands in the fz_catch below, which drops the image that was already made.
        if (image->w <= 0 || image->h <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "picture out of range");
        // Decoding now, as small as the format decodes, tells a damaged file from a good one;
        // drawing decodes it at the resolution it needs.
        int w = 1, h = 1;
        fz_pixmap* pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, &w, &h);
        fz_drop_pixmap(ctx, pix);
    }
    // Runs on success and on failure. The image holds its own reference to the encoded data, so
    // the local one can go.
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx)
    {
        fz_drop_image(ctx, image);
        image = nullptr;
    }
    return image;
}

WatermarkDrawing::~WatermarkDrawing()
{
    release();
}

void WatermarkDrawing::release()
{
    // m_ctx doubles as the mark that something may be held. Clearing it at the end makes a second
    // release(), such as the destructor's, do nothing.
    if (!m_ctx)
        return;
    for (Line& line : m_lines)
        fz_drop_text(m_ctx, line.text);
    m_lines.clear();
    fz_drop_image(m_ctx, m_image);
    m_image = nullptr;
    m_ctx = nullptr;
}

void WatermarkDrawing::build(fz_context* ctx, const WatermarkValues& values, TextFaces& faces)
{
    release();
    // Set before anything is allocated, so that if a later step throws, release() can still free
    // the lines made so far.
    m_ctx = ctx;
    m_width = m_height = 0;
    m_alpha = values.opacity;
    if (values.kind == WatermarkValues::Image) {
        m_image = decodeWatermarkImage(ctx, values.image);
        if (m_image) {
            // One pixel counts as one unit of form space; the resolution stored in the picture
            // plays no part.
            m_width = float(m_image->w);
            m_height = float(m_image->h);
        }
        return;
    }
    if (values.kind != WatermarkValues::Text || values.text.empty())
        return;
    m_size = watermarkTextSize(values);
    m_underline = values.underline > 0;
    if (values.hasColor)
        std::copy(values.rgb, values.rgb + 3, m_rgb);
    // The style is a pair of bits, so 3 asks for bold and italic together.
    const bool bold = values.style & 1;
    const bool italic = values.style & 2;
    const TextFaces::Choice choice = faces.face(ctx, values.font, bold, italic);
    if (!choice.font)
        return;
    fz_font* main = choice.font->font();
    // At size 24 the first baseline lies 21.12 below the top of the box and later ones follow at
    // steps of 28.8.
    m_ascent = m_size * 0.88f;
    m_lineStep = m_size * 1.2f;
    // Synthetic italic leans the glyphs.
    const fz_matrix lean = choice.syntheticItalic ? fz_make_matrix(1, 0, 0.21f, 1, 0, 0) : fz_identity;
    std::u32string text = values.text.substr(0, kMaxCharacters);
    size_t start = 0;
    // The test is <= so that a text ending in a newline still gets its last, empty line: "A\n"
    // makes two lines, and an end at text.size() moves start past it and stops the loop.
    while (start <= text.size()) {
        size_t end = text.find(U'\n', start);
        if (end == std::u32string::npos)
            end = text.size();
        Line line;
        line.text = fzCall(ctx, [&] { return fz_new_text(ctx); });
        // Stored in m_lines before any glyph is added, so the text object is freed by release() if
        // a later call throws.
        m_lines.push_back(line);
        Line& current = m_lines.back();
        float pen = 0;
        for (size_t i = start; i < end; ++i) {
            const int ucs = int(text[i]);
            // Skipped so that a CR LF pair breaks the line without showing a glyph for the CR.
            if (ucs == '\r')
                continue;
            fz_font* font = main;
            int gid = fzCall(ctx, [&] { return fz_encode_character(ctx, main, ucs); });
            std::shared_ptr<ApFont> other;
            // Glyph 0 means the main face lacks the character. Spaces and control characters are
            // not worth another face; if no fallback is found, glyph 0 of the main face is used.
            if (gid == 0 && ucs > ' ') {
                int fallbackGid = 0;
                other = faces.fallback(ctx, ucs, bold, italic, &fallbackGid);
                if (other) {
                    font = other->font();
                    gid = fallbackGid;
                }
            }
            // Applied left to right: lean in em units, scale to the font size, move to the pen.
            // The negative y scale flips glyphs, which are y up, into the y down form space.
            const fz_matrix trm = fz_concat(fz_concat(lean, fz_scale(m_size, -m_size)), fz_translate(pen, 0));
            fzCall(ctx, [&] {
                fz_show_glyph(ctx, current.text, font, trm, gid, ucs, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
            });
            // The advance is a fraction of the em, so 0.5 at size 24 moves the pen by 12. It comes
            // from the face that really supplied the glyph.
            pen += fzCall(ctx, [&] { return fz_advance_glyph(ctx, font, gid, 0); }) * m_size;
        }
        current.width = pen;
        m_width = std::max(m_width, pen);
        start = end + 1;
    }
    // Three lines at size 24 give 2 * 28.8 + 26.4 = 84.
    m_height = m_lineStep * float(m_lines.size() - 1) + m_size * 1.1f;
    // Text without any advance, such as bare newlines, collapses to an empty box, and paint() then
    // skips it.
    if (m_width <= 0)
        m_width = m_height = 0;
}

void WatermarkDrawing::paint(fz_context* ctx, fz_device* dev, fz_matrix ctm) const
{
    if (empty())
        return;
    fz_colorspace* rgb = fz_device_rgb(ctx);
    if (m_image) {
        // An image fills the unit square, its top row at y = 0 of fitz space.
        const fz_matrix m = fz_concat(fz_scale(m_width, m_height), ctm);
        fzCall(ctx, [&] { fz_fill_image(ctx, dev, m_image, m, m_alpha, fz_default_color_params); });
        return;
    }
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        const float x = (m_width - line.width) / 2;
        const float baseline = m_ascent + m_lineStep * float(i);
        const fz_matrix at = fz_concat(fz_translate(x, baseline), ctm);
        fz_text* text = line.text;
        const float* color = m_rgb;
        const float alpha = m_alpha;
        fzCall(ctx, [&] { fz_fill_text(ctx, dev, text, at, rgb, color, alpha, fz_default_color_params); });
        if (m_underline && line.width > 0) {
            const UnderlineBand band = watermarkUnderline(m_size);
            const float thickness = band.thickness;
            const float y = baseline + band.offset;
            const float w = line.width;
            // The holder frees the path even when filling it throws.
            LocalPath path(ctx, fzCall(ctx, [&] { return fz_new_path(ctx); }));
            fz_path* p = path.get();
            // x and y already include the line's offset in the box, so the band goes through ctm
            // and not through the text's own matrix.
            fzCall(ctx, [&] {
                fz_rectto(ctx, p, x, y, x + w, y + thickness);
                fz_fill_path(ctx, dev, p, 0, ctm, rgb, color, alpha, fz_default_color_params);
            });
        }
    }
}

} // namespace kestrum
