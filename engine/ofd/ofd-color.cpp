/*
 * Turns OFD colour elements into Paint values and gradient elements into MuPDF shadings.
 * parseColor scales the numbers to 0..1 and only notes a gradient or pattern child; buildShades
 * later takes that gradient node, sends meshes to buildMesh and cuts axial and radial gradients
 * into bands along their axis. Each band gets 256 colours sampled from the segments, and the
 * finished shading is held by a LocalShade. The component count of the first segment or vertex
 * sets the colour space of the whole shading, and colours with another count contribute zeros. The
 * static functions marked "MuPDF calls only" run inside fzCall, so they hold no C++ objects that
 * need destructors.
 */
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

// Segments and vertices beyond these counts are ignored; the gradient is still built from those
// read so far.
constexpr size_t kMaxSegments = 256;
constexpr size_t kMaxMeshVertices = 1u << 16;
// Periods of a repeated or reflected gradient beyond this are drawn wider.
constexpr int kMaxPeriods = 256;

// Numbers of a Value attribute: decimal, or hexadecimal when written "#FF".
std::vector<float> colorNumbers(const char* text)
{
    // Reading stops at the first thing that is not a finite number, keeping what came before: "#FF
    // 128" gives 255 and 128, "12 x 3" gives only 12. At most four numbers are taken, as Paint
    // holds four.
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
        // A lone "#" leaves end just past the sign, so it needs its own test besides end == p.
        if (!end || end == p || (*p == '#' && end == p + 1) || !std::isfinite(v))
            break;
        out.push_back(v);
        p = end;
    }
    return out;
}

struct Stop {
    // Place within one period, 0..1 and not decreasing once readStops has run; colorAt relies on
    // that order.
    float position;
    Paint color;
};

using Samples = float[256][4];

// A new shading of a MuPDF type with the colour space of `components`; MuPDF calls only.
fz_shade* newShade(fz_context* ctx, int type, int components)
{
    fz_shade* shade = fz_malloc_struct(ctx, fz_shade);
    // The shading starts with one reference and fz_drop_shade_imp as its destructor, so
    // fz_drop_shade also frees one that is only partly filled in.
    FZ_INIT_STORABLE(shade, 1, fz_drop_shade_imp);
    shade->type = type;
    shade->bbox = fz_infinite_rect;
    shade->matrix = fz_identity;
    // The device colour spaces come back borrowed, so the shading takes a reference of its own to
    // release later.
    shade->colorspace = fz_keep_colorspace(ctx, components == 1 ? fz_device_gray(ctx)
                                                : components == 4 ? fz_device_cmyk(ctx)
                                                                  : fz_device_rgb(ctx));
    return shade;
}

// Axial or radial shading over the sampled colours; MuPDF calls only.
fz_shade* newGradient(fz_context* ctx, int type, const float coords[2][3], const int extend[2], const Samples& samples,
                      int components)
{
    fz_shade* shade = newShade(ctx, type, components);
    // The colours come from the 256-row table, not from values in the shading data. A row holds
    // the components followed by one more entry, the opacity, set to 1 here because Paint's alpha
    // is not part of the shading.
    shade->use_function = 1;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < components; ++c)
            shade->function[i][c] = samples[i][c];
        shade->function[i][components] = 1;
    }
    shade->u.l_or_r.extend[0] = extend[0];
    shade->u.l_or_r.extend[1] = extend[1];
    for (int i = 0; i < 2; ++i) {
        // Each end is x, y and radius; the radii are 0 for an axial gradient.
        for (int j = 0; j < 3; ++j)
            shade->u.l_or_r.coords[i][j] = coords[i][j];
    }
    return shade;
}

struct MeshVertex {
    float x, y;
    // Edge flag of a type 4 mesh: 0 starts a new triangle, 1 and 2 reuse an edge of the previous
    // one. Lattices do not write it.
    int flag;
    Paint color;
};

