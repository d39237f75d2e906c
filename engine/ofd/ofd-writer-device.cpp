/*
 * Turns MuPDF drawing calls into OFD page objects appended to one layer, by way of a device whose
 * callbacks share a single State. A fill is held until the next drawing shows whether a stroke of
 * the same path joins it, and held fills and text are written out before the clips or groups
 * change, since writing an object reads the clip stack. Paths end in writeShape, which tries a
 * shared unit first; images, stencil masks and shadings end in placeImage as pictures. The device
 * must be closed before it is dropped: closing writes what is still held, dropping only frees.
 */
#include "ofd/ofd-writer-device.h"

#include "core/text-outlines.h"
#include "ofd/ofd-writer-device-state.h"

#include "core/doc-budget.h"
#include "core/fz-call.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace kestrum::ofd {

using namespace writer;

namespace {

// Largest side of a picture made from a shading or a mask, in pixels.
constexpr int kMaxRasterSide = 4096;
// Pixels per millimetre of pictures made from shadings.
constexpr float kShadeResolution = 150.0f / 25.4f;
// Images decoded for re-encoding are asked for at most this many pixels.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;
// The work Type3 glyphs drawn as what they paint may cost over the page's own: a page's limit
// divided by this. A page of glyphs is a few thousand calls; what the share writes stays within
// what a reader takes as one page.
constexpr uint64_t kGlyphWorkShare = 4;

// Runs f, turning C++ exceptions into an fz error (for callbacks called from MuPDF).
template <class F>
void guarded(fz_context* ctx, F&& f)
{
    // Code and message are kept in plain variables outside the try, so that they outlive the
    // exception object they are taken from.
    int code = 0;
    char message[256] = "";
    {
        try {
            f();
        } catch (const FzError& e) {
            code = e.code();
            std::snprintf(message, sizeof message, "%s", e.what());
        } catch (const std::bad_alloc&) {
            // The message stays empty here, and the general text at the end stands in for it.
            code = FZ_ERROR_MEMORY;
        } catch (const std::exception& e) {
            code = FZ_ERROR_GENERIC;
            std::snprintf(message, sizeof message, "%s", e.what());
        } catch (...) {
            code = FZ_ERROR_GENERIC;
        }
    }
    // Thrown only after the catch blocks have ended: fz_throw leaves by longjmp, which runs no
    // destructors, so no C++ exception may still be alive at this point. A code of 0 means f
    // succeeded.
    if (code)
        fz_throw(ctx, code, "%s", message[0] ? message : "OFD writing failed");
}

// Path walker writing AbbreviatedData, each point through m.
struct PathText {
    std::string text;
    fz_matrix m;
    // Set by the first step that throws; later steps then do nothing, and abbreviated reports the
    // failure once the walk is over.
    bool failed = false;
    void point(float x, float y)
    {
        // A space follows every number, the last one too: a single move to the origin gives "M 0 0
        // ", and abbreviated cuts the final space.
        const fz_point p = fz_transform_point_xy(x, y, m);
        text += number(p.x);
        text += ' ';
        text += number(p.y);
        text += ' ';
    }
};

template <class F>
void walkStep(void* arg, F&& f)
{
    auto* t = static_cast<PathText*>(arg);
    if (t->failed)
        return;
    // The walker is called from MuPDF's C code, which an exception must not unwind through. It is
    // caught here and only noted.
    try {
        f(t);
    } catch (...) {
        t->failed = true;
    }
}

void pathMove(fz_context*, void* arg, float x, float y)
{
    walkStep(arg, [&](PathText* t) {
        t->text += "M ";
        t->point(x, y);
    });
}

void pathLine(fz_context*, void* arg, float x, float y)
{
    walkStep(arg, [&](PathText* t) {
        t->text += "L ";
        t->point(x, y);
    });
}

void pathCurve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    // In OFD path data B is the cubic curve with two control points and an end point; the C
    // written by pathClose closes the subpath and takes no numbers.
    walkStep(arg, [&](PathText* t) {
        t->text += "B ";
        t->point(x1, y1);
        t->point(x2, y2);
        t->point(x3, y3);
    });
}

void pathClose(fz_context*, void* arg)
{
    walkStep(arg, [&](PathText* t) { t->text += "C "; });
}

} // namespace

std::string writer::abbreviated(fz_context* ctx, const fz_path* path, const fz_matrix& m)
{
    // Callbacks left null are optional ones: MuPDF breaks rectangles and shortened curves down
    // into the four steps set here, so PathText needs no others.
    fz_path_walker walker;
    std::memset(&walker, 0, sizeof walker);
    walker.moveto = pathMove;
    walker.lineto = pathLine;
    walker.curveto = pathCurve;
    walker.closepath = pathClose;
    PathText t;
    t.m = m;
    fzCall(ctx, [&] { fz_walk_path(ctx, path, &walker, &t); });
    // The only thing a step can throw is a failed allocation of the text, so the flag becomes
    // bad_alloc again once the walk has returned.
    if (t.failed)
        throw std::bad_alloc();
    if (!t.text.empty())
        t.text.pop_back();
    return t.text;
}

