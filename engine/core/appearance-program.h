// A drawn appearance as a list of drawing operations in page space, independent of the format
// it is stored in: what the content builder and the text writer record, what an installed
// appearance is captured as, and what each format's writer turns into its own form.
#pragma once

#include "byte-codec.h"
#include "context.h"
#include "fonts.h"

#include <mupdf/fitz.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrum {

// A colour of 1 (gray), 3 (RGB) or 4 (CMYK) components; n = 0 is no colour.
struct ApColor {
    int n = 0;
    float v[4] = {0, 0, 0, 0};
};

// Path verbs: 'M' move (1 point), 'L' line (1), 'C' curve (3), 'Z' close.
struct ApPath {
    std::vector<char> verbs;
    std::vector<fz_point> points;
    bool empty() const { return verbs.empty(); }
    fz_rect bounds() const;
};

// A MuPDF object kept for as long as operations refer to it.
template <class T, void (*Drop)(fz_context*, T*)>
class ApRef {
public:
    ApRef(std::shared_ptr<FactoryCore> factory, T* p) : m_factory(std::move(factory)), m_p(p) {}
    ~ApRef()
    {
        fz_context* ctx = m_factory ? m_factory->context() : nullptr;
        if (ctx && m_p)
            Drop(ctx, m_p);
    }
    ApRef(const ApRef&) = delete;
    ApRef& operator=(const ApRef&) = delete;
    T* get() const { return m_p; }

private:
    std::shared_ptr<FactoryCore> m_factory;
    T* m_p;
};

using ApImage = ApRef<fz_image, fz_drop_image>;

// A face of the font registry used by text operations.
struct ApFont {
    ApFont(std::shared_ptr<FactoryCore> factory, fonts::Face f, fz_font* font) : face(std::move(f)), ref(std::move(factory), font) {}
    fonts::Face face;
    ApRef<fz_font, fz_drop_font> ref;
    fz_font* font() const { return ref.get(); }
};

struct ApGlyph {
    int gid;
    int ucs;
    float dx; // pen offset along the baseline from the run's origin, in ems
};

struct ApOp {
    enum Kind : uint8_t { Fill = 1, Stroke = 2, FillStroke = 3, Image = 4, Text = 5, ClipPush = 6, ClipPop = 7 };
    enum Blend : uint8_t { Normal = 0, Multiply = 1 };
    Kind kind = Fill;
    // How paths and images combine with the backdrop.
    Blend blend = Normal;
    // Paths and clips.
    ApPath path;
    bool evenOdd = false;
    // Paint state of paths, images (fill alpha) and text.
    ApColor fill;
    ApColor stroke;
    float fillAlpha = 1;
    float strokeAlpha = 1;
    float lineWidth = 1;
    int join = 0;
    int cap = 0;
    float miterLimit = 10;
    std::vector<float> dash;
    float dashPhase = 0;
    // Images: the unit square (the picture's top row at y = 1) onto page space.
    std::shared_ptr<ApImage> image;
    fz_matrix matrix = fz_identity;
    // Text: matrix maps glyph space (ems, y up) at the run's origin onto page space; with
    // textStroke the glyphs are also stroked (drawn bold) at lineWidth.
    std::shared_ptr<ApFont> font;
    std::vector<ApGlyph> glyphs;
    bool textStroke = false;
};

struct AppearanceProgram {
    fz_rect bbox = fz_empty_rect; // page space
    std::vector<ApOp> ops;
};

// Operations a program in record form holds at most.
constexpr uint32_t kMaxProgramOps = 200000;

// How far a capture may grow: maxOps operations and maxBytes in record form (pictures' files
// not counted), and until when it may run. Once past any of them, or at a picture too large for
// a record, the capture records nothing more, sets full and aborts the cookie (when given), so
// the drawing stops.
struct CaptureLimit {
    uint32_t maxOps = kMaxProgramOps;
    uint64_t maxBytes = UINT64_MAX;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    fz_cookie* cookie = nullptr;
    uint64_t bytes = 0;
    bool full = false;
};

// Draws the program onto dev; ctm maps page space onto the device. Throws FzError.
void runProgram(fz_context* ctx, const AppearanceProgram& program, fz_device* dev, fz_matrix ctm);
// A device recording what it receives as operations of program (text as glyph outlines,
// masks and shadings left out), in the device space given to the drawing, within limit.
// Throws FzError.
fz_device* newCaptureDevice(fz_context* ctx, std::shared_ptr<FactoryCore> factory, AppearanceProgram* program,
                            CaptureLimit* limit);

// Programs in the serialised annotation record (paths, clips and images; images as PNG or
// JPEG files). write appends the program to w as readProgram takes it back: numbers brought
// into the ranges read takes, clips paired; false when it would not fit in maxBytes or would
// hold more than kMaxProgramOps operations. read answers false for malformed or oversized data.
bool writeProgram(fz_context* ctx, const AppearanceProgram& program, uint64_t maxBytes, ByteWriter* w);
bool readProgram(fz_context* ctx, const std::shared_ptr<FactoryCore>& factory, const std::string& bytes,
                 AppearanceProgram* out);

// The colour of n components of a caller, n decided by count (1, 3, 4; others: none).
ApColor apColor(const float* components, int count);
fz_colorspace* apColorspace(fz_context* ctx, const ApColor& c);

// Opacity that stands in for a multiplied fill of opacity alpha where a format cannot blend:
// light enough that the text under a highlight stays readable.
float translucentMultiply(float alpha);

} // namespace kestrum