// Gouraud triangles (type 4, with edge flags) or a lattice (type 5, vprow vertices a row),
// encoded as MuPDF reads mesh data: an 8-bit flag, 24-bit coordinates over the vertices'
// bounds, 16-bit components. MuPDF calls only.
fz_shade* newMesh(fz_context* ctx, const std::vector<MeshVertex>& vertices, int vprow, int components)
{
    const int bpcoord = 24, bpcomp = 16;
    const double coordMax = double((1 << bpcoord) - 1), compMax = double((1 << bpcomp) - 1);
    // Needs at least one vertex; buildMesh refuses shorter lists before calling.
    fz_rect bounds = fz_make_rect(vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y);
    for (const MeshVertex& v : vertices)
        bounds = fz_make_rect(std::min(bounds.x0, v.x), std::min(bounds.y0, v.y), std::max(bounds.x1, v.x),
                              std::max(bounds.y1, v.y));
    // When all vertices share an x the width is zero, and the coordinates are divided by it below;
    // the same goes for the height.
    if (bounds.x1 <= bounds.x0)
        bounds.x1 = bounds.x0 + 1;
    if (bounds.y1 <= bounds.y0)
        bounds.y1 = bounds.y0 + 1;
    fz_shade* shade = newShade(ctx, vprow > 0 ? FZ_MESH_TYPE5 : FZ_MESH_TYPE4, components);
    fz_try(ctx)
    {
        shade->use_function = 0;
        shade->u.m.vprow = vprow;
        shade->u.m.bpflag = 8;
        shade->u.m.bpcoord = bpcoord;
        shade->u.m.bpcomp = bpcomp;
        shade->u.m.x0 = bounds.x0;
        shade->u.m.x1 = bounds.x1;
        shade->u.m.y0 = bounds.y0;
        shade->u.m.y1 = bounds.y1;
        for (int c = 0; c < components; ++c) {
            // Components are stored as fractions of 65535, and this range of 0 to 1 maps them back
            // unchanged.
            shade->u.m.c0[c] = 0;
            shade->u.m.c1[c] = 1;
        }
        shade->buffer = fz_malloc_struct(ctx, fz_compressed_buffer);
        shade->buffer->params.type = FZ_IMAGE_RAW;
        // Room for one flag byte, two 3-byte coordinates and 2 bytes a component, 13 bytes for an
        // RGB vertex. The buffer is handed to the shading at once, so the drop in fz_catch frees
        // it if an append throws.
        fz_buffer* data = fz_new_buffer(ctx, vertices.size() * size_t(7 + 2 * components));
        shade->buffer->buffer = data;
        for (const MeshVertex& v : vertices) {
            if (vprow == 0)
                fz_append_bits(ctx, data, v.flag, 8);
            // Coordinates become fractions of the bounds: with bounds 10..30, x = 20 gives 0.5 and
            // is stored as 8388608 of 16777215. MuPDF reverses this with x0 and x1 set above.
            const double x = (v.x - bounds.x0) / (bounds.x1 - bounds.x0) * coordMax;
            const double y = (v.y - bounds.y0) / (bounds.y1 - bounds.y0) * coordMax;
            fz_append_bits(ctx, data, int(std::lround(std::clamp(x, 0.0, coordMax))), bpcoord);
            fz_append_bits(ctx, data, int(std::lround(std::clamp(y, 0.0, coordMax))), bpcoord);
            for (int c = 0; c < components; ++c) {
                // A vertex whose colour has another component count than the mesh is written as
                // zeros, since its values belong to a different colour space.
                const double value = v.color.components == components ? v.color.value[c] : 0;
                fz_append_bits(ctx, data, int(std::lround(std::clamp(value, 0.0, 1.0) * compMax)), bpcomp);
            }
        }
        fz_append_bits_pad(ctx, data);
    }
    fz_catch(ctx)
    {
        fz_drop_shade(ctx, shade);
        fz_rethrow(ctx);
    }
    return shade;
}

bool parsePoint(const char* text, float* x, float* y)
{
    // Leaves x and y untouched unless exactly two numbers are read.
    std::vector<float> v;
    parseNumbers(text, &v, 2);
    if (v.size() != 2)
        return false;
    *x = v[0];
    *y = v[1];
    return true;
}