namespace {

// The device MuPDF sees, with the writer's state behind it. super has to stay the first member, as
// stateOf casts the fz_device pointer back to a Writer. The State is a separate C++ object owned
// by the Writer and deleted in devDrop.
struct Writer {
    fz_device super;
    State* st;
};

State& stateOf(fz_device* dev)
{
    return *reinterpret_cast<Writer*>(dev)->st;
}

fz_rect clipBounds(fz_context* ctx, const State& st)
{
    // Starts from the infinite rectangle, which is also the result when there are no clips. A path
    // counts with its bounding box, so the result may be larger than the area really left visible,
    // but not smaller. Entries standing for masks are skipped, having no area of their own.
    fz_rect r = fz_infinite_rect;
    for (const Clip& c : st.clips) {
        if (c.none)
            continue;
        const fz_rect b = c.path ? fzCall(ctx, [&] { return fz_bound_path(ctx, c.path, nullptr, c.ctm); }) : c.rect;
        r = fz_intersect_rect(r, b);
    }
    return r;
}

// Path walker collecting the corners of a path that is one axis-aligned rectangle.
struct Corners {
    fz_matrix m;
    // Room for four corners and a fifth point that returns to the first. One more point sets
    // other, and the path is no longer taken for a rectangle.
    fz_point p[5];
    int count = 0;
    bool other = false; // curves, more subpaths or points
    void add(float x, float y)
    {
        if (count == 5) {
            other = true;
            return;
        }
        p[count++] = fz_transform_point_xy(x, y, m);
    }
};

void cornerMove(fz_context*, void* arg, float x, float y)
{
    auto* c = static_cast<Corners*>(arg);
    // A move after any point begins another subpath, which rules out a single rectangle.
    if (c->count > 0)
        c->other = true;
    c->add(x, y);
}

void cornerLine(fz_context*, void* arg, float x, float y)
{
    static_cast<Corners*>(arg)->add(x, y);
}

void cornerCurve(fz_context*, void* arg, float, float, float, float, float, float)
{
    static_cast<Corners*>(arg)->other = true;
}

void cornerRect(fz_context*, void* arg, float x0, float y0, float x1, float y1)
{
    // Corners are added in order round the rectangle, because clipRectangle compares each one with
    // the next to see whether the side between them runs along an axis.
    auto* c = static_cast<Corners*>(arg);
    if (c->count > 0)
        c->other = true;
    c->add(x0, y0);
    c->add(x1, y0);
    c->add(x1, y1);
    c->add(x0, y1);
}

// The area of a clip when it is an axis-aligned rectangle on the device; false otherwise.
bool clipRectangle(fz_context* ctx, const Clip& clip, fz_rect* area)
{
    if (!clip.path) {
        *area = clip.rect;
        return true;
    }
    // No closepath callback is set: a clip area is closed whether or not the path says so, and
    // four points are enough without it.
    fz_path_walker walker;
    std::memset(&walker, 0, sizeof walker);
    walker.moveto = cornerMove;
    walker.lineto = cornerLine;
    walker.curveto = cornerCurve;
    walker.rectto = cornerRect;
    Corners c;
    c.m = clip.ctm;
    fzCall(ctx, [&] { fz_walk_path(ctx, clip.path, &walker, &c); });
    constexpr float eps = 1e-3f;
    auto same = [](const fz_point& a, const fz_point& b) {
        return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps;
    };
    // A path that draws its last side back to the start has five points, as in 0 0, 10 0, 10 5, 0
    // 5, 0 0. The repeated point is dropped to leave four corners.
    if (c.count == 5 && same(c.p[4], c.p[0]))
        c.count = 4;
    if (c.other || c.count != 4)
        return false;
    // Each side runs along an axis.
    for (int i = 0; i < 4; ++i) {
        const fz_point& a = c.p[i];
        const fz_point& b = c.p[(i + 1) % 4];
        // Written as negated "less than" tests so that a coordinate that is not a number fails
        // both and the clip is refused as a rectangle.
        if (!(std::fabs(a.x - b.x) < eps) && !(std::fabs(a.y - b.y) < eps))
            return false;
    }
    fz_rect r = fz_make_rect(c.p[0].x, c.p[0].y, c.p[0].x, c.p[0].y);
    for (int i = 1; i < 4; ++i)
        r = fz_include_point_in_rect(r, c.p[i]);
    // Areas thinner than the tolerance are refused, and by the negated form so are sides that are
    // not numbers. Such a clip then stays on the object instead of being judged by its box.
    if (!(r.x1 - r.x0 > eps && r.y1 - r.y0 > eps))
        return false;
    *area = r;
    return true;
}

// Whether the clip can change nothing of what lies within box.
bool clipContains(fz_context* ctx, const Clip& clip, const fz_rect& box)
{
    // Errs towards false: a clip that is not a plain rectangle is reported as not containing the
    // box, and so is written out.
    fz_rect area;
    if (clip.none || !clipRectangle(ctx, clip, &area))
        return false;
    constexpr float eps = 1e-3f;
    // The tolerance absorbs rounding in the transforms: a box reaching to 100.0005 still counts as
    // inside an area ending at 100, since the limit is 100.001.
    return box.x0 >= area.x0 - eps && box.y0 >= area.y0 - eps && box.x1 <= area.x1 + eps && box.y1 <= area.y1 + eps;
}

// Paints a path, as a fill when stroke is null and as a stroke otherwise. A fill is only stored in
// pendingFill; a stroke is written at once, together with the stored fill if it matches.
void writePath(fz_context* ctx, State& st, const fz_path* path, const fz_stroke_state* stroke, int evenOdd,
               fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha)
{
    if (st.hidden)
        return;
    // Text drawn earlier has to come out before this path, or the path would end up beneath it.
    flushText(ctx, st);
    const fz_rect bounds = fzCall(ctx, [&] { return fz_bound_path(ctx, path, stroke, ctm); });
    if (fz_is_empty_rect(bounds) && !stroke)
        return;
    // The data stays in the path's own coordinates and the matrix is written apart, so one path
    // drawn at many places gives the same text each time. Both the joining below and the shape
    // digests compare that text.
    std::string data = abbreviated(ctx, path, fz_identity);
    if (data.empty())
        return;
    const float opacity = groupAlpha(st, alpha);
    const std::string paint = paintColor(ctx, st, cs, color);
    // A stroke of the path the fill before it filled: one object paints both.
    PendingFill& last = st.pendingFill;
    // Scope, opacity, path text and matrix must all agree, the matrix to the last bit. Colours are
    // not compared, since one object carries a fill and a stroke colour side by side.
    const bool joins = stroke && last.pending && last.scope == st.scope && last.shape.alpha == opacity &&
                       last.shape.data == data && std::memcmp(&last.shape.ctm, &ctm, sizeof ctm) == 0;
    PathShape shape;
    if (joins) {
        // The stored fill is taken over and cleared, so that it is not written a second time by
        // itself. Its fill colour and rule come along, and only the stroke is added below.
        shape = std::move(last.shape);
        last = PendingFill();
    } else {
        settleFill(ctx, st);
        shape.data = std::move(data);
        shape.ctm = ctm;
        shape.evenOdd = evenOdd != 0;
        shape.alpha = opacity;
    }
    // A stroke reaches beyond the filled area by part of its width, so a joined shape needs the
    // box of both.
    shape.bounds = fz_union_rect(shape.bounds, bounds);
    if (!stroke) {
        shape.fill = true;
        shape.fillColor = paint;
        st.pendingFill = PendingFill{true, std::move(shape), st.scope};
        return;
    }
    // The pointer is borrowed from the caller, which is enough because a shape with a stroke is
    // written before this call returns. Shapes left in pendingFill are fills without a stroke.
    shape.stroke = stroke;
    shape.strokeColor = paint;
    writeShape(ctx, st, shape);
}

// An ImageObject over an image resource; ctm maps the unit square onto the device.
void placeImage(fz_context* ctx, State& st, unsigned id, unsigned mask, fz_matrix ctm, float alpha)
{
    // The held fill and text were drawn before this picture and must lie under it.
    flushDrawn(ctx, st);
    const fz_rect bounds = fz_transform_rect(fz_unit_rect, ctm);
    fz_rect boundary;
    pugi::xml_node object = beginObject(ctx, st, "ofd:ImageObject", bounds, &boundary);
    // Object coordinates start at the corner of the Boundary: with ctm.e at 12.5 and the boundary
    // starting at 12, the written offset is 0.5.
    object.append_attribute("CTM") = matrixText(fz_concat(ctm, fz_translate(-boundary.x0, -boundary.y0))).c_str();
    object.append_attribute("ResourceID") = id;
    if (mask)
        object.append_attribute("ImageMask") = mask;
    putAlpha(object, groupAlpha(st, alpha));
    countObject(st, object);
}

void devFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params)
{
    guarded(ctx, [&] { writePath(ctx, stateOf(dev), path, nullptr, evenOdd, ctm, cs, color, alpha); });
}

void devStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    guarded(ctx, [&] { writePath(ctx, stateOf(dev), path, stroke, 0, ctm, cs, color, alpha); });
}

// A copy of path, walked: MuPDF's clone misreads the packed paths display lists hold (those of
// Type3 glyphs among them). Throws fz errors.
fz_path* copyPath(fz_context* ctx, const fz_path* path)
{
    // The caller owns the returned path. If appending fails, the half-built copy is dropped before
    // the error goes on.
    fz_path* copy = fz_new_path(ctx);
    fz_try(ctx) appendPath(ctx, copy, path, fz_identity);
    fz_catch(ctx)
    {
        fz_drop_path(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

// Adds a clip for what is drawn next. On success the clip stack owns clip.path and devPopClip or
// devDrop releases it; on an error the clip was not stored and the path still belongs to the
// caller.
void pushClip(fz_context* ctx, fz_device* dev, Clip clip)
{
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        // What is held was drawn without the new clip, so it is written before the clip joins the
        // stack.
        flushDrawn(ctx, st);
        st.clips.push_back(clip);
        ++st.scope;
    });
}

void devClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect)
{
    Clip clip;
    // Objects drawn later read the clip, after this call has returned, so the stack needs a path
    // of its own rather than the caller's.
    clip.path = copyPath(ctx, path);
    clip.ctm = ctm;
    clip.evenOdd = evenOdd != 0;
    fz_try(ctx) pushClip(ctx, dev, clip);
    fz_catch(ctx)
    {
        fz_drop_path(ctx, clip.path);
        fz_rethrow(ctx);
    }
}

