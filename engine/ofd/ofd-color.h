// Colours of OFD (Color elements with Value, Index, ColorSpace, Alpha) and their shadings.
#pragma once

#include "core/fz-holders.h"

#include <mupdf/fitz.h>
#include <pugixml.hpp>

#include <vector>

namespace kestrum::ofd {

class ResourceScope;

struct Paint {
    bool set = false;
    int components = 3; // 1 gray, 3 RGB, 4 CMYK
    float value[4] = {0, 0, 0, 0};
    float alpha = 1;
    pugi::xml_node shading; // AxialShd, RadialShd, GouraudShd or LaGouraudShd when the colour is a gradient
    pugi::xml_node pattern; // Pattern when the colour is a tiling

    fz_colorspace* colorspace(fz_context* ctx) const;
};

// Reads a Color element (FillColor, StrokeColor, Segment's Color). Unreadable parts keep the
// defaults: black, opaque, RGB.
Paint parseColor(const ResourceScope& res, const pugi::xml_node& color);

// The shadings that paint a shading element in object space, in drawing order (several for a
// gradient repeated or reflected along its axis); empty when it is malformed. Throws FzError.
std::vector<LocalShade> buildShades(fz_context* ctx, const ResourceScope& res, const pugi::xml_node& shading);

} // namespace kestrum::ofd