std::vector<Stop> readStops(const ResourceScope& res, const pugi::xml_node& shading)
{
    std::vector<Stop> stops;
    for (pugi::xml_node s = shading.first_child(); s && stops.size() < kMaxSegments; s = s.next_sibling()) {
        if (!isElement(s, "Segment"))
            continue;
        Stop st;
        // A missing Position reads as -1, which the loop below treats like any other value outside
        // 0..1.
        st.position = attrFloat(s, "Position", -1);
        st.color = parseColor(res, child(s, "Color"));
        stops.push_back(st);
    }
    // Missing positions are spread evenly; positions never go backwards.
    for (size_t i = 0; i < stops.size(); ++i) {
        // Three segments without positions get 0, 0.5 and 1; a single one gets 0, which also
        // avoids dividing by zero. The spreading uses the index among all segments, so a later
        // clamp may still raise a position: 0.2 after 0.6 becomes 0.6.
        if (stops[i].position < 0 || stops[i].position > 1)
            stops[i].position = stops.size() == 1 ? 0 : float(i) / float(stops.size() - 1);
        if (i && stops[i].position < stops[i - 1].position)
            stops[i].position = stops[i - 1].position;
    }
    return stops;
}

// Colour of the segments at t (0..1).
void colorAt(const std::vector<Stop>& stops, int components, float t, float* out)
{
    size_t k = 0;
    // Finds the last segment start before t. With stops at 0, 0.5 and 1, t = 0.75 picks the second
    // and third and mixes them half and half. Two stops at one position make a hard edge: t
    // exactly there takes the first colour, anything beyond starts from the second.
    while (k + 1 < stops.size() && stops[k + 1].position < t)
        ++k;
    const Stop& a = stops[k];
    const Stop& b = stops[std::min(k + 1, stops.size() - 1)];
    const float span = b.position - a.position;
    float f = span > 0 ? (t - a.position) / span : 0;
    f = std::clamp(f, 0.0f, 1.0f);
    // Before the first stop its colour holds unchanged; past the last, a and b are the same stop
    // and the span is zero.
    if (t <= stops.front().position)
        f = 0;
    for (int c = 0; c < 4; ++c) {
        const float va = a.color.components == components ? a.color.value[c] : 0;
        const float vb = b.color.components == components ? b.color.value[c] : 0;
        out[c] = va + (vb - va) * f;
    }
}

// Samples of the colours from phase `from` to `to` of one period; reflected periods run back.
void sampleRange(const std::vector<Stop>& stops, int components, float from, float to, bool reflected, Samples& out)
{
    for (int i = 0; i < 256; ++i) {
        // Both ends are included, 0 giving `from` and 255 giving `to`. A reflected band cut off at
        // phase 0.25 therefore runs from 1 down to 0.75.
        float t = from + (to - from) * float(i) / 255.0f;
        if (reflected)
            t = 1 - t;
        colorAt(stops, components, t, out[i]);
    }
}

// Background of a shading (BackColor), applied to the painted area outside the gradient.
void applyBackground(const ResourceScope& res, const pugi::xml_node& shading, int components, fz_shade* shade)
{
    const pugi::xml_node back = child(shading, "BackColor");
    if (!back)
        return;
    const Paint p = parseColor(res, back);
    // The background is stored in the shading's own colour space, so a colour with another
    // component count is dropped, not converted.
    if (p.components != components)
        return;
    shade->use_background = 1;
    for (int c = 0; c < components; ++c)
        shade->background[c] = p.value[c];
}