// Clips by stroked paths, by text and by image masks come here as their bounding box, so what is
// drawn under them is cut to that box and not to the outline.
void pushRectClip(fz_context* ctx, fz_device* dev, fz_rect rect)
{
    Clip clip;
    clip.rect = rect;
    pushClip(ctx, dev, clip);
}

void devClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                       fz_rect)
{
    // Called without guarded: an fz error may pass straight through to MuPDF, and there is no C++
    // object here whose destructor it would skip.
    pushRectClip(ctx, dev, fz_bound_path(ctx, path, stroke, ctm));
}

void devFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params)
{
    guarded(ctx, [&] { writeText(ctx, stateOf(dev), text, nullptr, ctm, cs, color, alpha, false); });
}

void devStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    guarded(ctx, [&] { writeText(ctx, stateOf(dev), text, stroke, ctm, cs, color, alpha, false); });
}

void devClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    pushRectClip(ctx, dev, fz_bound_text(ctx, text, nullptr, ctm));
}

void devClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect)
{
    pushRectClip(ctx, dev, fz_bound_text(ctx, text, stroke, ctm));
}

void devIgnoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    // Invisible text (as over scanned pages) stays searchable: written with no fill.
    guarded(ctx, [&] { writeText(ctx, stateOf(dev), text, nullptr, ctm, nullptr, nullptr, 1, true); });
}

void devFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params)
{
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        if (st.hidden)
            return;
        // An id of 0 means there is no resource to refer to, and the image is left out.
        const unsigned id = st.res->image(image);
        if (id)
            placeImage(ctx, st, id, 0, ctm, alpha);
    });
}

// A stencil mask painted in one colour becomes a picture with that colour and the mask as alpha.
void devFillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                      const float* color, float alpha, fz_color_params)
{
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        if (st.hidden)
            return;
        float rgb[3];
        paintRgb(ctx, st, cs, color, rgb);
        int w = std::min(image->w, kMaxRasterSide), h = std::min(image->h, kMaxRasterSide);
        fz_pixmap* mask = fzCall(ctx, [&] { return fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, &w, &h); });
        // Null until the picture exists, so the catch below can drop both pixmaps wherever the
        // failure came; dropping null does nothing.
        fz_pixmap* picture = nullptr;
        try {
            picture = fzCall(ctx, [&] {
                fz_pixmap* p = fz_new_pixmap(ctx, fz_device_rgb(ctx), mask->w, mask->h, nullptr, 1);
                // The loops take their size from the pixmap itself, not from w and h, and step
                // each row by its stride, which may exceed the bytes of its pixels.
                for (int y = 0; y < mask->h; ++y) {
                    const unsigned char* s = mask->samples + size_t(y) * mask->stride;
                    unsigned char* d = p->samples + size_t(y) * p->stride;
                    for (int x = 0; x < mask->w; ++x, s += mask->n, d += 4) {
                        // The mask's first sample is the coverage. With a red of 0.5 and a
                        // coverage of 200 the stored red is 100 and the alpha 200.
                        const unsigned char a = s[0];
                        // premultiplied samples
                        d[0] = (unsigned char)std::lround(rgb[0] * a);
                        d[1] = (unsigned char)std::lround(rgb[1] * a);
                        d[2] = (unsigned char)std::lround(rgb[2] * a);
                        d[3] = a;
                    }
                }
                return p;
            });
            const unsigned id = st.res->pixmap(picture);
            if (id)
                placeImage(ctx, st, id, 0, ctm, alpha);
        } catch (...) {
            fz_drop_pixmap(ctx, picture);
            fz_drop_pixmap(ctx, mask);
            throw;
        }
        fz_drop_pixmap(ctx, picture);
        fz_drop_pixmap(ctx, mask);
    });
}

void devClipImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect)
{
    pushRectClip(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}

// Shadings become pictures of the area they cover within the clips.
void devFillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params)
{
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        if (st.hidden)
            return;
        fz_rect area = fzCall(ctx, [&] { return fz_bound_shade(ctx, shade, ctm); });
        // Only the part that can show is painted, which keeps the picture small when a shading
        // fills far more than its clip.
        area = fz_intersect_rect(area, clipBounds(ctx, st));
        // Neither a shading nor an empty clip stack need have finite bounds. This gives the area
        // finite sides before they are turned into a pixel count.
        area = fz_intersect_rect(area, fz_make_rect(-1000, -1000, 6000, 6000));
        if (fz_is_empty_rect(area))
            return;
        // The usual scale is about 5.9 pixels a millimetre. An area 1000 mm long would need some
        // 5906 pixels, so the scale falls to 4.096, which gives 4096; the shorter side shrinks by
        // the same factor.
        float scale = kShadeResolution;
        const float side = std::max(area.x1 - area.x0, area.y1 - area.y0) * scale;
        if (side > kMaxRasterSide)
            scale *= kMaxRasterSide / side;
        const int w = std::max(1, int(std::ceil((area.x1 - area.x0) * scale)));
        const int h = std::max(1, int(std::ceil((area.y1 - area.y0) * scale)));
        // The shift comes first, bringing the area's corner to pixel 0 0, then the scaling.
        const fz_matrix toPixels = fz_concat(fz_translate(-area.x0, -area.y0), fz_scale(scale, scale));
        fz_pixmap* pix = fzCall(ctx, [&] {
            fz_pixmap* p = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 1);
            // Starts fully transparent, so that places the shading does not paint let the page
            // show through.
            fz_clear_pixmap(ctx, p);
            fz_device* draw = nullptr;
            // Changed inside fz_try and read after a possible longjmp; without fz_var the cleanup
            // could see an old value.
            fz_var(draw);
            fz_try(ctx)
            {
                draw = fz_new_draw_device(ctx, fz_identity, p);
                // Painted at full opacity: alpha goes to placeImage instead, and applying it here
                // too would count it twice.
                fz_fill_shade(ctx, draw, shade, fz_concat(ctm, toPixels), 1, fz_default_color_params);
                fz_close_device(ctx, draw);
            }
            fz_always(ctx) { fz_drop_device(ctx, draw); }
            fz_catch(ctx)
            {
                fz_drop_pixmap(ctx, p);
                fz_rethrow(ctx);
            }
            return p;
        });
        unsigned id = 0;
        try {
            id = st.res->pixmap(pix);
        } catch (...) {
            fz_drop_pixmap(ctx, pix);
            throw;
        }
        fz_drop_pixmap(ctx, pix);
        // The picture is placed by its size in whole pixels, not by the area's: 10 mm needs 59.06
        // pixels, gets 60, and is laid out 10.16 mm wide. Stretching it to the area would distort
        // the scale it was painted at.
        if (id)
            placeImage(ctx, st, id, 0, fz_make_matrix(float(w) / scale, 0, 0, float(h) / scale, area.x0, area.y0), alpha);
    });
}

// What is drawn so far goes out before the clips or groups it was drawn in change.
void endScope(fz_context* ctx, State& st)
{
    guarded(ctx, [&] { flushDrawn(ctx, st); });
    // A new scope number keeps a fill from one set of clips and groups from joining a stroke in
    // another.
    ++st.scope;
}

void devPopClip(fz_context* ctx, fz_device* dev)
{
    State& st = stateOf(dev);
    // Has to come before the clip is removed, since what is held was drawn under it and reads it
    // when written.
    endScope(ctx, st);
    if (st.clips.empty())
        return;
    fz_drop_path(ctx, st.clips.back().path);
    st.clips.pop_back();
}

// Soft masks are not kept: their definition is skipped and the masked content drawn as it is.
void devBeginMask(fz_context* ctx, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    // An entry that clips nothing. MuPDF ends masked content with a pop of the clip, and this
    // gives that pop something to remove, leaving the real clips in place.
    Clip clip;
    clip.none = true;
    pushClip(ctx, dev, clip);
    // A count rather than a flag, as masks can nest; while it is above 0 the drawing functions
    // return without writing.
    ++stateOf(dev).hidden;
}

void devEndMask(fz_context*, fz_device* dev)
{
    // Drawing shows again once the outermost definition ends. The placeholder clip stays until
    // devPopClip.
    State& st = stateOf(dev);
    if (st.hidden > 0)
        --st.hidden;
}

// Groups are not kept; their opacity goes to the objects in them.
void devBeginGroup(fz_context* ctx, fz_device* dev, fz_rect, fz_colorspace*, int, int, int, float alpha)
{
    endScope(ctx, stateOf(dev));
    // One entry a group, even at full opacity, so that devEndGroup can remove exactly one.
    guarded(ctx, [&] { stateOf(dev).groupAlpha.push_back(alpha); });
}

void devEndGroup(fz_context* ctx, fz_device* dev)
{
    State& st = stateOf(dev);
    endScope(ctx, st);
    if (!st.groupAlpha.empty())
        st.groupAlpha.pop_back();
}

void devClose(fz_context* ctx, fz_device* dev)
{
    // The last fill or text of a page has no later drawing to push it out, and would be lost
    // without this.
    guarded(ctx, [&] { flushDrawn(ctx, stateOf(dev)); });
}

