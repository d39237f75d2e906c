// Draws a watermark's content in its own form space onto any MuPDF device.
#pragma once

#include "annot-fonts.h"
#include "watermark-values.h"

#include <mupdf/fitz.h>

#include <memory>
#include <vector>

namespace kestrum {

// The content of one description made ready to draw: a text's lines or a picture, at their
// natural size. Used within one call on one thread; release() before the context goes.
class WatermarkDrawing {
public:
    WatermarkDrawing() = default;
    ~WatermarkDrawing();
    WatermarkDrawing(const WatermarkDrawing&) = delete;
    WatermarkDrawing& operator=(const WatermarkDrawing&) = delete;

    // Lays the content out; text content takes its faces from faces. A picture that does not
    // decode, a file content and no content draw nothing (an empty box). Throws.
    void build(fz_context* ctx, const WatermarkValues& values, TextFaces& faces);
    float width() const { return m_width; }
    float height() const { return m_height; }
    bool empty() const { return m_width <= 0 || m_height <= 0; }
    // Draws the form box (0, 0, width, height), y down, through ctm. Throws.
    void paint(fz_context* ctx, fz_device* dev, fz_matrix ctm) const;
    void release();

private:
    struct Line {
        fz_text* text = nullptr;
        float width = 0;
    };
    fz_context* m_ctx = nullptr;
    std::vector<Line> m_lines;
    fz_image* m_image = nullptr;
    float m_size = 0;    // font size of the lines
    float m_lineStep = 0;
    float m_ascent = 0;
    bool m_underline = false;
    float m_rgb[3] = {0, 0, 0};
    float m_alpha = 1;
    float m_width = 0;
    float m_height = 0;
};

// The size a text watermark's lines are laid out at.
float watermarkTextSize(const WatermarkValues& values);

// The band drawn under each line of an underlined text of this size: its top below the
// baseline and its thickness, in the units of the size.
struct UnderlineBand {
    float offset;
    float thickness;
};
UnderlineBand watermarkUnderline(float size);

// The picture's bytes as a MuPDF image; null when they do not decode to a picture of a sane size.
fz_image* decodeWatermarkImage(fz_context* ctx, const std::string& bytes);

} // namespace kestrum
