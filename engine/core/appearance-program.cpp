/*
 * Keeps an appearance as a flat list of path, clip, picture and text operations and moves it
 * between three forms. The capture device turns MuPDF drawing calls into operations through
 * record, which watches size, count and time; runProgram plays operations onto another device;
 * writeProgram and readProgram convert them to and from bytes. Captured and written text becomes
 * glyph outlines, so neither needs a font later. The size figures of the capture, the order in
 * ProgramWriter and the checks in readProgram describe one layout and must change together.
 */
#include "appearance-program.h"

#include "byte-codec.h"
#include "fz-holders.h"
#include "images.h"
#include "text-outlines.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

namespace kestrum {

namespace {

// Shared limits: the writer cuts or clamps to them and the reader refuses what lies beyond.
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
        // Index of the next unused point. A verb whose points are missing is skipped rather than
        // read past the end, and a verb other than M, L and C closes the subpath.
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
        // The caller does not receive the path when this throws, so it has to be released here.
        fz_drop_path(ctx, path);
        fz_rethrow(ctx);
    }
    return path;
}

// Codes 1 and 2 pick round and bevel joins, or round and square caps; other codes fall back to
// miter and butt. scale multiplies width, dashes and phase alike, so the pattern keeps its
// proportions; the miter limit is a ratio and stays as it is.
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
            // dx is applied before the text matrix, so it counts in text units: under a matrix
            // that scales by 12, a dx of 0.5 moves the glyph by 6.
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
    // A picture fills the unit square under its matrix; otherwise the points bound the shape.
    // Strokes reach further, at most to a miter tip: width 2 and limit 10 add 1 + 20 = 21 on each
    // side, before ctm is applied.
    fz_rect area = op.kind == ApOp::Image ? fz_transform_rect(fz_unit_rect, op.matrix) : op.path.bounds();
    if (op.kind & ApOp::Stroke)
        area = fz_expand_rect(area, op.lineWidth / 2 + op.miterLimit * op.lineWidth);
    return fz_transform_rect(area, ctm);
}

void runPaint(fz_context* ctx, const ApOp& op, fz_device* dev, fz_matrix ctm);

void runOp(fz_context* ctx, const ApOp& op, fz_device* dev, fz_matrix ctm)
{
    // Clips are not wrapped: a push has to stay in force for the operations after it, which a
    // group ending right behind it would not allow.
    const bool blended = op.blend == ApOp::Multiply && (op.kind == ApOp::Fill || op.kind == ApOp::Stroke
                                                        || op.kind == ApOp::FillStroke || op.kind == ApOp::Image);
    if (!blended) {
        runPaint(ctx, op, dev, ctm);
        return;
    }
    // Begun outside the try, so the end in fz_always runs only for a group that was opened.
    fz_begin_group(ctx, dev, paintedArea(op, ctm), nullptr, 0, 0, FZ_BLEND_MULTIPLY, 1);
    fz_try(ctx) runPaint(ctx, op, dev, ctm);
    fz_always(ctx) fz_end_group(ctx, dev);
    fz_catch(ctx) fz_rethrow(ctx);
}