void devDrop(fz_context* ctx, fz_device* dev)
{
    auto* w = reinterpret_cast<Writer*>(dev);
    if (!w->st)
        return;
    // Releases what the State owns: the copied clip paths of clips never popped, then the text,
    // then the State itself. The Writer's memory belongs to MuPDF, which frees it after this
    // callback.
    for (Clip& c : w->st->clips)
        fz_drop_path(ctx, c.path);
    dropText(ctx, *w->st);
    delete w->st;
    w->st = nullptr;
}

} // namespace

namespace writer {

// Looks only at scale, rotation and skew; the offsets e and f may hold anything.
bool nearIdentity(const fz_matrix& m)
{
    return std::fabs(m.a - 1) < 1e-4f && std::fabs(m.d - 1) < 1e-4f && std::fabs(m.b) < 1e-4f && std::fabs(m.c) < 1e-4f;
}

std::string matrixText(const fz_matrix& m)
{
    return number(m.a) + " " + number(m.b) + " " + number(m.c) + " " + number(m.d) + " " + number(m.e) + " " + number(m.f);
}

// Gives the corner and the size, not two corners: a box from 10 20 to 35 60 becomes "10 20 25 40".
std::string boxText(const fz_rect& r)
{
    return number(r.x0, kPlaceDecimals) + " " + number(r.y0, kPlaceDecimals) + " " + number(r.x1 - r.x0, kPlaceDecimals) +
           " " + number(r.y1 - r.y0, kPlaceDecimals);
}

// The clips that still matter for ink, in stack order. With an infinite box nothing can be ruled
// out, so every real clip is kept. The pointers lead into st.clips and hold only until a clip is
// pushed or popped.
std::vector<const Clip*> clipsOver(fz_context* ctx, const State& st, const fz_rect& ink)
{
    std::vector<const Clip*> kept;
    for (const Clip& c : st.clips) {
        if (!c.none && (fz_is_infinite_rect(ink) || !clipContains(ctx, c, ink)))
            kept.push_back(&c);
    }
    return kept;
}

pugi::xml_node beginObject(fz_context* ctx, State& st, const char* name, fz_rect ink, fz_rect* boundaryOut)
{
    // The held fill goes into the layer first, to stay beneath the new object. appendObject does
    // not do this, which lets settleFill itself write through it.
    settleFill(ctx, st);
    return appendObject(ctx, st, st.layer, name, ink, boundaryOut);
}

// Leaves out the clips that hold all of the unit's box.
pugi::xml_node appendObject(fz_context* ctx, State& st, pugi::xml_node parent, const char* name, fz_rect ink,
                            fz_rect* boundaryOut)
{
    // Rounded outwards: ink from 10.2 to 20.7 gives a boundary from 10 to 21. Infinite or empty
    // ink has no usable box and gets a unit square at the origin. Callers need boundaryOut to
    // shift their own coordinates to its corner.
    fz_rect boundary = ink;
    if (fz_is_infinite_rect(boundary) || fz_is_empty_rect(boundary)) {
        boundary = fz_make_rect(0, 0, 1, 1);
    } else {
        // Whole millimetres: short numbers, the object's own coordinates take the fractions.
        boundary = fz_make_rect(std::floor(boundary.x0), std::floor(boundary.y0), std::ceil(boundary.x1), std::ceil(boundary.y1));
    }
    *boundaryOut = boundary;
    pugi::xml_node object = parent.append_child(name);
    object.append_attribute("ID") = st.res->newId();
    object.append_attribute("Boundary") = boxText(boundary).c_str();
    // Tested with the ink, not the rounded boundary, which may stick out of a clip that holds all
    // of the ink.
    const std::vector<const Clip*> kept = clipsOver(ctx, st, ink);
    if (kept.empty())
        return object;
    pugi::xml_node clips = object.append_child("ofd:Clips");
    // Clips are given in the object's own coordinates, so they are moved by the boundary's corner
    // just as the content is.
    const fz_matrix toObject = fz_translate(-boundary.x0, -boundary.y0);
    for (const Clip* clip : kept) {
        const Clip& c = *clip;
        pugi::xml_node area = clips.append_child("ofd:Clip").append_child("ofd:Area");
        pugi::xml_node shape = area.append_child("ofd:Path");
        std::string data;
        fz_rect pathBox;
        if (c.path) {
            // The box is taken before the clip's matrix. The data is shifted to start at the box's
            // corner, the path's Boundary puts it back there, and the area's CTM then applies the
            // clip matrix and the move to the object.
            pathBox = fzCall(ctx, [&] { return fz_bound_path(ctx, c.path, nullptr, fz_identity); });
            data = abbreviated(ctx, c.path, fz_translate(-pathBox.x0, -pathBox.y0));
            area.append_attribute("CTM") = matrixText(fz_concat(c.ctm, toObject)).c_str();
        } else {
            // A rectangle clip may be infinite; limiting it keeps the written numbers within
            // reason.
            pathBox = fz_intersect_rect(c.rect, fz_make_rect(-1e5f, -1e5f, 1e5f, 1e5f));
            const float w = pathBox.x1 - pathBox.x0, h = pathBox.y1 - pathBox.y0;
            data = "M 0 0 L " + number(w) + " 0 L " + number(w) + " " + number(h) + " L 0 " + number(h) + " C";
            area.append_attribute("CTM") = matrixText(toObject).c_str();
        }
        shape.append_attribute("Boundary") = boxText(pathBox).c_str();
        if (c.evenOdd)
            shape.append_attribute("Rule") = "Even-Odd";
        shape.append_child("ofd:AbbreviatedData").text().set(data.c_str());
    }
    return object;
}

// Writes the shape into parent and returns the object uncounted. placeShapeUnit uses this to
// correct the Boundary of an object inside a unit, so the caller does the counting.
pugi::xml_node writePathObject(fz_context* ctx, State& st, pugi::xml_node parent, const PathShape& shape,
                               fz_rect* boundary)
{
    pugi::xml_node object = appendObject(ctx, st, parent, "ofd:PathObject", shape.bounds, boundary);
    object.append_attribute("CTM") = matrixText(fz_concat(shape.ctm, fz_translate(-boundary->x0, -boundary->y0))).c_str();
    if (shape.stroke)
        putStroke(object, shape.stroke);
    if (shape.fill) {
        object.append_attribute("Fill") = "true";
        // OFD strokes a path unless told otherwise and does not fill it unless told to, so a plain
        // fill has to say both.
        if (!shape.stroke)
            object.append_attribute("Stroke") = "false";
        if (shape.evenOdd)
            object.append_attribute("Rule") = "Even-Odd";
    }
    putAlpha(object, shape.alpha);
    if (shape.stroke)
        object.append_child("ofd:StrokeColor").append_attribute("Value") = shape.strokeColor.c_str();
    if (shape.fill)
        object.append_child("ofd:FillColor").append_attribute("Value") = shape.fillColor.c_str();
    object.append_child("ofd:AbbreviatedData").text().set(shape.data.c_str());
    return object;
}

void writeShape(fz_context* ctx, State& st, const PathShape& shape)
{
    // On true the use has been written and counted already. False covers the first meeting of a
    // shape, which is written as an ordinary path.
    if (placeShapeUnit(ctx, st, shape))
        return;
    fz_rect boundary;
    countObject(st, writePathObject(ctx, st, st.layer, shape, &boundary));
}

void settleFill(fz_context* ctx, State& st)
{
    if (!st.pendingFill.pending)
        return;
    // Taken out and cleared before writing, so that an error on the way cannot leave the same fill
    // to be written again.
    const PathShape shape = std::move(st.pendingFill.shape);
    st.pendingFill = PendingFill();
    writeShape(ctx, st, shape);
}

void flushDrawn(fz_context* ctx, State& st)
{
    // Fill before text: writePath flushes the text before it stores a fill, so text held beside a
    // fill was drawn after it.
    settleFill(ctx, st);
    flushText(ctx, st);
}

void countObject(State& st, const pugi::xml_node& object)
{
    st.res->countWritten(treeCost(object));
}

namespace {

void toRgb(fz_context* ctx, fz_colorspace* cs, const float* color, float rgb[3])
{
    // Black is the result when there is no colour space or no colour, as with the invisible text
    // of devIgnoreText.
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (cs && color)
        fzCall(ctx, [&] { fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params); });
}

std::string rgbValue(const float rgb[3])
{
    // Components are limited to 0 to 1, then rounded to 0 to 255: 0.5 gives 127.5 and is written
    // as 128.
    char value[64];
    std::snprintf(value, sizeof value, "%d %d %d", int(std::lround(std::clamp(rgb[0], 0.0f, 1.0f) * 255)),
                  int(std::lround(std::clamp(rgb[1], 0.0f, 1.0f) * 255)), int(std::lround(std::clamp(rgb[2], 0.0f, 1.0f) * 255)));
    return value;
}

} // namespace

