#include "appearance-program.h"

#include "byte-codec.h"
#include "fz-holders.h"
#include "images.h"
#include "text-outlines.h"

#include <cmath>
#include <new>

namespace kestrum {

namespace {

constexpr uint32_t kMaxOps = 200000;
constexpr uint32_t kMaxDash = 64;
constexpr double kMaxCoord = 1.0e6;
// MuPDF draws a picture's first row at y = 0 of the unit square, programs at y = 1; the same
// matrix turns one into the other both ways.
const fz_matrix kImageFlip = {1, 0, 0, -1, 0, 1};

// Builds the MuPDF path of a program path; called inside fz_try.
fz_path* newPath(fz_context* ctx, const ApPath& p)
{
    fz_path* path = fz_new_path(ctx);
    fz_try(ctx)
    {
        size_t k = 0;
        for (char verb : p.verbs) {
            switch (verb) {
            case 'M':
                if (k + 1 > p.points.size())
                    break;
                fz_moveto(ctx, path, p.points[k].x, p.points[k].y);
                k += 1;
                break;
            case 'L':
                if (k + 1 > p.points.size())
                    break;
                fz_lineto(ctx, path, p.points[k].x, p.points[k].y);
                k += 1;
                break;
            case 'C':
                if (k + 3 > p.points.size())
                    break;
                fz_curveto(ctx, path, p.points[k].x, p.points[k].y, p.points[k + 1].x, p.points[k + 1].y,
                           p.points[k + 2].x, p.points[k + 2].y);
                k += 3;
                break;
            default:
                fz_closepath(ctx, path);
                break;
            }
        }
    }
    fz_catch(ctx)
    {
        fz_drop_path(ctx, path);
        fz_rethrow(ctx);
    }
    return path;
}

fz_stroke_state* newStroke(fz_context* ctx, const ApOp& op, float scale)
{
    const int n = int(op.dash.size());
    fz_stroke_state* s = fz_new_stroke_state_with_dash_len(ctx, n);
    s->linewidth = op.lineWidth * scale;
    s->linejoin = op.join == 1 ? FZ_LINEJOIN_ROUND : op.join == 2 ? FZ_LINEJOIN_BEVEL : FZ_LINEJOIN_MITER;
    s->start_cap = s->dash_cap = s->end_cap = op.cap == 1 ? FZ_LINECAP_ROUND : op.cap == 2 ? FZ_LINECAP_SQUARE : FZ_LINECAP_BUTT;
    s->miterlimit = op.miterLimit;
    s->dash_len = n;
    s->dash_phase = op.dashPhase * scale;
    for (int i = 0; i < n; ++i)
        s->dash_list[i] = op.dash[size_t(i)] * scale;
    return s;
}

fz_text* newText(fz_context* ctx, const ApOp& op)
{
    fz_text* text = fz_new_text(ctx);
    fz_try(ctx)
    {
        for (const ApGlyph& g : op.glyphs) {
            const fz_matrix trm = fz_pre_translate(op.matrix, g.dx, 0);
            fz_show_glyph(ctx, text, op.font->font(), trm, g.gid, g.ucs, 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
        }
    }
    fz_catch(ctx)
    {
        fz_drop_text(ctx, text);
        fz_rethrow(ctx);
    }
    return text;
}

// The device area an operation may paint, for the group a blend mode needs.
fz_rect paintedArea(const ApOp& op, fz_matrix ctm)
{
    fz_rect area = op.kind == ApOp::Image ? fz_transform_rect(fz_unit_rect, op.matrix) : op.path.bounds();
    if (op.kind & ApOp::Stroke)
        area = fz_expand_rect(area, op.lineWidth / 2 + op.miterLimit * op.lineWidth);
    return fz_transform_rect(area, ctm);
}

void runPaint(fz_context* ctx, const ApOp& op, fz_device* dev, fz_matrix ctm);

void runOp(fz_context* ctx, const ApOp& op, fz_device* dev, fz_matrix ctm)
{
    const bool blended = op.blend == ApOp::Multiply && (op.kind == ApOp::Fill || op.kind == ApOp::Stroke
                                                        || op.kind == ApOp::FillStroke || op.kind == ApOp::Image);
    if (!blended) {
        runPaint(ctx, op, dev, ctm);
        return;
    }
    fz_begin_group(ctx, dev, paintedArea(op, ctm), nullptr, 0, 0, FZ_BLEND_MULTIPLY, 1);
    fz_try(ctx) runPaint(ctx, op, dev, ctm);
    fz_always(ctx) fz_end_group(ctx, dev);
    fz_catch(ctx) fz_rethrow(ctx);
}

void runPaint(fz_context* ctx, const ApOp& op, fz_device* dev, fz_matrix ctm)
{
    const fz_color_params params = fz_default_color_params;
    switch (op.kind) {
    case ApOp::Fill:
    case ApOp::Stroke:
    case ApOp::FillStroke: {
        fz_path* path = newPath(ctx, op.path);
        fz_stroke_state* stroke = nullptr;
        fz_try(ctx)
        {
            if ((op.kind & ApOp::Fill) && op.fill.n)
                fz_fill_path(ctx, dev, path, op.evenOdd, ctm, apColorspace(ctx, op.fill), op.fill.v, op.fillAlpha, params);
            if ((op.kind & ApOp::Stroke) && op.stroke.n) {
                stroke = newStroke(ctx, op, 1);
                fz_stroke_path(ctx, dev, path, stroke, ctm, apColorspace(ctx, op.stroke), op.stroke.v, op.strokeAlpha,
                               params);
            }
        }
        fz_always(ctx)
        {
            fz_drop_stroke_state(ctx, stroke);
            fz_drop_path(ctx, path);
        }
        fz_catch(ctx) fz_rethrow(ctx);
        break;
    }
    case ApOp::ClipPush: {
        fz_path* path = newPath(ctx, op.path);
        fz_try(ctx) fz_clip_path(ctx, dev, path, op.evenOdd, ctm, fz_infinite_rect);
        fz_always(ctx) fz_drop_path(ctx, path);
        fz_catch(ctx) fz_rethrow(ctx);
        break;
    }
    case ApOp::ClipPop:
        fz_pop_clip(ctx, dev);
        break;
    case ApOp::Image:
        if (op.image && op.image->get())
            fz_fill_image(ctx, dev, op.image->get(), fz_concat(fz_concat(kImageFlip, op.matrix), ctm), op.fillAlpha, params);
        break;
    case ApOp::Text: {
        if (!op.font || !op.font->font() || op.glyphs.empty())
            break;
        fz_text* text = newText(ctx, op);
        fz_stroke_state* stroke = nullptr;
        fz_try(ctx)
        {
            if (op.fill.n)
                fz_fill_text(ctx, dev, text, ctm, apColorspace(ctx, op.fill), op.fill.v, op.fillAlpha, params);
            if (op.textStroke && op.stroke.n) {
                stroke = newStroke(ctx, op, 1);
                fz_stroke_text(ctx, dev, text, stroke, ctm, apColorspace(ctx, op.stroke), op.stroke.v, op.strokeAlpha,
                               params);
            }
        }
        fz_always(ctx)
        {
            fz_drop_stroke_state(ctx, stroke);
            fz_drop_text(ctx, text);
        }
        fz_catch(ctx) fz_rethrow(ctx);
        break;
    }
    }
}

// ---- capture device -------------------------------------------------------------------------

constexpr int kMaxGroups = 64;

struct Capture {
    fz_device super;
    AppearanceProgram* program;
    std::shared_ptr<FactoryCore>* factory;
    int maskContent;
    // Groups open now and how many of them multiply (deeper ones are counted, not kept).
    int groups;
    int multiplying;
    bool multiplies[kMaxGroups];
};

Capture* cap(fz_device* dev)
{
    return reinterpret_cast<Capture*>(dev);
}

struct Walk {
    ApPath* out;
    fz_matrix ctm;
};

void walkMove(fz_context*, void* arg, float x, float y)
{
    Walk* w = static_cast<Walk*>(arg);
    w->out->verbs.push_back('M');
    w->out->points.push_back(fz_transform_point_xy(x, y, w->ctm));
}
void walkLine(fz_context*, void* arg, float x, float y)
{
    Walk* w = static_cast<Walk*>(arg);
    w->out->verbs.push_back('L');
    w->out->points.push_back(fz_transform_point_xy(x, y, w->ctm));
}
void walkCurve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    Walk* w = static_cast<Walk*>(arg);
    w->out->verbs.push_back('C');
    w->out->points.push_back(fz_transform_point_xy(x1, y1, w->ctm));
    w->out->points.push_back(fz_transform_point_xy(x2, y2, w->ctm));
    w->out->points.push_back(fz_transform_point_xy(x3, y3, w->ctm));
}
void walkClose(fz_context*, void* arg)
{
    static_cast<Walk*>(arg)->out->verbs.push_back('Z');
}

// Appends a MuPDF path transformed by ctm; throws std::bad_alloc.
void appendPath(fz_context* ctx, const fz_path* path, fz_matrix ctm, ApPath* out)
{
    static const fz_path_walker walker = {walkMove, walkLine, walkCurve, walkClose, nullptr, nullptr, nullptr, nullptr};
    Walk w{out, ctm};
    int failed = 0;
    fz_try(ctx) fz_walk_path(ctx, path, &walker, &w);
    fz_catch(ctx) failed = 1;
    if (failed)
        throw std::bad_alloc();
}

ApColor colorOf(fz_context* ctx, fz_colorspace* cs, const float* color)
{
    ApColor c;
    if (!cs || !color)
        return c;
    const int n = fz_colorspace_n(ctx, cs);
    if ((n == 1 || n == 3 || n == 4) && !fz_colorspace_is_indexed(ctx, cs) && fz_colorspace_type(ctx, cs) != FZ_COLORSPACE_LAB) {
        c.n = n;
        for (int i = 0; i < n; ++i)
            c.v[i] = color[i];
        return c;
    }
    float rgb[3] = {0, 0, 0};
    fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params);
    c.n = 3;
    c.v[0] = rgb[0];
    c.v[1] = rgb[1];
    c.v[2] = rgb[2];
    return c;
}

// Records an operation; errors become fz errors.
template <class F>
void record(fz_context* ctx, fz_device* dev, F&& f)
{
    Capture* c = cap(dev);
    if (c->maskContent > 0)
        return;
    int failed = 0;
    try {
        ApOp op;
        f(op);
        if (c->multiplying > 0 && op.kind != ApOp::ClipPush && op.kind != ApOp::ClipPop)
            op.blend = ApOp::Multiply;
        c->program->ops.push_back(std::move(op));
    } catch (...) {
        failed = 1;
    }
    if (failed)
        fz_throw(ctx, FZ_ERROR_MEMORY, "cannot record appearance");
}

void strokeInto(ApOp& op, const fz_stroke_state* s, fz_matrix ctm)
{
    const float scale = fz_matrix_expansion(ctm);
    op.lineWidth = s->linewidth * scale;
    op.join = s->linejoin == FZ_LINEJOIN_ROUND ? 1 : s->linejoin == FZ_LINEJOIN_BEVEL ? 2 : 0;
    op.cap = s->start_cap == FZ_LINECAP_ROUND ? 1 : s->start_cap == FZ_LINECAP_SQUARE ? 2 : 0;
    op.miterLimit = s->miterlimit;
    for (int i = 0; i < s->dash_len && i < int(kMaxDash); ++i)
        op.dash.push_back(s->dash_list[i] * scale);
    op.dashPhase = s->dash_phase * scale;
}

void capFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::Fill;
        op.evenOdd = evenOdd != 0;
        op.fill = colorOf(ctx, cs, color);
        op.fillAlpha = alpha;
        appendPath(ctx, path, ctm, &op.path);
    });
}

void capStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* s, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::Stroke;
        op.stroke = colorOf(ctx, cs, color);
        op.strokeAlpha = alpha;
        strokeInto(op, s, ctm);
        appendPath(ctx, path, ctm, &op.path);
    });
}

void capClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect)
{
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::ClipPush;
        op.evenOdd = evenOdd != 0;
        appendPath(ctx, path, ctm, &op.path);
    });
}

void rectPath(const fz_rect& r, ApPath* p)
{
    p->verbs = {'M', 'L', 'L', 'L', 'Z'};
    p->points = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
}

void capClipRect(fz_context* ctx, fz_device* dev, fz_rect r)
{
    r = fz_intersect_rect(r, fz_make_rect(-1e5f, -1e5f, 1e5f, 1e5f));
    if (fz_is_empty_rect(r))
        r = fz_make_rect(0, 0, 0, 0);
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::ClipPush;
        rectPath(r, &op.path);
    });
}

void capClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* s, fz_matrix ctm,
                       fz_rect scissor)
{
    capClipRect(ctx, dev, fz_bound_path(ctx, path, s, ctm));
    (void)scissor;
}

// Appends the outline of one glyph, placed by trm and transformed by ctm; glyphs without one
// add nothing. Throws std::bad_alloc.
void appendGlyph(fz_context* ctx, fz_font* font, int gid, fz_matrix trm, fz_matrix ctm, ApPath* out)
{
    fz_path* outline = nullptr;
    fz_try(ctx) outline = fz_outline_glyph(ctx, font, gid, trm);
    fz_catch(ctx) outline = nullptr;
    if (!outline)
        return;
    LocalPath held(ctx, outline);
    appendPath(ctx, outline, ctm, out);
}