// Draws one operation without regard to its blend mode, which runOp handles. A colour with n = 0
// means not painted, so a FillStroke with only one colour set does just that half.
void runPaint(fz_context* ctx, const ApOp& op, fz_device* dev, fz_matrix ctm)
{
    const fz_color_params params = fz_default_color_params;
    switch (op.kind) {
    case ApOp::Fill:
    case ApOp::Stroke:
    case ApOp::FillStroke: {
        // Made before the try: if newPath throws, there is nothing to release yet.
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
        // The clip stays in force on the device until the matching ClipPop; the path is not needed
        // after the call.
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

// super has to stay the first member, because cap casts the fz_device pointer that MuPDF passes
// back to this struct.
struct Capture {
    fz_device super;
    AppearanceProgram* program;
    // A pointer and not the object itself: MuPDF allocates the struct without running C++
    // constructors or destructors. The device's drop hook deletes it.
    std::shared_ptr<FactoryCore>* factory;
    CaptureLimit* limit;
    // Depth of open mask definitions; above 0 no operation is recorded.
    int maskContent;
    // Groups open now and how many of them multiply (deeper ones are counted, not kept).
    int groups;
    int multiplying;
    // Stack of open groups, outermost at 0, from which capEndGroup learns whether the group it
    // closes was counted in multiplying.
    bool multiplies[kMaxGroups];
};

Capture* cap(fz_device* dev)
{
    return reinterpret_cast<Capture*>(dev);
}

// Record form: a verb takes a byte, a point two f64.
constexpr uint64_t kPointBytes = 16;
// Record form of a path operation without its verbs, points, colour components and dashes.
constexpr uint64_t kPathOpBytes = 1 + 4 + 4 + 1 + 1 + 1 + 3 * 8 + 2 + 8 + 4 + 8;
// Record form of a picture operation without its file.
constexpr uint64_t kImageOpBytes = 1 + 4 + 6 * 8 + 8;

// State handed through fz_walk_path to the walk callbacks. cut is not cleared during a walk, so
// what was stored is an unbroken beginning of the path, not one with gaps.
struct Walk {
    ApPath* out;
    fz_matrix ctm;
    uint64_t room; // record bytes the path may still take
    bool cut;
};

// False (and the walk cut) when a verb with its points passes the room left.
bool takeRoom(Walk* w, uint64_t points)
{
    // A curve costs 1 + 3 * 16 = 49 bytes. With 60 left it fits and leaves 11; a line after it
    // needs 17 and cuts the walk.
    const uint64_t bytes = 1 + points * kPointBytes;
    if (w->cut || bytes > w->room) {
        w->cut = true;
        return false;
    }
    w->room -= bytes;
    return true;
}

// Like the other walk callbacks, stores points already transformed by ctm. The room is taken for a
// verb and its points together, so a verb is not stored without them.
void walkMove(fz_context*, void* arg, float x, float y)
{
    Walk* w = static_cast<Walk*>(arg);
    if (!takeRoom(w, 1))
        return;
    w->out->verbs.push_back('M');
    w->out->points.push_back(fz_transform_point_xy(x, y, w->ctm));
}
void walkLine(fz_context*, void* arg, float x, float y)
{
    Walk* w = static_cast<Walk*>(arg);
    if (!takeRoom(w, 1))
        return;
    w->out->verbs.push_back('L');
    w->out->points.push_back(fz_transform_point_xy(x, y, w->ctm));
}
void walkCurve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    Walk* w = static_cast<Walk*>(arg);
    if (!takeRoom(w, 3))
        return;
    w->out->verbs.push_back('C');
    w->out->points.push_back(fz_transform_point_xy(x1, y1, w->ctm));
    w->out->points.push_back(fz_transform_point_xy(x2, y2, w->ctm));
    w->out->points.push_back(fz_transform_point_xy(x3, y3, w->ctm));
}
void walkClose(fz_context*, void* arg)
{
    Walk* w = static_cast<Walk*>(arg);
    if (takeRoom(w, 0))
        w->out->verbs.push_back('Z');
}

// Appends a MuPDF path transformed by ctm; false when it would take more than room bytes in
// record form (what was appended is kept). Throws std::bad_alloc.
bool appendPath(fz_context* ctx, const fz_path* path, fz_matrix ctm, ApPath* out, uint64_t room = UINT64_MAX)
{
    // The null entries are optional callbacks; MuPDF then expresses those segments through the
    // first four.
    static const fz_path_walker walker = {walkMove, walkLine, walkCurve, walkClose, nullptr, nullptr, nullptr, nullptr};
    Walk w{out, ctm, room, false};
    int failed = 0;
    fz_try(ctx) fz_walk_path(ctx, path, &walker, &w);
    fz_catch(ctx) failed = 1;
    // The MuPDF error is only noted above and leaves as a C++ exception once the macros are done.
    // Inside a device callback, record turns it back into a MuPDF error.
    if (failed)
        throw std::bad_alloc();
    return !w.cut;
}

// Bytes of the operation in record form, a picture's file left out.
uint64_t recordSize(const ApOp& op)
{
    // Has to match what ProgramWriter puts out. A rectangle filled in RGB has 5 verbs, 4 points
    // and 3 components: 58 + 5 + 64 + 24 = 151 bytes.
    switch (op.kind) {
    case ApOp::Image:
        // The file's length is known only after encoding, so putImage adds it and checks the room
        // again.
        return kImageOpBytes;
    case ApOp::ClipPop:
        return 1;
    default:
        return kPathOpBytes + op.path.verbs.size() + op.path.points.size() * kPointBytes
               + uint64_t(op.fill.n + op.stroke.n) * 8 + std::min<uint64_t>(op.dash.size(), kMaxDash) * 8;
    }
}

// Gives n = 0 without a colour space or components. Gray, RGB and CMYK values are kept as they
// come; others are converted to RGB.
ApColor colorOf(fz_context* ctx, fz_colorspace* cs, const float* color)
{
    ApColor c;
    if (!cs || !color)
        return c;
    const int n = fz_colorspace_n(ctx, cs);
    // The component count alone does not decide: an indexed space has one component that is a
    // palette position, and Lab has three that are not RGB.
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

// Nothing more is recorded and the drawing is asked to stop.
void stopCapture(Capture* c)
{
    // The abort is a request that the interpreter takes up between its own steps. Calls that still
    // arrive until then are dropped by record, because full is set.
    c->limit->full = true;
    if (c->limit->cookie)
        c->limit->cookie->abort = 1;
}

// Records an operation that f(op, room) makes, answering false when it does not fit in room
// bytes of record form; errors become fz errors.
template <class F>
void record(fz_context* ctx, fz_device* dev, F&& f)
{
    Capture* c = cap(dev);
    CaptureLimit* limit = c->limit;
    if (limit->full)
        return;
    // Drawing that is not recorded (masks) runs on the same clock.
    if (std::chrono::steady_clock::now() > limit->deadline) {
        stopCapture(c);
        return;
    }
    // Pushes and pops inside a mask are skipped alike, so they leave no half pair behind.
    if (c->maskContent > 0)
        return;
    // fz_throw leaves by longjmp, so it is held back until the catch block is over and op has been
    // destroyed.
    int failed = 0;
    try {
        // The min keeps the unsigned subtraction from wrapping: with maxBytes 100 and bytes at
        // 120, room is 0.
        const uint64_t room = limit->maxBytes - std::min(limit->bytes, limit->maxBytes);
        ApOp op;
        uint64_t size = 0;
        // f compares only its path with the room; recordSize then adds the fixed parts. With 100
        // left, a rectangle's path of 69 bytes passes, but the whole operation of 151 does not.
        // One refusal ends the capture, so the program has no hole in the middle.
        if (c->program->ops.size() >= limit->maxOps || !f(op, room) || (size = recordSize(op)) > room) {
            stopCapture(c);
        } else {
            // Groups are not stored; a painting operation inside a multiplying group takes over
            // its blend instead. Clips do not paint and keep their own.
            if (c->multiplying > 0 && op.kind != ApOp::ClipPush && op.kind != ApOp::ClipPop)
                op.blend = ApOp::Multiply;
            c->program->ops.push_back(std::move(op));
            limit->bytes += size;
        }
    } catch (...) {
        failed = 1;
    }
    if (failed)
        fz_throw(ctx, FZ_ERROR_MEMORY, "cannot record appearance");
}

// Points are stored transformed, so the pen must be scaled too. One factor serves both directions:
// a ctm scaling by 2 and 8 has an expansion of 4, so a width of 1 becomes 4. The start cap stands
// for the dash and end caps as well.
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

// The operation holds points already placed by ctm and carries no matrix of its own. The colour
// parameters are not kept.
void capFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op, uint64_t room) {
        op.kind = ApOp::Fill;
        op.evenOdd = evenOdd != 0;
        op.fill = colorOf(ctx, cs, color);
        op.fillAlpha = alpha;
        return appendPath(ctx, path, ctm, &op.path, room);
    });
}

void capStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* s, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op, uint64_t room) {
        op.kind = ApOp::Stroke;
        op.stroke = colorOf(ctx, cs, color);
        op.strokeAlpha = alpha;
        strokeInto(op, s, ctm);
        return appendPath(ctx, path, ctm, &op.path, room);
    });
}

void capClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect)
{
    record(ctx, dev, [&](ApOp& op, uint64_t room) {
        op.kind = ApOp::ClipPush;
        op.evenOdd = evenOdd != 0;
        return appendPath(ctx, path, ctm, &op.path, room);
    });
}

void rectPath(const fz_rect& r, ApPath* p)
{
    p->verbs = {'M', 'L', 'L', 'L', 'Z'};
    p->points = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
}

void capClipRect(fz_context* ctx, fz_device* dev, fz_rect r)
{
    // A clip may be infinite, but the writer clamps coordinates to kMaxCoord, so it is cut to a
    // finite box well within that. An empty clip is still pushed, shrunk to the origin, because
    // its pop will follow.
    r = fz_intersect_rect(r, fz_make_rect(-1e5f, -1e5f, 1e5f, 1e5f));
    if (fz_is_empty_rect(r))
        r = fz_make_rect(0, 0, 0, 0);
    record(ctx, dev, [&](ApOp& op, uint64_t) {
        op.kind = ApOp::ClipPush;
        rectPath(r, &op.path);
        return true;
    });
}

