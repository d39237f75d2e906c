/*
 * Forwards MuPDF device calls to a target while charging them against a work limit and polling a
 * render pause. Drawing calls go through pass, opening calls through open and closing calls
 * through close, and these share the counters in GuardDevice, the RunGuard and the cookie. Once
 * the limit is spent or the pause has answered true, later drawing and opening calls are swallowed
 * without an error, and the cookie tells the interpreter to stop. Closing calls stay uncharged, so
 * that containers the target has already opened are still balanced. runBounded and newPauseDevice
 * build such a device for a limited run and a pausable one.
 */
#include "pause-device.h"

#include "forward-device.h"
#include "fz-call.h"
#include "doc-budget.h"

namespace kestrum {

namespace {

// The forwarding base has to stay the first member: guardOf turns the fz_device pointer MuPDF
// hands back into a pointer to this struct.
struct GuardDevice {
    ForwardDevice base;
    RunGuard* guard;
    // Serves when the creator passes no guard, so that the state lives as long as the device.
    RunGuard own;
    fz_cookie* cookie;
    int dropped; // opened containers left out, whose closing calls are left out too
    uint64_t open; // containers passed on and not closed yet
};

GuardDevice* guardOf(fz_device* dev)
{
    return reinterpret_cast<GuardDevice*>(dev);
}

fz_device* to(fz_device* dev)
{
    return forwardTarget(dev);
}

// Takes the call's cost and, for drawing calls, polls the pause; false when the call is to be
// left out. The call that finds the pause set still goes through, as a band in progress does. The
// program's pause object never throws into MuPDF.
bool pass(fz_device* dev, uint64_t cost = 1, bool drawing = true)
{
    GuardDevice* d = guardOf(dev);
    RunGuard* g = d->guard;
    // The abort flag may also have been set by someone else who holds the cookie; the call is then
    // left out without being charged.
    if (d->cookie->abort || g->spent || g->paused)
        return false;
    // With six containers open and four free, a drawing call costs 1 + 2 * 8 = 17 units.
    if (drawing && g->nestingCosts && d->open > RunGuard::kFreeNesting)
        cost += (d->open - RunGuard::kFreeNesting) * RunGuard::kNestingCost;
    // Compared by subtraction because used stays at or below limit, while used + cost could wrap
    // near UINT64_MAX. With limit 10 and used 8, a cost of 2 still passes and a cost of 4 ends the
    // run.
    if (cost > g->limit - g->used) {
        g->used = g->limit;
        g->spent = true;
        noteCut();
        d->cookie->abort = 1;
        return false;
    }
    g->used += cost;
    bool stop = false;
    if (drawing && g->pause) {
        try {
            stop = g->pause->NeedToPauseNow();
        } catch (...) {
            stop = false;
        }
    }
    if (stop) {
        g->paused = true;
        d->cookie->abort = 1;
    }
    return true;
}

// For calls that open a container: false (and the container remembered as left out) when the
// call is left out.
bool open(fz_device* dev)
{
    GuardDevice* d = guardOf(dev);
    // Opening calls pay the flat cost, without the nesting surcharge, and do not poll the pause.
    if (pass(dev, RunGuard::kOpenCost, false)) {
        ++d->open;
        return true;
    }
    // A refusal lasts for the rest of the run, so containers left out lie inside those passed on.
    // A plain count is therefore enough to match the closing calls.
    ++d->dropped;
    return false;
}

// For calls that close a container: false when the container was left out.
bool close(fz_device* dev)
{
    GuardDevice* d = guardOf(dev);
    // Left-out containers are the innermost and close first. With two passed on and one dropped
    // inside them, the first close is swallowed and the next two reach the target.
    if (d->dropped == 0) {
        // A close without a counted opening still goes to the target; the test keeps the unsigned
        // count from wrapping.
        if (d->open > 0)
            --d->open;
        return true;
    }
    --d->dropped;
    return false;
}

void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    if (pass(dev))
        fz_fill_path(ctx, to(dev), path, evenOdd, ctm, cs, color, alpha, cp);
}

void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    if (pass(dev))
        fz_stroke_path(ctx, to(dev), path, stroke, ctm, cs, color, alpha, cp);
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    if (pass(dev))
        fz_fill_text(ctx, to(dev), text, ctm, cs, color, alpha, cp);
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    if (pass(dev))
        fz_stroke_text(ctx, to(dev), text, stroke, ctm, cs, color, alpha, cp);
}

void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    if (pass(dev))
        fz_ignore_text(ctx, to(dev), text, ctm);
}

void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params cp)
{
    if (pass(dev))
        fz_fill_shade(ctx, to(dev), shade, ctm, alpha, cp);
}

void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp)
{
    if (pass(dev))
        fz_fill_image(ctx, to(dev), image, ctm, alpha, cp);
}

void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp)
{
    if (pass(dev))
        fz_fill_image_mask(ctx, to(dev), image, ctm, cs, color, alpha, cp);
}

// Leaving a clip out does not let its content spill over, because the drawing calls that follow
// are refused as well.
void clipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect scissor)
{
    if (open(dev))
        fz_clip_path(ctx, to(dev), path, evenOdd, ctm, scissor);
}

void clipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor)
{
    if (open(dev))
        fz_clip_stroke_path(ctx, to(dev), path, stroke, ctm, scissor);
}

