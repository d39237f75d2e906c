#include "pause-device.h"

namespace kestrum {

namespace {

struct PauseDevice {
    fz_device super;
    fz_device* target;
    nsKestrum::IPDFRenderPause* pause;
    fz_cookie* cookie;
};

PauseDevice* self(fz_device* dev)
{
    return reinterpret_cast<PauseDevice*>(dev);
}

// Polls before each drawing call; the program's pause object never throws into MuPDF.
void poll(fz_device* dev)
{
    PauseDevice* d = self(dev);
    if (d->cookie->abort)
        return;
    bool stop = false;
    try {
        stop = d->pause->NeedToPauseNow();
    } catch (...) {
        stop = false;
    }
    if (stop)
        d->cookie->abort = 1;
}

void closeDevice(fz_context* ctx, fz_device* dev)
{
    fz_close_device(ctx, self(dev)->target);
}

void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    fz_fill_path(ctx, self(dev)->target, path, evenOdd, ctm, cs, color, alpha, cp);
}

void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    fz_stroke_path(ctx, self(dev)->target, path, stroke, ctm, cs, color, alpha, cp);
}

void clipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_path(ctx, self(dev)->target, path, evenOdd, ctm, scissor);
}

void clipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor)
{
    fz_clip_stroke_path(ctx, self(dev)->target, path, stroke, ctm, scissor);
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    fz_fill_text(ctx, self(dev)->target, text, ctm, cs, color, alpha, cp);
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    fz_stroke_text(ctx, self(dev)->target, text, stroke, ctm, cs, color, alpha, cp);
}

void clipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_text(ctx, self(dev)->target, text, ctm, scissor);
}

void clipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_rect scissor)
{
    fz_clip_stroke_text(ctx, self(dev)->target, text, stroke, ctm, scissor);
}

void ignoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    fz_ignore_text(ctx, self(dev)->target, text, ctm);
}

void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params cp)
{
    poll(dev);
    fz_fill_shade(ctx, self(dev)->target, shade, ctm, alpha, cp);
}

void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp)
{
    poll(dev);
    fz_fill_image(ctx, self(dev)->target, image, ctm, alpha, cp);
}

void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    fz_fill_image_mask(ctx, self(dev)->target, image, ctm, cs, color, alpha, cp);
}

void clipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    fz_clip_image_mask(ctx, self(dev)->target, image, ctm, scissor);
}

void popClip(fz_context* ctx, fz_device* dev)
{
    fz_pop_clip(ctx, self(dev)->target);
}

void beginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
               fz_color_params cp)
{
    fz_begin_mask(ctx, self(dev)->target, area, luminosity, cs, bc, cp);
}

void endMask(fz_context* ctx, fz_device* dev)
{
    fz_end_mask(ctx, self(dev)->target);
}

void beginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                int blendmode, float alpha)
{
    fz_begin_group(ctx, self(dev)->target, area, cs, isolated, knockout, blendmode, alpha);
}

void endGroup(fz_context* ctx, fz_device* dev)
{
    fz_end_group(ctx, self(dev)->target);
}

int beginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
              int id)
{
    return fz_begin_tile_id(ctx, self(dev)->target, area, view, xstep, ystep, ctm, id);
}

void endTile(fz_context* ctx, fz_device* dev)
{
    fz_end_tile(ctx, self(dev)->target);
}

void renderFlags(fz_context* ctx, fz_device* dev, int set, int clear)
{
    fz_render_flags(ctx, self(dev)->target, set, clear);
}

void setDefaultColorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* spaces)
{
    fz_set_default_colorspaces(ctx, self(dev)->target, spaces);
}

void beginLayer(fz_context* ctx, fz_device* dev, const char* name)
{
    fz_begin_layer(ctx, self(dev)->target, name);
}

void endLayer(fz_context* ctx, fz_device* dev)
{
    fz_end_layer(ctx, self(dev)->target);
}

} // namespace

fz_device* newPauseDevice(fz_context* ctx, fz_device* target, nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie)
{
    PauseDevice* d = fz_new_derived_device(ctx, PauseDevice);
    d->target = target;
    d->pause = pause;
    d->cookie = cookie;
    d->super.close_device = closeDevice;
    d->super.fill_path = fillPath;
    d->super.stroke_path = strokePath;
    d->super.clip_path = clipPath;
    d->super.clip_stroke_path = clipStrokePath;
    d->super.fill_text = fillText;
    d->super.stroke_text = strokeText;
    d->super.clip_text = clipText;
    d->super.clip_stroke_text = clipStrokeText;
    d->super.ignore_text = ignoreText;
    d->super.fill_shade = fillShade;
    d->super.fill_image = fillImage;
    d->super.fill_image_mask = fillImageMask;
    d->super.clip_image_mask = clipImageMask;
    d->super.pop_clip = popClip;
    d->super.begin_mask = beginMask;
    d->super.end_mask = endMask;
    d->super.begin_group = beginGroup;
    d->super.end_group = endGroup;
    d->super.begin_tile = beginTile;
    d->super.end_tile = endTile;
    d->super.render_flags = renderFlags;
    d->super.set_default_colorspaces = setDefaultColorspaces;
    d->super.begin_layer = beginLayer;
    d->super.end_layer = endLayer;
    return &d->super;
}

} // namespace kestrum