// The bounding box of the stroke serves as the clip; capClipStrokeText does the same for text.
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
    // A glyph whose outline fails is treated like one that has none, such as a space, so the rest
    // of the text is kept.
    fz_catch(ctx) outline = nullptr;
    if (!outline)
        return;
    // Owns the outline, so it is freed even when appendPath throws.
    LocalPath held(ctx, outline);
    appendPath(ctx, outline, ctm, out);
}

// Appends the glyph outlines of a text, transformed by ctm; false as appendPath. Throws.
bool appendTextOutlines(fz_context* ctx, const fz_text* text, fz_matrix ctm, ApPath* out, uint64_t room)
{
    // The outlines arrive as one path in the text's own space; appendPath then places it by ctm
    // and applies the room limit.
    LocalPath outlines(ctx, fzCall(ctx, [&] { return textOutlines(ctx, text); }));
    return appendPath(ctx, outlines.get(), ctm, out, room);
}

// Text is stored as a Fill of its outlines, so a capture does not produce Text operations.
void capFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op, uint64_t room) {
        op.kind = ApOp::Fill;
        op.fill = colorOf(ctx, cs, color);
        op.fillAlpha = alpha;
        return appendTextOutlines(ctx, text, ctm, &op.path, room);
    });
}

void capStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* s, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op, uint64_t room) {
        op.kind = ApOp::Stroke;
        op.stroke = colorOf(ctx, cs, color);
        op.strokeAlpha = alpha;
        strokeInto(op, s, ctm);
        return appendTextOutlines(ctx, text, ctm, &op.path, room);
    });
}

void capClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    record(ctx, dev, [&](ApOp& op, uint64_t room) {
        op.kind = ApOp::ClipPush;
        return appendTextOutlines(ctx, text, ctm, &op.path, room);
    });
}

void capClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* s, fz_matrix ctm,
                       fz_rect)
{
    capClipRect(ctx, dev, fz_bound_text(ctx, text, s, ctm));
}

// Invisible text paints nothing, so there is nothing to record.
void capIgnoreText(fz_context*, fz_device*, const fz_text*, fz_matrix) {}

void capFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op, uint64_t) {
        // A picture the record's reader refuses ends the capture.
        if (image->w <= 0 || image->h <= 0 || int64_t(image->w) * image->h > kMaxImagePixels)
            return false;
        op.kind = ApOp::Image;
        // The operation outlives this call, so it needs its own reference to the picture.
        op.image = std::make_shared<ApImage>(*cap(dev)->factory, fz_keep_image(ctx, image));
        // Counterpart of the flip in runPaint: applied twice it is the identity, so playing the
        // operation back places the picture by ctm again.
        op.matrix = fz_concat(kImageFlip, ctm);
        op.fillAlpha = alpha;
        return true;
    });
}

// Fills the box that covers the transformed unit square with the colour; the stencil's pixels are
// not read.
void capFillImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace* cs, const float* color,
                      float alpha, fz_color_params)
{
    record(ctx, dev, [&](ApOp& op, uint64_t) {
        op.kind = ApOp::Fill;
        op.fill = colorOf(ctx, cs, color);
        op.fillAlpha = alpha;
        rectPath(fz_transform_rect(fz_unit_rect, ctm), &op.path);
        return true;
    });
}

void capClipImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect)
{
    capClipRect(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}

void capPopClip(fz_context* ctx, fz_device* dev)
{
    record(ctx, dev, [&](ApOp& op, uint64_t) {
        op.kind = ApOp::ClipPop;
        return true;
    });
}

void capBeginMask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    ++cap(dev)->maskContent;
}

void capEndMask(fz_context* ctx, fz_device* dev)
{
    // Lowered first, because record ignores the clip below while the count is above 0. For a
    // nested mask it stays above 0, and both that push and its later pop are ignored.
    if (cap(dev)->maskContent > 0)
        --cap(dev)->maskContent;
    // The masked drawing that follows ends with a pop: keep the pushes and pops paired.
    capClipRect(ctx, dev, fz_make_rect(-1e5f, -1e5f, 1e5f, 1e5f));
}