std::vector<LocalShade> buildMesh(fz_context* ctx, const ResourceScope& res, const pugi::xml_node& shading)
{
    std::vector<LocalShade> out;
    const bool lattice = isElement(shading, "LaGouraudShd");
    std::vector<MeshVertex> vertices;
    for (pugi::xml_node p = shading.first_child(); p && vertices.size() < kMaxMeshVertices; p = p.next_sibling()) {
        if (!isElement(p, "Point"))
            continue;
        MeshVertex v;
        // NAN stands for a missing coordinate, and one such point rejects the whole mesh, because
        // leaving it out would shift the vertices after it to other triangles or rows.
        v.x = attrFloat(p, "x", NAN);
        v.y = attrFloat(p, "y", NAN);
        if (!std::isfinite(v.x) || !std::isfinite(v.y))
            return out;
        v.flag = std::clamp(int(attrFloat(p, "EdgeFlag", 0)), 0, 2);
        v.color = parseColor(res, child(p, "Color"));
        vertices.push_back(v);
    }
    int vprow = 0;
    if (lattice) {
        vprow = int(attrFloat(shading, "VerticesPerRow", 0));
        // A lattice needs at least two full rows of two. A last incomplete row is cut off: 14
        // vertices at 4 a row leave 12.
        if (vprow < 2 || vertices.size() < size_t(vprow) * 2)
            return out;
        vertices.resize(vertices.size() / size_t(vprow) * size_t(vprow));
    } else {
        if (vertices.size() < 3)
            return out;
        // The first vertex has no earlier triangle to share an edge with, so its flag must be 0.
        vertices[0].flag = 0;
    }
    const int components = vertices[0].color.components;
    out.emplace_back(ctx, fzCall(ctx, [&] { return newMesh(ctx, vertices, vprow, components); }));
    applyBackground(res, shading, components, out.back().get());
    return out;
}

} // namespace

fz_colorspace* Paint::colorspace(fz_context* ctx) const
{
    // The result is borrowed from the context; a caller that stores it must keep a reference.
    return components == 1 ? fz_device_gray(ctx) : components == 4 ? fz_device_cmyk(ctx) : fz_device_rgb(ctx);
}

Paint parseColor(const ResourceScope& res, const pugi::xml_node& color)
{
    Paint p;
    p.set = true;
    int bits = 8;
    // Without a declared colour space the numbers are read as 8-bit RGB, so "255 128 0" gives 1,
    // 0.502 and 0.
    const ColorSpaceDecl* cs = res.colorSpace(attrId(color, "ColorSpace"));
    if (cs) {
        p.components = cs->components;
        bits = cs->bitsPerComponent;
    }
    std::vector<float> v;
    const pugi::xml_attribute index = color.attribute("Index");
    // Index counts only with a declared colour space, otherwise Value is read. An index outside
    // the palette leaves v empty and the components at zero. Palette entries are scaled by the
    // same bit depth as direct values.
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
    // The first gradient or pattern child wins, so shading and pattern are never both set here.
    // The plain value read above stays in the Paint as well.
    for (pugi::xml_node c = color.first_child(); c; c = c.next_sibling()) {
        if (isElement(c, "AxialShd") || isElement(c, "RadialShd") || isElement(c, "GouraudShd") ||
            isElement(c, "LaGouraudShd")) {
            p.shading = c;
            break;
        }
        if (isElement(c, "Pattern")) {
            p.pattern = c;
            break;
        }
    }
    return p;
}

