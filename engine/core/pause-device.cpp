#include "pause-device.h"

#include "forward-device.h"

namespace kestrum {

namespace {

struct PauseDevice {
    ForwardDevice base;
    nsKestrum::IPDFRenderPause* pause;
    fz_cookie* cookie;
};

// Polls before each drawing call; the program's pause object never throws into MuPDF.
void poll(fz_device* dev)
{
    PauseDevice* d = reinterpret_cast<PauseDevice*>(dev);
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

void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillPath(ctx, dev, path, evenOdd, ctm, cs, color, alpha, cp);
}

void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::strokePath(ctx, dev, path, stroke, ctm, cs, color, alpha, cp);
}

void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillText(ctx, dev, text, ctm, cs, color, alpha, cp);
}

void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::strokeText(ctx, dev, text, stroke, ctm, cs, color, alpha, cp);
}

void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillShade(ctx, dev, shade, ctm, alpha, cp);
}

void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillImage(ctx, dev, image, ctm, alpha, cp);
}

void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp)
{
    poll(dev);
    forward::fillImageMask(ctx, dev, image, ctm, cs, color, alpha, cp);
}

} // namespace

fz_device* newPauseDevice(fz_context* ctx, fz_device* target, nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie)
{
    PauseDevice* d = newForwardDeviceOf<PauseDevice>(ctx, target);
    d->pause = pause;
    d->cookie = cookie;
    fz_device& s = d->base.super;
    s.fill_path = fillPath;
    s.stroke_path = strokePath;
    s.fill_text = fillText;
    s.stroke_text = strokeText;
    s.fill_shade = fillShade;
    s.fill_image = fillImage;
    s.fill_image_mask = fillImageMask;
    return &s;
}

} // namespace kestrum
