// A device that passes every call on to a target device. Devices that change a few calls are
// made from it and replace those, calling the forwarders below for the rest of their work.
#pragma once

#include <mupdf/fitz.h>

namespace kestrum {

struct ForwardDevice {
    fz_device super;
    fz_device* target;
};

// A device of `size` bytes (a struct that begins with ForwardDevice) whose every call goes to
// target; closing it closes the target, dropping it does not drop the target. Throws fz errors.
fz_device* newForwardDevice(fz_context* ctx, size_t size, fz_device* target);

template <class T>
T* newForwardDeviceOf(fz_context* ctx, fz_device* target)
{
    return reinterpret_cast<T*>(newForwardDevice(ctx, sizeof(T), target));
}

inline fz_device* forwardTarget(fz_device* dev)
{
    return reinterpret_cast<ForwardDevice*>(dev)->target;
}

namespace forward {

void fillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp);
void strokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp);
void fillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
              const float* color, float alpha, fz_color_params cp);
void strokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                fz_colorspace* cs, const float* color, float alpha, fz_color_params cp);
void fillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params cp);
void fillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params cp);
void fillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha, fz_color_params cp);

} // namespace forward

} // namespace kestrum