void paintRgb(fz_context* ctx, const State& st, fz_colorspace* cs, const float* color, float rgb[3])
{
    // While glyphs.masked is set, the colour kept in the State replaces whatever colour the
    // drawing call brings.
    if (st.glyphs.masked)
        std::copy(st.glyphs.rgb, st.glyphs.rgb + 3, rgb);
    else
        toRgb(ctx, cs, color, rgb);
}

std::string paintColor(fz_context* ctx, const State& st, fz_colorspace* cs, const float* color)
{
    float rgb[3];
    paintRgb(ctx, st, cs, color, rgb);
    return rgbValue(rgb);
}

// Opacity of the groups an object is drawn into, times its own.
float groupAlpha(const State& st, float alpha)
{
    // An opacity of 0.8 within two groups of 0.5 comes to 0.2, which putAlpha writes as 51.
    for (float a : st.groupAlpha)
        alpha *= a;
    return alpha;
}

void putAlpha(pugi::xml_node object, float alpha)
{
    // Full opacity is what an object has without the attribute, so nothing is written for it.
    if (alpha < 1)
        object.append_attribute("Alpha") = int(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255));
}

void putStroke(pugi::xml_node object, const fz_stroke_state* stroke)
{
    // Width and dashes are in the path's own units, as the object's CTM scales them. Mitre joins
    // and butt caps are the OFD defaults and are not written; the single Cap attribute is taken
    // from the start cap.
    object.append_attribute("LineWidth") = number(stroke->linewidth).c_str();
    if (stroke->linejoin == FZ_LINEJOIN_ROUND)
        object.append_attribute("Join") = "Round";
    else if (stroke->linejoin == FZ_LINEJOIN_BEVEL)
        object.append_attribute("Join") = "Bevel";
    if (stroke->start_cap == FZ_LINECAP_ROUND)
        object.append_attribute("Cap") = "Round";
    else if (stroke->start_cap == FZ_LINECAP_SQUARE)
        object.append_attribute("Cap") = "Square";
    if (stroke->miterlimit > 0)
        object.append_attribute("MiterLimit") = number(stroke->miterlimit).c_str();
    if (stroke->dash_len > 0) {
        std::string dash;
        for (int i = 0; i < stroke->dash_len && i < 32; ++i)
            dash += (i ? " " : "") + number(stroke->dash_list[i]);
        object.append_attribute("DashPattern") = dash.c_str();
        if (stroke->dash_phase != 0)
            object.append_attribute("DashOffset") = number(stroke->dash_phase).c_str();
    }
}

} // namespace writer