// Appends the glyph outlines of a text, transformed by ctm. Throws.
void appendTextOutlines(fz_context* ctx, const fz_text* text, fz_matrix ctm, ApPath* out)
{
    LocalPath outlines(ctx, fzCall(ctx, [&] { return textOutlines(ctx, text); }));
    appendPath(ctx, outlines.get(), ctm, out);
}

void capFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::Fill;
        op.fill = colorOf(ctx, cs, color);
        op.fillAlpha = alpha;
        appendTextOutlines(ctx, text, ctm, &op.path);
    });
}

void capStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* s, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::Stroke;
        op.stroke = colorOf(ctx, cs, color);
        op.strokeAlpha = alpha;
        strokeInto(op, s, ctm);
        appendTextOutlines(ctx, text, ctm, &op.path);
    });
}

void capClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::ClipPush;
        appendTextOutlines(ctx, text, ctm, &op.path);
    });
}

void capClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* s, fz_matrix ctm,
                       fz_rect)
{
    capClipRect(ctx, dev, fz_bound_text(ctx, text, s, ctm));
}

void capIgnoreText(fz_context*, fz_device*, const fz_text*, fz_matrix) {}

void capFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::Image;
        op.image = std::make_shared<ApImage>(*cap(dev)->factory, fz_keep_image(ctx, image));
        op.matrix = fz_concat(kImageFlip, ctm);
        op.fillAlpha = alpha;
    });
}

void capFillImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace* cs, const float* color,
                      float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op) {
        op.kind = ApOp::Fill;
        op.fill = colorOf(ctx, cs, color);
        op.fillAlpha = alpha;
        rectPath(fz_transform_rect(fz_unit_rect, ctm), &op.path);
    });
}

void capClipImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect)
{
    capClipRect(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}

void capPopClip(fz_context* ctx, fz_device* dev)
{
    record(ctx, dev, [&](ApOp& op) { op.kind = ApOp::ClipPop; });
}

void capBeginMask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    ++cap(dev)->maskContent;
}

void capEndMask(fz_context* ctx, fz_device* dev)
{
    if (cap(dev)->maskContent > 0)
        --cap(dev)->maskContent;
    // The masked drawing that follows ends with a pop: keep the pushes and pops paired.
    capClipRect(ctx, dev, fz_make_rect(-1e5f, -1e5f, 1e5f, 1e5f));
}

void capBeginGroup(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int blendmode, float)
{
    Capture* c = cap(dev);
    const bool multiply = blendmode == FZ_BLEND_MULTIPLY;
    if (c->groups < kMaxGroups)
        c->multiplies[c->groups] = multiply;
    ++c->groups;
    c->multiplying += multiply ? 1 : 0;
}

void capEndGroup(fz_context*, fz_device* dev)
{
    Capture* c = cap(dev);
    if (c->groups <= 0)
        return;
    --c->groups;
    if (c->groups < kMaxGroups && c->multiplies[c->groups])
        --c->multiplying;
}

} // namespace

