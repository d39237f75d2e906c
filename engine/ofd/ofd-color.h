// Colours of OFD (Color elements with Value, Index, ColorSpace, Alpha) and their shadings.
#pragma once

#include <mupdf/fitz.h>
#include <pugixml.hpp>

namespace kestrum::ofd {

class ResourceScope;

struct Paint {
    bool set = false;
    int components = 3; // 1 gray, 3 RGB, 4 CMYK
    float value[4] = {0, 0, 0, 0};
    float alpha = 1;
    pugi::xml_node shading; // AxialShd or RadialShd when the colour is a gradient

    fz_colorspace* colorspace(fz_context* ctx) const;
};

// Reads a Color element (FillColor, StrokeColor, Segment's Color). Unreadable parts keep the
// defaults: black, opaque, RGB.
Paint parseColor(const ResourceScope& res, const pugi::xml_node& color);

// New shading for an AxialShd or RadialShd element in object space; null when it is malformed.
// Throws FzError.
fz_shade* buildShade(fz_context* ctx, const ResourceScope& res, const pugi::xml_node& shading);

} // namespace kestrum::ofd
