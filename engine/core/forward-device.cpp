/*
 * Passes MuPDF device calls on to a second device with their arguments unchanged. newForwardDevice
 * fills the hook table of a fresh device; MuPDF calls a hook with that device, and the hook finds
 * the target through to() and repeats the call there. The hooks for fills, strokes, shades and
 * images are declared in the header, so a device that replaces one can still pass on altered
 * arguments; the others are reached only through the table. The target is borrowed and has to
 * outlive the calls made on the wrapper.
 */
#include "forward-device.h"

namespace kestrum {

namespace forward {

namespace {

// dev has to come from newForwardDevice: the target is read from behind its fz_device part, which
// a plain device does not have.
fz_device* to(fz_device* dev)
{
    return forwardTarget(dev);
}

// Closing reaches the target, which lets it finish pending output, so the owner of the target need
// not close it again.
void closeDevice(fz_context* ctx, fz_device* dev)
{
    fz_close_device(ctx, to(dev));
}

// The clip goes on the target's stack and nothing is recorded here, so the matching popClip has to
// reach the same target. No transform is added: ctm and scissor mean the same on both devices.
void clipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_path(ctx, to(dev), path, evenOdd, ctm, scissor);
}

void clipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor)
{
    fz_clip_stroke_path(ctx, to(dev), path, stroke, ctm, scissor);
}

void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_text(ctx, to(dev), text, ctm, scissor);
}

void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor)
{
    fz_clip_stroke_text(ctx, to(dev), text, stroke, ctm, scissor);
}

// Invisible text paints nothing but still matters to a target that extracts text, so it is passed
// on like the rest.
void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    fz_ignore_text(ctx, to(dev), text, ctm);
}

void clipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_image_mask(ctx, to(dev), image, ctm, scissor);
}

// Ends the innermost clip, which may also be a mask: after endMask a mask acts as a clip until it
// is popped. A device that holds back a clip call has to hold back its pop too, or the target's
// stack goes out of step.
void popClip(fz_context* ctx, fz_device* dev)
{
    fz_pop_clip(ctx, to(dev));
}

void beginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
               fz_color_params cp)
{
    fz_begin_mask(ctx, to(dev), area, luminosity, cs, bc, cp);
}

void endMask(fz_context* ctx, fz_device* dev)
{
    fz_end_mask(ctx, to(dev));
}

void beginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                int blendmode, float alpha)
{
    fz_begin_group(ctx, to(dev), area, cs, isolated, knockout, blendmode, alpha);
}

void endGroup(fz_context* ctx, fz_device* dev)
{
    fz_end_group(ctx, to(dev));
}

// The result has to travel back to the caller: nonzero means the target already has the tile under
// this id, and the caller may then skip drawing its contents. endTile follows in either case.
int beginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
              int id)
{
    return fz_begin_tile_id(ctx, to(dev), area, view, xstep, ystep, ctm, id);
}

void endTile(fz_context* ctx, fz_device* dev)
{
    fz_end_tile(ctx, to(dev));
}

void renderFlags(fz_context* ctx, fz_device* dev, int set, int clear)
{
    fz_render_flags(ctx, to(dev), set, clear);
}

void setDefaultColorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* spaces)
{
    fz_set_default_colorspaces(ctx, to(dev), spaces);
}

void beginLayer(fz_context* ctx, fz_device* dev, const char* name)
{
    fz_begin_layer(ctx, to(dev), name);
}

void endLayer(fz_context* ctx, fz_device* dev)
{
    fz_end_layer(ctx, to(dev));
}

} // namespace

// Goes straight to the target and not through the hooks of dev, so a replacement for fill_path can
// call this without calling itself. The same holds for the forwarders below.
void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    fz_fill_path(ctx, to(dev), path, evenOdd, ctm, cs, color, alpha, cp);
}

void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    fz_stroke_path(ctx, to(dev), path, stroke, ctm, cs, color, alpha, cp);
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    fz_fill_text(ctx, to(dev), text, ctm, cs, color, alpha, cp);
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    fz_stroke_text(ctx, to(dev), text, stroke, ctm, cs, color, alpha, cp);
}

void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params cp)
{
    fz_fill_shade(ctx, to(dev), shade, ctm, alpha, cp);
}

void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp)
{
    fz_fill_image(ctx, to(dev), image, ctm, alpha, cp);
}

void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp)
{
    fz_fill_image_mask(ctx, to(dev), image, ctm, cs, color, alpha, cp);
}

} // namespace forward

// size must cover at least a ForwardDevice. MuPDF hands out the memory zeroed, so fields a larger
// struct adds start as zero and hooks not set below stay null, which MuPDF treats as nothing to
// do. drop_device is one of those, which is why dropping the wrapper leaves the target alone.
fz_device* newForwardDevice(fz_context* ctx, size_t size, fz_device* target)
{
    auto* d = static_cast<ForwardDevice*>(static_cast<void*>(fz_new_device_of_size(ctx, int(size))));
    d->target = target;
    fz_device& s = d->super;
    s.close_device = forward::closeDevice;
    s.fill_path = forward::fillPath;
    s.stroke_path = forward::strokePath;
    s.clip_path = forward::clipPath;
    s.clip_stroke_path = forward::clipStrokePath;
    s.fill_text = forward::fillText;
    s.stroke_text = forward::strokeText;
    s.clip_text = forward::clipText;
    s.clip_stroke_text = forward::clipStrokeText;
    s.ignore_text = forward::ignoreText;
    s.fill_shade = forward::fillShade;
    s.fill_image = forward::fillImage;
    s.fill_image_mask = forward::fillImageMask;
    s.clip_image_mask = forward::clipImageMask;
    s.pop_clip = forward::popClip;
    s.begin_mask = forward::beginMask;
    s.end_mask = forward::endMask;
    s.begin_group = forward::beginGroup;
    s.end_group = forward::endGroup;
    s.begin_tile = forward::beginTile;
    s.end_tile = forward::endTile;
    s.render_flags = forward::renderFlags;
    s.set_default_colorspaces = forward::setDefaultColorspaces;
    s.begin_layer = forward::beginLayer;
    s.end_layer = forward::endLayer;
    // super is the first member, so this address is also that of the whole struct;
    // newForwardDeviceOf and forwardTarget cast back on that ground.
    return &d->super;
}

} // namespace kestrum