void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    if (open(dev))
        fz_clip_text(ctx, to(dev), text, ctm, scissor);
}

void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor)
{
    if (open(dev))
        fz_clip_stroke_text(ctx, to(dev), text, stroke, ctm, scissor);
}

void clipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    if (open(dev))
        fz_clip_image_mask(ctx, to(dev), image, ctm, scissor);
}

void popClip(fz_context* ctx, fz_device* dev)
{
    if (close(dev))
        fz_pop_clip(ctx, to(dev));
}

void beginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
               fz_color_params cp)
{
    if (open(dev))
        fz_begin_mask(ctx, to(dev), area, luminosity, cs, bc, cp);
}

// A mask's end turns it into a clip, which a pop closes later.
void endMask(fz_context* ctx, fz_device* dev)
{
    // The counters stay as they are, since the pop that follows does the counting. While something
    // is left out, the innermost container is a dropped one, so this end belongs to it.
    if (guardOf(dev)->dropped == 0)
        fz_end_mask(ctx, to(dev));
}

void beginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                int blendmode, float alpha)
{
    if (open(dev))
        fz_begin_group(ctx, to(dev), area, cs, isolated, knockout, blendmode, alpha);
}

void endGroup(fz_context* ctx, fz_device* dev)
{
    if (close(dev))
        fz_end_group(ctx, to(dev));
}

int beginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
              int id)
{
    if (!open(dev))
        return 1; // "drawn already": the caller skips the tile's content
    // The target's own answer goes back to the caller, so a tile the target already holds is not
    // drawn again.
    return fz_begin_tile_id(ctx, to(dev), area, view, xstep, ystep, ctm, id);
}

void endTile(fz_context* ctx, fz_device* dev)
{
    if (close(dev))
        fz_end_tile(ctx, to(dev));
}

} // namespace

// The cookie must not be null, and it must outlive the device, as must a guard that is passed in;
// both are kept as plain pointers.
fz_device* newGuardDevice(fz_context* ctx, fz_device* target, RunGuard* guard, fz_cookie* cookie, uint64_t open)
{
    GuardDevice* d = newForwardDeviceOf<GuardDevice>(ctx, target);
    d->own = RunGuard();
    d->guard = guard ? guard : &d->own;
    d->cookie = cookie;
    d->dropped = 0;
    d->open = open;
    // Calls without a handler below keep the one from the forwarding device and are neither
    // charged nor polled.
    fz_device& s = d->base.super;
    s.fill_path = fillPath;
    s.stroke_path = strokePath;
    s.clip_path = clipPath;
    s.clip_stroke_path = clipStrokePath;
    s.fill_text = fillText;
    s.stroke_text = strokeText;
    s.clip_text = clipText;
    s.clip_stroke_text = clipStrokeText;
    s.ignore_text = ignoreText;
    s.fill_shade = fillShade;
    s.fill_image = fillImage;
    s.fill_image_mask = fillImageMask;
    s.clip_image_mask = clipImageMask;
    s.pop_clip = popClip;
    s.begin_mask = beginMask;
    s.end_mask = endMask;
    s.begin_group = beginGroup;
    s.end_group = endGroup;
    s.begin_tile = beginTile;
    s.end_tile = endTile;
    return &s;
}

uint64_t pageWorkLimit(fz_context* ctx, DocumentBackend& model, uint64_t id)
{
    return workLimit(model.pageBytes(ctx, id));
}

// Guard and cookie live on this stack frame, so the device is dropped on both ways out. A failure
// in run has to arrive as a C++ exception to reach the catch that does so.
void runBounded(fz_context* ctx, fz_device* dev, bool nestingCosts,
                const std::function<void(fz_device* guarded, fz_cookie* cookie)>& run, uint64_t limit)
{
    fz_cookie cookie = {};
    RunGuard guard;
    guard.limit = limit ? limit : workLimit();
    guard.nestingCosts = nestingCosts;
    fz_device* guarded = fzCall(ctx, [&] { return newGuardDevice(ctx, dev, &guard, &cookie); });
    // Left unclosed: closing it would close dev, which the caller closes.
    guarded->close_device = nullptr;
    try {
        run(guarded, &cookie);
    } catch (...) {
        fz_drop_device(ctx, guarded);
        throw;
    }
    fz_drop_device(ctx, guarded);
}

// The page's limit is worked out before runBounded starts, so a failure there leaves no device
// behind.
void runPageBounded(fz_context* ctx, DocumentBackend& model, uint64_t id, fz_device* dev, fz_matrix ctm, int flags,
                    bool nestingCosts)
{
    runBounded(
        ctx, dev, nestingCosts,
        [&](fz_device* guarded, fz_cookie* cookie) { model.runPage(ctx, id, guarded, ctm, flags, cookie); },
        pageWorkLimit(ctx, model, id));
}

fz_device* newPauseDevice(fz_context* ctx, fz_device* target, nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie)
{
    fz_device* dev = newGuardDevice(ctx, target, nullptr, cookie);
    // Passing no guard made own the state in force, and its default limit is too high to matter.
    // The pause is not referenced here and has to outlive the device.
    guardOf(dev)->own.pause = pause;
    return dev;
}

} // namespace kestrum