float translucentMultiply(float alpha)
{
    return alpha * 0.4f;
}

fz_rect ApPath::bounds() const
{
    fz_rect r = fz_empty_rect;
    for (const fz_point& p : points)
        r = fz_include_point_in_rect(r, p);
    return r;
}

ApColor apColor(const float* components, int count)
{
    ApColor c;
    if (!components || (count != 1 && count != 3 && count != 4))
        return c;
    c.n = count;
    for (int i = 0; i < count; ++i) {
        const float v = components[i];
        c.v[i] = std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) : 0.0f;
    }
    return c;
}

fz_colorspace* apColorspace(fz_context* ctx, const ApColor& c)
{
    return c.n == 1 ? fz_device_gray(ctx) : c.n == 4 ? fz_device_cmyk(ctx) : fz_device_rgb(ctx);
}

void runProgram(fz_context* ctx, const AppearanceProgram& program, fz_device* dev, fz_matrix ctm)
{
    fzCall(ctx, [&] {
        int depth = 0;
        fz_try(ctx)
        {
            for (const ApOp& op : program.ops) {
                if (op.kind == ApOp::ClipPop && depth == 0)
                    continue;
                runOp(ctx, op, dev, ctm);
                depth += op.kind == ApOp::ClipPush ? 1 : op.kind == ApOp::ClipPop ? -1 : 0;
            }
        }
        fz_always(ctx)
        {
            for (; depth > 0; --depth)
                fz_pop_clip(ctx, dev);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

fz_device* newCaptureDevice(fz_context* ctx, std::shared_ptr<FactoryCore> factory, AppearanceProgram* program)
{
    Capture* c = fzCall(ctx, [&] { return fz_new_derived_device(ctx, Capture); });
    c->program = program;
    c->factory = new (std::nothrow) std::shared_ptr<FactoryCore>(std::move(factory));
    c->maskContent = 0;
    c->groups = 0;
    c->multiplying = 0;
    if (!c->factory) {
        fz_drop_device(ctx, &c->super);
        throw std::bad_alloc();
    }
    fz_device& d = c->super;
    d.drop_device = [](fz_context*, fz_device* dev) { delete cap(dev)->factory; };
    d.fill_path = capFillPath;
    d.stroke_path = capStrokePath;
    d.clip_path = capClipPath;
    d.clip_stroke_path = capClipStrokePath;
    d.fill_text = capFillText;
    d.stroke_text = capStrokeText;
    d.clip_text = capClipText;
    d.clip_stroke_text = capClipStrokeText;
    d.ignore_text = capIgnoreText;
    d.fill_image = capFillImage;
    d.fill_image_mask = capFillImageMask;
    d.clip_image_mask = capClipImageMask;
    d.pop_clip = capPopClip;
    d.begin_mask = capBeginMask;
    d.end_mask = capEndMask;
    d.begin_group = capBeginGroup;
    d.end_group = capEndGroup;
    return &c->super;
}

// ---- record form ----------------------------------------------------------------------------

namespace {

void writeColor(ByteWriter& w, const ApColor& c)
{
    w.u8(uint8_t(c.n));
    for (int i = 0; i < c.n; ++i)
        w.f64(c.v[i]);
}

bool readNumber(ByteReader& r, float* out, double limit = kMaxCoord)
{
    double v;
    if (!r.f64(&v) || !std::isfinite(v) || std::fabs(v) > limit)
        return false;
    *out = float(v);
    return true;
}

bool readColor(ByteReader& r, ApColor* c)
{
    uint8_t n;
    if (!r.u8(&n) || (n != 0 && n != 1 && n != 3 && n != 4))
        return false;
    c->n = n;
    for (int i = 0; i < n; ++i)
        if (!readNumber(r, &c->v[i], 1.0))
            return false;
    return true;
}

void writePath(ByteWriter& w, const ApPath& p)
{
    w.bytes(std::string(p.verbs.begin(), p.verbs.end()));
    w.u32(uint32_t(p.points.size()));
    for (const fz_point& pt : p.points) {
        w.f64(pt.x);
        w.f64(pt.y);
    }
}

bool readPath(ByteReader& r, ApPath* p)
{
    std::string verbs;
    if (!r.bytes(&verbs, r.left()))
        return false;
    size_t need = 0;
    for (char v : verbs) {
        if (v == 'M' || v == 'L')
            need += 1;
        else if (v == 'C')
            need += 3;
        else if (v != 'Z')
            return false;
    }
    uint32_t n;
    if (!r.count(&n, 16) || n != need)
        return false;
    p->verbs.assign(verbs.begin(), verbs.end());
    p->points.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        if (!readNumber(r, &p->points[i].x) || !readNumber(r, &p->points[i].y))
            return false;
    return true;
}

// Text as glyph outlines, for programs written into records.
void appendOutlines(fz_context* ctx, const ApOp& op, AppearanceProgram* out)
{
    ApOp fill;
    fill.kind = op.textStroke ? ApOp::FillStroke : ApOp::Fill;
    fill.fill = op.fill;
    fill.stroke = op.stroke;
    fill.fillAlpha = op.fillAlpha;
    fill.strokeAlpha = op.strokeAlpha;
    fill.lineWidth = op.lineWidth;
    for (const ApGlyph& g : op.glyphs)
        appendGlyph(ctx, op.font->font(), g.gid, fz_pre_translate(op.matrix, g.dx, 0), fz_identity, &fill.path);
    if (!fill.path.empty())
        out->ops.push_back(std::move(fill));
}

} // namespace

std::string writeProgram(fz_context* ctx, const AppearanceProgram& source)
{
    AppearanceProgram program;
    program.bbox = source.bbox;
    for (const ApOp& op : source.ops) {
        if (op.kind == ApOp::Text) {
            if (op.font && op.font->font())
                appendOutlines(ctx, op, &program);
        } else {
            program.ops.push_back(op);
        }
    }
    ByteWriter w;
    w.f64(program.bbox.x0);
    w.f64(program.bbox.y0);
    w.f64(program.bbox.x1);
    w.f64(program.bbox.y1);
    w.u32(uint32_t(program.ops.size()));
    for (const ApOp& op : program.ops) {
        w.u8(uint8_t(op.kind | (op.blend << 4)));
        switch (op.kind) {
        case ApOp::Fill:
        case ApOp::Stroke:
        case ApOp::FillStroke:
        case ApOp::ClipPush:
            writePath(w, op.path);
            w.u8(op.evenOdd ? 1 : 0);
            writeColor(w, op.fill);
            writeColor(w, op.stroke);
            w.f64(op.fillAlpha);
            w.f64(op.strokeAlpha);
            w.f64(op.lineWidth);
            w.u8(uint8_t(op.join));
            w.u8(uint8_t(op.cap));
            w.f64(op.miterLimit);
            w.u32(uint32_t(op.dash.size()));
            for (float d : op.dash)
                w.f64(d);
            w.f64(op.dashPhase);
            break;
        case ApOp::Image: {
            std::string file;
            if (op.image && op.image->get()) {
                bool jpeg = false;
                LocalBuffer data(ctx, encodeImage(ctx, op.image->get(), &jpeg));
                unsigned char* bytes = nullptr;
                const size_t length = fz_buffer_storage(ctx, data.get(), &bytes);
                file.assign(reinterpret_cast<const char*>(bytes), length);
            }
            w.bytes(file);
            for (float v : {op.matrix.a, op.matrix.b, op.matrix.c, op.matrix.d, op.matrix.e, op.matrix.f})
                w.f64(v);
            w.f64(op.fillAlpha);
            break;
        }
        default:
            break;
        }
    }
    return w.take();
}

bool readProgram(fz_context* ctx, const std::shared_ptr<FactoryCore>& factory, const std::string& bytes,
                 AppearanceProgram* out)
{
    ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    AppearanceProgram program;
    if (!readNumber(r, &program.bbox.x0) || !readNumber(r, &program.bbox.y0) || !readNumber(r, &program.bbox.x1)
        || !readNumber(r, &program.bbox.y1))
        return false;
    uint32_t n;
    if (!r.count(&n, 1) || n > kMaxOps)
        return false;
    int depth = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t byte;
        if (!r.u8(&byte) || (byte >> 4) > ApOp::Multiply)
            return false;
        const uint8_t kind = byte & 0x0f;
        ApOp op;
        op.kind = ApOp::Kind(kind);
        op.blend = ApOp::Blend(byte >> 4);
        switch (kind) {
        case ApOp::Fill:
        case ApOp::Stroke:
        case ApOp::FillStroke:
        case ApOp::ClipPush: {
            uint8_t evenOdd, join, cap;
            uint32_t dashes;
            if (!readPath(r, &op.path) || !r.u8(&evenOdd) || evenOdd > 1 || !readColor(r, &op.fill)
                || !readColor(r, &op.stroke) || !readNumber(r, &op.fillAlpha, 1) || !readNumber(r, &op.strokeAlpha, 1)
                || !readNumber(r, &op.lineWidth, 1e4) || !r.u8(&join) || join > 2 || !r.u8(&cap) || cap > 2
                || !readNumber(r, &op.miterLimit, 1e4) || !r.count(&dashes, 8) || dashes > kMaxDash)
                return false;
            op.evenOdd = evenOdd != 0;
            op.join = join;
            op.cap = cap;
            op.dash.resize(dashes);
            for (uint32_t k = 0; k < dashes; ++k)
                if (!readNumber(r, &op.dash[k], 1e4) || op.dash[k] < 0)
                    return false;
            if (!readNumber(r, &op.dashPhase, 1e4))
                return false;
            if (kind == ApOp::ClipPush)
                ++depth;
            break;
        }
        case ApOp::ClipPop:
            if (--depth < 0)
                return false;
            break;
        case ApOp::Image: {
            std::string file;
            float m[6];
            if (!r.bytes(&file, size_t(kMaxImageFileBytes)))
                return false;
            for (float& v : m)
                if (!readNumber(r, &v))
                    return false;
            if (!readNumber(r, &op.fillAlpha, 1))
                return false;
            op.matrix = fz_make_matrix(m[0], m[1], m[2], m[3], m[4], m[5]);
            if (file.empty())
                break;
            fz_image* image = nullptr;
            fz_try(ctx)
            {
                fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(file.data()),
                                                                 file.size());
                fz_try(ctx) image = fz_new_image_from_buffer(ctx, buf);
                fz_always(ctx) fz_drop_buffer(ctx, buf);
                fz_catch(ctx) fz_rethrow(ctx);
            }
            fz_catch(ctx) image = nullptr;
            if (!image)
                return false;
            op.image = std::make_shared<ApImage>(factory, image);
            if (image->w <= 0 || image->h <= 0 || int64_t(image->w) * image->h > kMaxImagePixels)
                return false;
            break;
        }
        default:
            return false;
        }
        program.ops.push_back(std::move(op));
    }
    if (depth != 0 || r.left() != 0)
        return false;
    *out = std::move(program);
    return true;
}

} // namespace kestrum