// Of a group only the multiply flag is kept. A normal group holding a multiplying one gives groups
// = 2 and multiplying = 1; closing the inner one finds multiplies[1] set and brings multiplying
// back to 0.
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
    // An end without a begin is ignored, which keeps the index from going below 0.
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

// Curve control points are included, so the box may be larger than the curve but encloses it.
// Without points it is the empty rectangle.
fz_rect ApPath::bounds() const
{
    fz_rect r = fz_empty_rect;
    for (const fz_point& p : points)
        r = fz_include_point_in_rect(r, p);
    return r;
}

// A count other than 1, 3 or 4 gives n = 0, meaning no colour. Components are brought into range:
// 1.5 becomes 1, while -0.2 and NaN become 0.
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

// n = 0 comes out as RGB here, so runPaint tests n before it asks for the space.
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
                // depth counts the clips this program has open. A pop at 0 would close a clip
                // belonging to the caller, so it is skipped.
                if (op.kind == ApOp::ClipPop && depth == 0)
                    continue;
                runOp(ctx, op, dev, ctm);
                depth += op.kind == ApOp::ClipPush ? 1 : op.kind == ApOp::ClipPop ? -1 : 0;
            }
        }
        fz_always(ctx)
        {
            // Closes what the program left open, so that its clips do not act on later drawing.
            for (; depth > 0; --depth)
                fz_pop_clip(ctx, dev);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

// program and limit are borrowed and must outlive the device; the factory is held by the device
// itself until it is dropped.
fz_device* newCaptureDevice(fz_context* ctx, std::shared_ptr<FactoryCore> factory, AppearanceProgram* program,
                            CaptureLimit* limit)
{
    Capture* c = fzCall(ctx, [&] { return fz_new_derived_device(ctx, Capture); });
    c->program = program;
    c->limit = limit;
    c->factory = new (std::nothrow) std::shared_ptr<FactoryCore>(std::move(factory));
    c->maskContent = 0;
    c->groups = 0;
    c->multiplying = 0;
    if (!c->factory) {
        // The drop hook is not installed yet, so this frees just the device.
        fz_drop_device(ctx, &c->super);
        throw std::bad_alloc();
    }
    fz_device& d = c->super;
    d.drop_device = [](fz_context*, fz_device* dev) { delete cap(dev)->factory; };
    // MuPDF skips a call whose hook is not set, such as a shading, so it leaves no operation.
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

// A number as the reader takes it: within [low, high], 0 for what is not finite.
void writeNumber(ByteWriter& w, double v, double low, double high)
{
    w.f64(std::isfinite(v) ? std::min(high, std::max(low, v)) : 0.0);
}

// Symmetric form: 3e6 with the default limit is written as 1e6, which readNumber accepts.
void writeNumber(ByteWriter& w, double v, double limit = kMaxCoord)
{
    writeNumber(w, v, -limit, limit);
}

void writeColor(ByteWriter& w, const ApColor& c)
{
    w.u8(uint8_t(c.n));
    for (int i = 0; i < c.n; ++i)
        writeNumber(w, c.v[i], 0, 1);
}

// Refuses where writeNumber clamps. The range is tested on the double, before it is narrowed to
// float.
bool readNumber(ByteReader& r, float* out, double limit = kMaxCoord)
{
    double v;
    if (!r.f64(&v) || !std::isfinite(v) || std::fabs(v) > limit)
        return false;
    *out = float(v);
    return true;
}

// The count is checked before the loop, which fills c->v by it.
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
        writeNumber(w, pt.x);
        writeNumber(w, pt.y);
    }
}