// Formats v with at most the given decimals, without trailing zeros or an exponent: 2.5 gives
// "2.5" and 3 gives "3". Path data, matrices and boxes all go through here.
std::string number(float v, int decimals)
{
    static constexpr long long kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    // Keeps the index within kScale.
    decimals = std::clamp(decimals, 0, 6);
    if (!std::isfinite(v))
        v = 0;
    const double scaled = std::round(double(v) * double(kScale[decimals]));
    char buf[48];
    // Too large to be scaled and split as an integer, so it is printed whole, without decimals.
    // The largest float has 39 digits, which fits the buffer.
    if (std::fabs(scaled) >= 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", double(v));
        return buf;
    }
    long long units = (long long)scaled;
    // The sign is read after rounding: -0.0001 with 3 decimals rounds to 0 units and is written
    // "0", not "-0".
    const bool negative = units < 0;
    if (negative)
        units = -units;
    long long whole = units / kScale[decimals];
    long long fraction = units % kScale[decimals];
    // Digits from the end: the fraction without its trailing zeros, then the whole part.
    char* end = buf + sizeof buf;
    char* p = end;
    int places = decimals;
    // With 3 decimals, -0.05 is 50 units: whole 0, fraction 50. One zero is trimmed, leaving 5 in
    // 2 places, which the loop below writes as "05", for "-0.05" in the end. A fraction of 0 uses
    // up all places, and no point is written.
    while (places > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    if (places > 0) {
        for (int i = 0; i < places; ++i, fraction /= 10)
            *--p = char('0' + fraction % 10);
        *--p = '.';
    }
    // Runs at least once, so that values below 1 get their leading 0.
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative && units != 0)
        *--p = '-';
    return std::string(p, size_t(end - p));
}

// The caller owns the returned device. resources is kept by pointer and must outlive it.
fz_device* newWriterDevice(fz_context* ctx, ResourceWriter& resources, pugi::xml_node layer)
{
    auto* st = new State;
    st->res = &resources;
    // Type3 glyphs drawn as what they paint get a work limit of their own, a quarter of the
    // general one.
    st->glyphs.guard.limit = workLimit() / kGlyphWorkShare;
    st->glyphs.guard.nestingCosts = true;
    st->layer = layer;
    Writer* w = nullptr;
    try {
        w = fzCall(ctx, [&] { return fz_new_derived_device(ctx, Writer); });
    } catch (...) {
        // Nothing owns the State until the device exists, so it is deleted here.
        delete st;
        throw;
    }
    w->st = st;
    st->device = &w->super;
    // The drop callback is set only once w->st is in place, with no step between that can fail.
    // MuPDF passes over callbacks left null.
    w->super.close_device = devClose;
    w->super.drop_device = devDrop;
    w->super.fill_path = devFillPath;
    w->super.stroke_path = devStrokePath;
    w->super.clip_path = devClipPath;
    w->super.clip_stroke_path = devClipStrokePath;
    w->super.fill_text = devFillText;
    w->super.stroke_text = devStrokeText;
    w->super.clip_text = devClipText;
    w->super.clip_stroke_text = devClipStrokeText;
    w->super.ignore_text = devIgnoreText;
    w->super.fill_shade = devFillShade;
    w->super.fill_image = devFillImage;
    w->super.fill_image_mask = devFillImageMask;
    w->super.clip_image_mask = devClipImageMask;
    w->super.pop_clip = devPopClip;
    w->super.begin_mask = devBeginMask;
    w->super.end_mask = devEndMask;
    w->super.begin_group = devBeginGroup;
    w->super.end_group = devEndGroup;
    return &w->super;
}

} // namespace kestrum::ofd
