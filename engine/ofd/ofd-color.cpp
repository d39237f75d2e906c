#include "ofd/ofd-color.h"

#include "core/fz-holders.h"
#include "ofd/ofd-resources.h"
#include "ofd/ofd-xml.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kestrum::ofd {

namespace {

constexpr size_t kMaxSegments = 256;

// Numbers of a Value attribute: decimal, or hexadecimal when written "#FF".
std::vector<float> colorNumbers(const char* text)
{
    std::vector<float> out;
    const char* p = text;
    while (p && *p && out.size() < 4) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',')
            ++p;
        if (!*p)
            break;
        char* end = nullptr;
        float v;
        if (*p == '#') {
            v = float(std::strtol(p + 1, &end, 16));
        } else {
            v = fz_strtof(p, &end);
        }
        if (!end || end == p || (*p == '#' && end == p + 1) || !std::isfinite(v))
            break;
        out.push_back(v);
        p = end;
    }
    return out;
}

struct Stop {
    float position;
    Paint color;
};

fz_shade* newShade(fz_context* ctx, int type, const float coords[2][3], const int extend[2], const float (*samples)[4],
                   int components)
{
    fz_shade* shade = fz_malloc_struct(ctx, fz_shade);
    FZ_INIT_STORABLE(shade, 1, fz_drop_shade_imp);
    shade->type = type;
    shade->bbox = fz_infinite_rect;
    shade->matrix = fz_identity;
    shade->colorspace = fz_keep_colorspace(ctx, components == 1 ? fz_device_gray(ctx)
                                                : components == 4 ? fz_device_cmyk(ctx)
                                                                  : fz_device_rgb(ctx));
    shade->use_function = 1;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < components; ++c)
            shade->function[i][c] = samples[i][c];
        shade->function[i][components] = 1;
    }
    shade->u.l_or_r.extend[0] = extend[0];
    shade->u.l_or_r.extend[1] = extend[1];
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j)
            shade->u.l_or_r.coords[i][j] = coords[i][j];
    }
    return shade;
}

bool parsePoint(const char* text, float* x, float* y)
{
    std::vector<float> v;
    parseNumbers(text, &v, 2);
    if (v.size() != 2)
        return false;
    *x = v[0];
    *y = v[1];
    return true;
}

} // namespace

fz_colorspace* Paint::colorspace(fz_context* ctx) const
{
    return components == 1 ? fz_device_gray(ctx) : components == 4 ? fz_device_cmyk(ctx) : fz_device_rgb(ctx);
}

Paint parseColor(const ResourceScope& res, const pugi::xml_node& color)
{
    Paint p;
    p.set = true;
    int bits = 8;
    const ColorSpaceDecl* cs = res.colorSpace(attrId(color, "ColorSpace"));
    if (cs) {
        p.components = cs->components;
        bits = cs->bitsPerComponent;
    }
    std::vector<float> v;
    const pugi::xml_attribute index = color.attribute("Index");
    if (index && cs) {
        const float i = attrFloat(color, "Index", -1);
        if (i >= 0 && i < float(cs->palette.size()))
            v = cs->palette[size_t(i)];
    } else {
        v = colorNumbers(color.attribute("Value").value());
    }
    const float maxValue = float((1 << bits) - 1);
    if (int(v.size()) >= p.components) {
        for (int i = 0; i < p.components; ++i)
            p.value[i] = std::clamp(v[size_t(i)] / maxValue, 0.0f, 1.0f);
    } else if (!cs && v.size() == 1) {
        p.components = 1; // a single value with no colour space: gray
        p.value[0] = std::clamp(v[0] / maxValue, 0.0f, 1.0f);
    }
    p.alpha = std::clamp(attrFloat(color, "Alpha", 255) / 255.0f, 0.0f, 1.0f);
    for (pugi::xml_node c = color.first_child(); c; c = c.next_sibling()) {
        if (isElement(c, "AxialShd") || isElement(c, "RadialShd")) {
            p.shading = c;
            break;
        }
    }
    return p;
}

fz_shade* buildShade(fz_context* ctx, const ResourceScope& res, const pugi::xml_node& shading)
{
    const bool radial = isElement(shading, "RadialShd");
    float coords[2][3] = {{0, 0, 0}, {0, 0, 0}};
    if (!parsePoint(shading.attribute("StartPoint").value(), &coords[0][0], &coords[0][1]) ||
        !parsePoint(shading.attribute("EndPoint").value(), &coords[1][0], &coords[1][1]))
        return nullptr;
    if (radial) {
        coords[0][2] = std::fabs(attrFloat(shading, "StartRadius", 0));
        coords[1][2] = std::fabs(attrFloat(shading, "EndRadius", 0));
    }
    const int ext = int(attrFloat(shading, "Extend", 0));
    const int extend[2] = {(ext & 1) ? 1 : 0, (ext & 2) ? 1 : 0};

    std::vector<Stop> stops;
    for (pugi::xml_node s = shading.first_child(); s && stops.size() < kMaxSegments; s = s.next_sibling()) {
        if (!isElement(s, "Segment"))
            continue;
        Stop st;
        st.position = attrFloat(s, "Position", -1);
        st.color = parseColor(res, child(s, "Color"));
        stops.push_back(st);
    }
    if (stops.empty())
        return nullptr;
    // Missing positions are spread evenly; positions never go backwards.
    for (size_t i = 0; i < stops.size(); ++i) {
        if (stops[i].position < 0 || stops[i].position > 1)
            stops[i].position = stops.size() == 1 ? 0 : float(i) / float(stops.size() - 1);
        if (i && stops[i].position < stops[i - 1].position)
            stops[i].position = stops[i - 1].position;
    }
    const int components = stops[0].color.components;
    float samples[256][4];
    for (int i = 0; i < 256; ++i) {
        const float t = float(i) / 255.0f;
        size_t k = 0;
        while (k + 1 < stops.size() && stops[k + 1].position < t)
            ++k;
        const Stop& a = stops[k];
        const Stop& b = stops[std::min(k + 1, stops.size() - 1)];
        const float span = b.position - a.position;
        float f = span > 0 ? (t - a.position) / span : 0;
        f = std::clamp(f, 0.0f, 1.0f);
        if (t <= stops.front().position)
            f = 0;
        for (int c = 0; c < 4; ++c) {
            const float va = a.color.components == components ? a.color.value[c] : 0;
            const float vb = b.color.components == components ? b.color.value[c] : 0;
            samples[i][c] = va + (vb - va) * f;
        }
    }
    const int type = radial ? FZ_RADIAL : FZ_LINEAR;
    return fzCall(ctx, [&] { return newShade(ctx, type, coords, extend, samples, components); });
}

} // namespace kestrum::ofd