bool readPath(ByteReader& r, ApPath* p)
{
    std::string verbs;
    if (!r.bytes(&verbs, r.left()))
        return false;
    // The verbs alone decide how many points must follow: M, L, C, Z need 1 + 1 + 3 + 0 = 5.
    // Another count is refused, so newPath does not run short on a path read here.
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

// Text as glyph outlines, for programs written into records; false when no glyph has one.
bool textOutlineOp(fz_context* ctx, const ApOp& op, ApOp* fill)
{
    // FillStroke also serves stroked text without a fill colour, since runPaint skips the half
    // whose n is 0.
    fill->kind = op.textStroke ? ApOp::FillStroke : ApOp::Fill;
    fill->fill = op.fill;
    fill->stroke = op.stroke;
    fill->fillAlpha = op.fillAlpha;
    fill->strokeAlpha = op.strokeAlpha;
    fill->lineWidth = op.lineWidth;
    fill->blend = op.blend;
    // Matrix and advance are worked into the points here, so the resulting operation carries no
    // matrix and fz_identity is enough for the second transform.
    for (const ApGlyph& g : op.glyphs)
        appendGlyph(ctx, op.font->font(), g.gid, fz_pre_translate(op.matrix, g.dx, 0), fz_identity, &fill->path);
    return !fill->path.empty();
}

// Writes one program: operations counted and kept within the limits as they are written.
class ProgramWriter {
public:
    // w may already hold other data, as in serializeAnnot; m_start makes the limit count the
    // program's own bytes alone.
    ProgramWriter(fz_context* ctx, ByteWriter& w, uint64_t maxBytes) : m_ctx(ctx), m_w(w), m_start(w.size()), m_max(maxBytes) {}

    bool begin(const fz_rect& bbox)
    {
        for (float v : {bbox.x0, bbox.y0, bbox.x1, bbox.y1})
            writeNumber(m_w, v);
        // The number of operations is not known yet, because pops may be dropped or added; a 0
        // holds its place until end fills it in.
        m_countAt = m_w.size();
        m_w.u32(0);
        return fits(0);
    }

    // Pops without a push are left out.
    bool put(const ApOp& op)
    {
        if (op.kind == ApOp::ClipPop) {
            if (m_depth == 0)
                return true;
            --m_depth;
        } else if (op.kind == ApOp::ClipPush) {
            ++m_depth;
        }
        // The same limit as in readProgram. The pops that end adds count towards it too.
        if (m_count == kMaxProgramOps)
            return false;
        ++m_count;
        if (op.kind == ApOp::Image)
            return putImage(op);
        if (!fits(recordSize(op)))
            return false;
        putOp(op);
        return true;
    }

    // Closes the clips left open.
    bool end()
    {
        ApOp pop;
        pop.kind = ApOp::ClipPop;
        // put lowers m_depth with each pop, so the loop ends. It can still fail for lack of room,
        // and then the program is refused, since the reader does not accept open clips.
        while (m_depth > 0)
            if (!put(pop))
                return false;
        m_w.setU32(m_countAt, m_count);
        return true;
    }

private:
    // The first test keeps the subtraction from wrapping once w is past the limit. With a limit of
    // 100 and 90 bytes written, 10 more fit and 11 do not.
    bool fits(uint64_t more) const { return m_w.size() - m_start <= m_max && more <= m_max - (m_w.size() - m_start); }

    // Paths, clips and pops.
    void putOp(const ApOp& op)
    {
        // Kind in the low four bits, blend in the high four: kind 2 with blend 1 gives 0x12.
        // readProgram splits the byte the same way.
        m_w.u8(uint8_t(op.kind | (op.blend << 4)));
        if (op.kind == ApOp::ClipPop)
            return;
        // From here on each value has its counterpart, in the same order, in readProgram and its
        // share in kPathOpBytes.
        writePath(m_w, op.path);
        m_w.u8(op.evenOdd ? 1 : 0);
        writeColor(m_w, op.fill);
        writeColor(m_w, op.stroke);
        writeNumber(m_w, op.fillAlpha, 0, 1);
        writeNumber(m_w, op.strokeAlpha, 0, 1);
        writeNumber(m_w, op.lineWidth, 1e4);
        m_w.u8(uint8_t(std::min(2, std::max(0, op.join))));
        m_w.u8(uint8_t(std::min(2, std::max(0, op.cap))));
        writeNumber(m_w, op.miterLimit, 1e4);
        const size_t dashes = std::min<size_t>(op.dash.size(), kMaxDash);
        m_w.u32(uint32_t(dashes));
        // Negative dashes are raised to 0, since the reader refuses them.
        for (size_t i = 0; i < dashes; ++i)
            writeNumber(m_w, op.dash[i], 0, 1e4);
        writeNumber(m_w, op.dashPhase, 1e4);
    }

    bool putImage(const ApOp& op)
    {
        // An operation without a picture is written with an empty file; a picture that cannot be
        // encoded within the limits fails the whole program.
        const std::string* file = nullptr;
        if (op.image && op.image->get() && !(file = encoded(op.image->get())))
            return false;
        const size_t length = file ? file->size() : 0;
        if (!fits(kImageOpBytes + length))
            return false;
        m_w.u8(uint8_t(op.kind | (op.blend << 4)));
        m_w.bytes(file ? *file : std::string());
        for (float v : {op.matrix.a, op.matrix.b, op.matrix.c, op.matrix.d, op.matrix.e, op.matrix.f})
            writeNumber(m_w, v);
        writeNumber(m_w, op.fillAlpha, 0, 1);
        return true;
    }

    // The picture's file, made once however often it is drawn; null when the reader would
    // refuse it.
    const std::string* encoded(fz_image* image)
    {
        // An empty string stands for an earlier refusal, so a rejected picture is not encoded
        // again.
        auto found = m_files.find(image);
        if (found != m_files.end())
            return found->second.empty() ? nullptr : &found->second;
        // The pointer returned from here stays valid when more pictures are added, as std::map
        // does not move its elements.
        std::string& file = m_files[image];
        // Widened before multiplying: 50000 by 50000 is 2.5e9, more than a 32-bit int holds.
        if (image->w > 0 && image->h > 0 && int64_t(image->w) * image->h <= kMaxImagePixels) {
            bool jpeg = false;
            LocalBuffer data(m_ctx, encodeImage(m_ctx, image, &jpeg));
            unsigned char* bytes = nullptr;
            const size_t length = fz_buffer_storage(m_ctx, data.get(), &bytes);
            if (length <= uint64_t(kMaxImageFileBytes))
                file.assign(reinterpret_cast<const char*>(bytes), length);
        }
        return file.empty() ? nullptr : &file;
    }

    fz_context* m_ctx;
    ByteWriter& m_w;
    const size_t m_start;
    const uint64_t m_max;
    size_t m_countAt = 0;
    uint32_t m_count = 0;
    int m_depth = 0;
    std::map<fz_image*, std::string> m_files;
};

} // namespace