std::vector<LocalShade> buildShades(fz_context* ctx, const ResourceScope& res, const pugi::xml_node& shading)
{
    std::vector<LocalShade> out;
    if (isElement(shading, "GouraudShd") || isElement(shading, "LaGouraudShd"))
        return buildMesh(ctx, res, shading);
    const bool radial = isElement(shading, "RadialShd");
    float start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
    // Both points are required; without them the answer is empty and nothing is drawn for the
    // gradient.
    if (!parsePoint(shading.attribute("StartPoint").value(), &start[0], &start[1]) ||
        !parsePoint(shading.attribute("EndPoint").value(), &end[0], &end[1]))
        return out;
    if (radial) {
        start[2] = std::fabs(attrFloat(shading, "StartRadius", 0));
        end[2] = std::fabs(attrFloat(shading, "EndRadius", 0));
    }
    const int ext = int(attrFloat(shading, "Extend", 0));
    const std::vector<Stop> stops = readStops(res, shading);
    if (stops.empty())
        return out;
    const int components = stops[0].color.components;

    // Repeated and reflected gradients: one shading per period along the axis.
    const std::string mapType = trimmed(shading.attribute("MapType").value());
    const bool reflect = mapType == "Reflect";
    // MapUnit is measured against this length: the difference of the radii for a radial gradient,
    // or the distance between the points when the radii are equal or the gradient is axial.
    const float length = radial && std::fabs(end[2] - start[2]) > 0
                             ? std::fabs(end[2] - start[2])
                             : std::hypot(end[0] - start[0], end[1] - start[1]);
    float unit = attrFloat(shading, "MapUnit", 0);
    // Any other MapType, a missing unit or one at least as long as the axis means a single period
    // over the whole length.
    if ((mapType != "Repeat" && !reflect) || !(unit > 0) || !(length > 0) || unit >= length)
        unit = length > 0 ? length : 1;
    unit = std::max(unit, length / float(kMaxPeriods));
    // Length 100 with unit 30 gives 4 bands, the last one cut short. The small subtraction keeps a
    // ratio such as 3.00001, off by rounding, from adding a sliver of a fourth band.
    const int periods = int(std::ceil(double(length) / unit - 1e-4));

    // Elliptic radial gradients: circles squeezed by the eccentricity along the angle, about
    // the start point (the end circle is placed so that it lands on the end point).
    fz_matrix ellipse = fz_identity;
    if (radial) {
        // The cap below 1 keeps the squeeze invertible, which the mapping of the end point needs.
        // Eccentricity 0.6 scales the axis across the angle by 0.8.
        const float e = std::clamp(attrFloat(shading, "Eccentricity", 0), 0.0f, 0.999f);
        if (e > 0) {
            const float angle = attrFloat(shading, "Angle", 0);
            const fz_matrix squeeze = fz_concat(fz_concat(fz_rotate(-angle), fz_scale(1, std::sqrt(1 - e * e))),
                                                fz_rotate(angle));
            ellipse = fz_concat(fz_concat(fz_translate(-start[0], -start[1]), squeeze),
                                fz_translate(start[0], start[1]));
            const fz_point mapped = fz_transform_point_xy(end[0], end[1], fz_invert_matrix(ellipse));
            end[0] = mapped.x;
            end[1] = mapped.y;
        }
    }

    const int count = std::max(periods, 1);
    for (int k = 0; k < count; ++k) {
        // Band k covers the part [t0, t1] of the axis; its colours the phases [0, p] of a period.
        const float t0 = std::min(1.0f, float(k) * unit / length);
        const float t1 = k + 1 == count ? 1.0f : std::min(1.0f, float(k + 1) * unit / length);
        if (count > 1 && t1 <= t0)
            break;
        // The last band of that example covers 10 of 30 units, so it shows only the first third of
        // the colours.
        const float phase = count > 1 ? (t1 - t0) * length / unit : 1.0f;
        Samples samples;
        sampleRange(stops, components, 0, std::min(phase, 1.0f), reflect && (k % 2) == 1, samples);
        float coords[2][3];
        for (int j = 0; j < 3; ++j) {
            coords[0][j] = start[j] + (end[j] - start[j]) * t0;
            coords[1][j] = start[j] + (end[j] - start[j]) * t1;
        }
        // Bit 1 of Extend continues the gradient before the start and bit 2 after the end. Only
        // the outermost bands may extend, since an inner one would paint over its neighbours.
        const int extend[2] = {k == 0 && (ext & 1) ? 1 : 0, k + 1 == count && (ext & 2) ? 1 : 0};
        const int type = radial ? FZ_RADIAL : FZ_LINEAR;
        out.emplace_back(ctx, fzCall(ctx, [&] { return newGradient(ctx, type, coords, extend, samples, components); }));
        out.back().get()->matrix = ellipse;
        // Bands are painted in order, so a background on a later one would cover those already
        // drawn.
        if (k == 0)
            applyBackground(res, shading, components, out.back().get());
    }
    return out;
}

} // namespace kestrum::ofd
