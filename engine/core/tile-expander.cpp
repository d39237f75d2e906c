#include "tile-expander.h"

#include "forward-device.h"
#include "fz-call.h"

#include <algorithm>
#include <cmath>

namespace kestrum {

namespace {

// Cells passed on for one pattern at most; a finer pattern is cut there.
constexpr int kMaxCells = 4096;
// Clips whose bounds are followed (to place cells only where they can show).
constexpr int kMaxClips = 64;

// The forwarding target is the output, or the recorder while a cell is recorded.
struct Expander {
    ForwardDevice base;
    fz_device* output;
    // While a pattern's cell is sent: its recording, and how deep nested tiles go in it.
    fz_display_list* list;
    fz_device* recorder;
    int nested;
    fz_rect area; // in pattern space
    fz_rect view;
    float xstep, ystep;
    fz_matrix ctm;
    // Bounds of the clips in force outside cells.
    int clips;
    fz_rect clipBounds[kMaxClips];
};

Expander* self(fz_device* dev)
{
    return reinterpret_cast<Expander*>(dev);
}

fz_device* sink(fz_device* dev)
{
    return forwardTarget(dev);
}

void setRecorder(Expander* e, fz_device* recorder)
{
    e->recorder = recorder;
    e->base.target = recorder ? recorder : e->output;
}

void pushBounds(fz_device* dev, fz_rect r)
{
    Expander* e = self(dev);
    if (e->recorder)
        return;
    if (e->clips > 0 && e->clips <= kMaxClips)
        r = fz_intersect_rect(r, e->clipBounds[e->clips - 1]);
    if (e->clips < kMaxClips)
        e->clipBounds[e->clips] = r;
    ++e->clips;
}

fz_rect clipped(const Expander* e, fz_rect r)
{
    if (e->clips > 0)
        r = fz_intersect_rect(r, e->clipBounds[std::min(e->clips, kMaxClips) - 1]);
    return r;
}

void clipPath(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m, fz_rect r)
{
    fz_clip_path(ctx, sink(dev), p, eo, m, r);
    pushBounds(dev, fz_bound_path(ctx, p, nullptr, m));
}
void clipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* p, const fz_stroke_state* s, fz_matrix m, fz_rect r)
{
    fz_clip_stroke_path(ctx, sink(dev), p, s, m, r);
    pushBounds(dev, fz_bound_path(ctx, p, s, m));
}
void clipText(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_rect r)
{
    fz_clip_text(ctx, sink(dev), t, m, r);
    pushBounds(dev, fz_bound_text(ctx, t, nullptr, m));
}
void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* t, const fz_stroke_state* s, fz_matrix m, fz_rect r)
{
    fz_clip_stroke_text(ctx, sink(dev), t, s, m, r);
    pushBounds(dev, fz_bound_text(ctx, t, s, m));
}
void clipImageMask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m, fz_rect r)
{
    fz_clip_image_mask(ctx, sink(dev), i, m, r);
    pushBounds(dev, fz_transform_rect(fz_unit_rect, m));
}
void popClip(fz_context* ctx, fz_device* dev)
{
    fz_pop_clip(ctx, sink(dev));
    Expander* e = self(dev);
    if (!e->recorder && e->clips > 0)
        --e->clips;
}
void beginMask(fz_context* ctx, fz_device* dev, fz_rect r, int lum, fz_colorspace* cs, const float* bc, fz_color_params cp)
{
    fz_begin_mask(ctx, sink(dev), r, lum, cs, bc, cp);
    pushBounds(dev, fz_infinite_rect);
}

int beginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm, int id)
{
    Expander* e = self(dev);
    if (e->recorder) {
        // A pattern inside a cell: recorded, and expanded when the cell is replayed.
        ++e->nested;
        return fz_begin_tile_id(ctx, e->recorder, area, view, xstep, ystep, ctm, id);
    }
    e->list = fz_new_display_list(ctx, fz_infinite_rect);
    fz_try(ctx) setRecorder(e, fz_new_list_device(ctx, e->list));
    fz_catch(ctx)
    {
        fz_drop_display_list(ctx, e->list);
        e->list = nullptr;
        fz_rethrow(ctx);
    }
    e->nested = 0;
    e->area = area;
    e->view = view;
    e->xstep = xstep;
    e->ystep = ystep;
    e->ctm = ctm;
    return 0; // the cell is sent once, and repeated here
}

void endTile(fz_context* ctx, fz_device* dev)
{
    Expander* e = self(dev);
    if (!e->recorder)
        return;
    if (e->nested > 0) {
        --e->nested;
        fz_end_tile(ctx, e->recorder);
        return;
    }
    fz_device* recorder = e->recorder;
    fz_display_list* list = e->list;
    setRecorder(e, nullptr);
    e->list = nullptr;
    fz_try(ctx)
    {
        fz_close_device(ctx, recorder);
        // Cells whose step offsets land over the area, in pattern space.
        const fz_matrix inverse = fz_invert_matrix(e->ctm);
        // The area is in pattern space; the clips in force narrow it.
        const fz_rect covered = fz_intersect_rect(e->area, fz_transform_rect(clipped(e, fz_infinite_rect), inverse));
        const float xs = std::fabs(e->xstep), ys = std::fabs(e->ystep);
        if (xs > 0 && ys > 0 && !fz_is_infinite_rect(covered) && !fz_is_empty_rect(covered)) {
            // Cell k spans view + k * step; the ones that overlap (not just touch) the area.
            const double eps = 1e-4;
            const double x0 = std::floor((covered.x0 - e->view.x1) / xs + eps) + 1;
            const double x1 = std::ceil((covered.x1 - e->view.x0) / xs - eps) - 1;
            const double y0 = std::floor((covered.y0 - e->view.y1) / ys + eps) + 1;
            const double y1 = std::ceil((covered.y1 - e->view.y0) / ys - eps) - 1;
            int cells = 0;
            for (double y = y0; y <= y1 && cells < kMaxCells; ++y) {
                for (double x = x0; x <= x1 && cells < kMaxCells; ++x, ++cells) {
                    const fz_matrix at = fz_concat(fz_concat(inverse, fz_translate(float(x * xs), float(y * ys))), e->ctm);
                    fz_run_display_list(ctx, list, dev, at, fz_infinite_rect, nullptr);
                }
            }
        } else {
            fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, recorder);
        fz_drop_display_list(ctx, list);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void dropExpander(fz_context* ctx, fz_device* dev)
{
    Expander* e = self(dev);
    fz_drop_device(ctx, e->recorder);
    fz_drop_display_list(ctx, e->list);
    setRecorder(e, nullptr);
    e->list = nullptr;
}

} // namespace

fz_device* newTileExpander(fz_context* ctx, fz_device* target)
{
    Expander* e = fzCall(ctx, [&] { return newForwardDeviceOf<Expander>(ctx, target); });
    e->output = target;
    fz_device& d = e->base.super;
    d.close_device = nullptr; // the caller closes the output
    d.drop_device = dropExpander;
    d.clip_path = clipPath;
    d.clip_stroke_path = clipStrokePath;
    d.clip_text = clipText;
    d.clip_stroke_text = clipStrokeText;
    d.clip_image_mask = clipImageMask;
    d.pop_clip = popClip;
    d.begin_mask = beginMask;
    d.begin_tile = beginTile;
    d.end_tile = endTile;
    return &d;
}

} // namespace kestrum