// On false, w may already hold part of a program, so the caller has to discard it, as
// serializeAnnot does.
bool writeProgram(fz_context* ctx, const AppearanceProgram& program, uint64_t maxBytes, ByteWriter* w)
{
    ProgramWriter writer(ctx, *w, maxBytes);
    if (!writer.begin(program.bbox))
        return false;
    for (const ApOp& op : program.ops) {
        if (op.kind != ApOp::Text) {
            if (!writer.put(op))
                return false;
            continue;
        }
        // Text goes out as outlines. Text without a single outline, such as spaces, is left out
        // and does not fail the program.
        ApOp outline;
        if (op.font && op.font->font() && textOutlineOp(ctx, op, &outline) && !writer.put(outline))
            return false;
    }
    return writer.end();
}

// Builds a local program and moves it to out after the last check, so a refusal leaves out
// unchanged. Text is not among the kinds taken here, because writeProgram turns it into outlines.
bool readProgram(fz_context* ctx, const std::shared_ptr<FactoryCore>& factory, const std::string& bytes,
                 AppearanceProgram* out)
{
    ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    AppearanceProgram program;
    if (!readNumber(r, &program.bbox.x0) || !readNumber(r, &program.bbox.y0) || !readNumber(r, &program.bbox.x1)
        || !readNumber(r, &program.bbox.y1))
        return false;
    uint32_t n;
    // The smallest operation, a pop, is one byte, which bounds the count by the bytes left.
    if (!r.count(&n, 1) || n > kMaxProgramOps)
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
            // A pop before its push is refused here, whereas runProgram would skip it.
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
            // Without a file the operation is kept but has no picture, and runPaint draws nothing
            // for it.
            if (file.empty())
                break;
            fz_image* image = nullptr;
            fz_try(ctx)
            {
                fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(file.data()),
                                                                 file.size());
                // The inner try releases the buffer on success and failure alike; the outer one
                // turns a decoding error into a refusal of the program.
                fz_try(ctx) image = fz_new_image_from_buffer(ctx, buf);
                fz_always(ctx) fz_drop_buffer(ctx, buf);
                fz_catch(ctx) fz_rethrow(ctx);
            }
            fz_catch(ctx) image = nullptr;
            if (!image)
                return false;
            // Wrapped before the size check, so that the image is released when the check refuses
            // it.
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
    // A clip left open or a trailing byte refuses the program; ProgramWriter closes open clips in
    // end, so its output has neither.
    if (depth != 0 || r.left() != 0)
        return false;
    *out = std::move(program);
    return true;
}

} // namespace kestrum
