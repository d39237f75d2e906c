#include "ofd/ofd-writer-device.h"

#include "core/fz-call.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace kestrum::ofd {

namespace {

// Largest side of a picture made from a shading or a mask, in pixels.
constexpr int kMaxRasterSide = 4096;
// Pixels per millimetre of pictures made from shadings.
constexpr float kShadeResolution = 150.0f / 25.4f;
// Images decoded for re-encoding are asked for at most this many pixels.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

// Runs f, turning C++ exceptions into an fz error (for callbacks called from MuPDF).
template <class F>
void guarded(fz_context* ctx, F&& f)
{
    int code = 0;
    char message[256] = "";
    {
        try {
            f();
        } catch (const FzError& e) {
            code = e.code();
            std::snprintf(message, sizeof message, "%s", e.what());
        } catch (const std::bad_alloc&) {
            code = FZ_ERROR_MEMORY;
        } catch (const std::exception& e) {
            code = FZ_ERROR_GENERIC;
            std::snprintf(message, sizeof message, "%s", e.what());
        } catch (...) {
            code = FZ_ERROR_GENERIC;
        }
    }
    if (code)
        fz_throw(ctx, code, "%s", message[0] ? message : "OFD writing failed");
}

bool nearIdentity(const fz_matrix& m)
{
    return std::fabs(m.a - 1) < 1e-4f && std::fabs(m.d - 1) < 1e-4f && std::fabs(m.b) < 1e-4f && std::fabs(m.c) < 1e-4f;
}

std::string matrixText(const fz_matrix& m)
{
    return number(m.a) + " " + number(m.b) + " " + number(m.c) + " " + number(m.d) + " " + number(m.e) + " " + number(m.f);
}

std::string boxText(const fz_rect& r)
{
    return number(r.x0) + " " + number(r.y0) + " " + number(r.x1 - r.x0) + " " + number(r.y1 - r.y0);
}

// Path walker writing AbbreviatedData, each point through m.
struct PathText {
    std::string text;
    fz_matrix m;
    bool failed = false;
    void point(float x, float y)
    {
        const fz_point p = fz_transform_point_xy(x, y, m);
        text += number(p.x);
        text += ' ';
        text += number(p.y);
        text += ' ';
    }
};

template <class F>
void walkStep(void* arg, F&& f)
{
    auto* t = static_cast<PathText*>(arg);
    if (t->failed)
        return;
    try {
        f(t);
    } catch (...) {
        t->failed = true;
    }
}

void pathMove(fz_context*, void* arg, float x, float y)
{
    walkStep(arg, [&](PathText* t) {
        t->text += "M ";
        t->point(x, y);
    });
}

void pathLine(fz_context*, void* arg, float x, float y)
{
    walkStep(arg, [&](PathText* t) {
        t->text += "L ";
        t->point(x, y);
    });
}

void pathCurve(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    walkStep(arg, [&](PathText* t) {
        t->text += "B ";
        t->point(x1, y1);
        t->point(x2, y2);
        t->point(x3, y3);
    });
}

void pathClose(fz_context*, void* arg)
{
    walkStep(arg, [&](PathText* t) { t->text += "C "; });
}

std::string abbreviated(fz_context* ctx, const fz_path* path, const fz_matrix& m)
{
    fz_path_walker walker;
    std::memset(&walker, 0, sizeof walker);
    walker.moveto = pathMove;
    walker.lineto = pathLine;
    walker.curveto = pathCurve;
    walker.closepath = pathClose;
    PathText t;
    t.m = m;
    fzCall(ctx, [&] { fz_walk_path(ctx, path, &walker, &t); });
    if (t.failed)
        throw std::bad_alloc();
    if (!t.text.empty())
        t.text.pop_back();
    return t.text;
}

struct Clip {
    fz_path* path = nullptr; // null: a rectangle clip (rect), or none at all
    fz_matrix ctm = fz_identity;
    bool evenOdd = false;
    bool none = false;
    fz_rect rect = fz_infinite_rect;
};

// The text of the last fill and the objects written for it, in the clips and groups it was drawn in.
struct FilledText {
    fz_text* text = nullptr; // kept
    fz_matrix ctm = fz_identity;
    pugi::xml_node first, last;
    size_t clips = 0, groups = 0;
};

struct State {
    ResourceWriter* res;
    pugi::xml_node layer;
    std::vector<Clip> clips;
    int hidden = 0; // inside a soft mask's definition: nothing is written
    std::vector<float> groupAlpha; // opacity of the transparency groups drawn into
    FilledText filled;
};

struct Writer {
    fz_device super;
    State* st;
};

State& stateOf(fz_device* dev)
{
    return *reinterpret_cast<Writer*>(dev)->st;
}

fz_rect clipBounds(fz_context* ctx, const State& st)
{
    fz_rect r = fz_infinite_rect;
    for (const Clip& c : st.clips) {
        if (c.none)
            continue;
        const fz_rect b = c.path ? fzCall(ctx, [&] { return fz_bound_path(ctx, c.path, nullptr, c.ctm); }) : c.rect;
        r = fz_intersect_rect(r, b);
    }
    return r;
}

// Path walker collecting the corners of a path that is one axis-aligned rectangle.
struct Corners {
    fz_matrix m;
    fz_point p[5];
    int count = 0;
    bool other = false; // curves, more subpaths or points
    void add(float x, float y)
    {
        if (count == 5) {
            other = true;
            return;
        }
        p[count++] = fz_transform_point_xy(x, y, m);
    }
};

void cornerMove(fz_context*, void* arg, float x, float y)
{
    auto* c = static_cast<Corners*>(arg);
    if (c->count > 0)
        c->other = true;
    c->add(x, y);
}

void cornerLine(fz_context*, void* arg, float x, float y)
{
    static_cast<Corners*>(arg)->add(x, y);
}

void cornerCurve(fz_context*, void* arg, float, float, float, float, float, float)
{
    static_cast<Corners*>(arg)->other = true;
}

void cornerRect(fz_context*, void* arg, float x0, float y0, float x1, float y1)
{
    auto* c = static_cast<Corners*>(arg);
    if (c->count > 0)
        c->other = true;
    c->add(x0, y0);
    c->add(x1, y0);
    c->add(x1, y1);
    c->add(x0, y1);
}

// The area of a clip when it is an axis-aligned rectangle on the device; false otherwise.
bool clipRectangle(fz_context* ctx, const Clip& clip, fz_rect* area)
{
    if (!clip.path) {
        *area = clip.rect;
        return true;
    }
    fz_path_walker walker;
    std::memset(&walker, 0, sizeof walker);
    walker.moveto = cornerMove;
    walker.lineto = cornerLine;
    walker.curveto = cornerCurve;
    walker.rectto = cornerRect;
    Corners c;
    c.m = clip.ctm;
    fzCall(ctx, [&] { fz_walk_path(ctx, clip.path, &walker, &c); });
    constexpr float eps = 1e-3f;
    auto same = [](const fz_point& a, const fz_point& b) {
        return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps;
    };
    if (c.count == 5 && same(c.p[4], c.p[0]))
        c.count = 4;
    if (c.other || c.count != 4)
        return false;
    // Each side runs along an axis.
    for (int i = 0; i < 4; ++i) {
        const fz_point& a = c.p[i];
        const fz_point& b = c.p[(i + 1) % 4];
        if (!(std::fabs(a.x - b.x) < eps) && !(std::fabs(a.y - b.y) < eps))
            return false;
    }
    fz_rect r = fz_make_rect(c.p[0].x, c.p[0].y, c.p[0].x, c.p[0].y);
    for (int i = 1; i < 4; ++i)
        r = fz_include_point_in_rect(r, c.p[i]);
    if (!(r.x1 - r.x0 > eps && r.y1 - r.y0 > eps))
        return false;
    *area = r;
    return true;
}

// Whether the clip can change nothing of what lies within box.
bool clipContains(fz_context* ctx, const Clip& clip, const fz_rect& box)
{
    fz_rect area;
    if (clip.none || !clipRectangle(ctx, clip, &area))
        return false;
    constexpr float eps = 1e-3f;
    return box.x0 >= area.x0 - eps && box.y0 >= area.y0 - eps && box.x1 <= area.x1 + eps && box.y1 <= area.y1 + eps;
}

// A new graphic unit at the end of the layer with its ID, Boundary and the clips in force
// (leaving out rectangles that hold all of the unit's box).
pugi::xml_node beginObject(fz_context* ctx, State& st, const char* name, fz_rect boundary)
{
    const fz_rect ink = boundary;
    if (fz_is_infinite_rect(boundary) || fz_is_empty_rect(boundary))
        boundary = fz_make_rect(0, 0, 1, 1);
    pugi::xml_node object = st.layer.append_child(name);
    object.append_attribute("ID") = st.res->newId();
    object.append_attribute("Boundary") = boxText(boundary).c_str();
    std::vector<const Clip*> kept;
    for (const Clip& c : st.clips) {
        if (!c.none && (fz_is_infinite_rect(ink) || !clipContains(ctx, c, ink)))
            kept.push_back(&c);
    }
    if (kept.empty())
        return object;
    pugi::xml_node clips = object.append_child("ofd:Clips");
    const fz_matrix toObject = fz_translate(-boundary.x0, -boundary.y0);
    for (const Clip* clip : kept) {
        const Clip& c = *clip;
        pugi::xml_node area = clips.append_child("ofd:Clip").append_child("ofd:Area");
        pugi::xml_node shape = area.append_child("ofd:Path");
        std::string data;
        fz_rect pathBox;
        if (c.path) {
            pathBox = fzCall(ctx, [&] { return fz_bound_path(ctx, c.path, nullptr, fz_identity); });
            data = abbreviated(ctx, c.path, fz_translate(-pathBox.x0, -pathBox.y0));
            area.append_attribute("CTM") = matrixText(fz_concat(c.ctm, toObject)).c_str();
        } else {
            pathBox = fz_intersect_rect(c.rect, fz_make_rect(-1e5f, -1e5f, 1e5f, 1e5f));
            const float w = pathBox.x1 - pathBox.x0, h = pathBox.y1 - pathBox.y0;
            data = "M 0 0 L " + number(w) + " 0 L " + number(w) + " " + number(h) + " L 0 " + number(h) + " C";
            area.append_attribute("CTM") = matrixText(toObject).c_str();
        }
        shape.append_attribute("Boundary") = boxText(pathBox).c_str();
        if (c.evenOdd)
            shape.append_attribute("Rule") = "Even-Odd";
        shape.append_child("ofd:AbbreviatedData").text().set(data.c_str());
    }
    return object;
}

std::string colorValue(fz_context* ctx, fz_colorspace* cs, const float* color)
{
    float rgb[3] = {0, 0, 0};
    if (cs && color)
        fzCall(ctx, [&] { fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params); });
    char value[64];
    std::snprintf(value, sizeof value, "%d %d %d", int(std::lround(std::clamp(rgb[0], 0.0f, 1.0f) * 255)),
                  int(std::lround(std::clamp(rgb[1], 0.0f, 1.0f) * 255)), int(std::lround(std::clamp(rgb[2], 0.0f, 1.0f) * 255)));
    return value;
}

void putColor(fz_context* ctx, pugi::xml_node object, const char* name, fz_colorspace* cs, const float* color)
{
    object.append_child(name).append_attribute("Value") = colorValue(ctx, cs, color).c_str();
}

// Opacity of the groups an object is drawn into, times its own.
float groupAlpha(const State& st, float alpha)
{
    for (float a : st.groupAlpha)
        alpha *= a;
    return alpha;
}

void putAlpha(pugi::xml_node object, float alpha)
{
    if (alpha < 1)
        object.append_attribute("Alpha") = int(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255));
}

void putStroke(pugi::xml_node object, const fz_stroke_state* stroke)
{
    object.append_attribute("LineWidth") = number(stroke->linewidth).c_str();
    if (stroke->linejoin == FZ_LINEJOIN_ROUND)
        object.append_attribute("Join") = "Round";
    else if (stroke->linejoin == FZ_LINEJOIN_BEVEL)
        object.append_attribute("Join") = "Bevel";
    if (stroke->start_cap == FZ_LINECAP_ROUND)
        object.append_attribute("Cap") = "Round";
    else if (stroke->start_cap == FZ_LINECAP_SQUARE)
        object.append_attribute("Cap") = "Square";
    if (stroke->miterlimit > 0)
        object.append_attribute("MiterLimit") = number(stroke->miterlimit).c_str();
    if (stroke->dash_len > 0) {
        std::string dash;
        for (int i = 0; i < stroke->dash_len && i < 32; ++i)
            dash += (i ? " " : "") + number(stroke->dash_list[i]);
        object.append_attribute("DashPattern") = dash.c_str();
        if (stroke->dash_phase != 0)
            object.append_attribute("DashOffset") = number(stroke->dash_phase).c_str();
    }
}

void writePath(fz_context* ctx, State& st, const fz_path* path, const fz_stroke_state* stroke, int evenOdd,
               fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha)
{
    if (st.hidden)
        return;
    const fz_rect bounds = fzCall(ctx, [&] { return fz_bound_path(ctx, path, stroke, ctm); });
    if (fz_is_empty_rect(bounds) && !stroke)
        return;
    const std::string data = abbreviated(ctx, path, fz_identity);
    if (data.empty())
        return;
    pugi::xml_node object = beginObject(ctx, st, "ofd:PathObject", bounds);
    const fz_rect boundary = fz_is_empty_rect(bounds) ? fz_make_rect(0, 0, 1, 1) : bounds;
    object.append_attribute("CTM") = matrixText(fz_concat(ctm, fz_translate(-boundary.x0, -boundary.y0))).c_str();
    if (stroke) {
        putStroke(object, stroke);
    } else {
        object.append_attribute("Fill") = "true";
        object.append_attribute("Stroke") = "false";
        if (evenOdd)
            object.append_attribute("Rule") = "Even-Odd";
    }
    putAlpha(object, groupAlpha(st, alpha));
    putColor(ctx, object, stroke ? "ofd:StrokeColor" : "ofd:FillColor", cs, color);
    object.append_child("ofd:AbbreviatedData").text().set(data.c_str());
}

struct Char {
    int unicode;
    fz_point at;
    std::vector<int> glyphs;
    float advance; // of the first glyph, in text space
};

// Gaps wider than this share of the size (and narrower than the upper share) are word spaces:
// OFD readers take characters as placed, so spaces are written out.
constexpr float kSpaceGap = 0.15f;
constexpr float kSpaceGapMax = 0.8f;

const char* ligatureLetters(int u)
{
    switch (u) {
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB06: return "st";
    default: return nullptr;
    }
}

bool isSpace(int u)
{
    return u == ' ' || u == 0xa0 || u == 0x3000 || u == '\t';
}

bool xmlChar(int u)
{
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD) ||
           (u >= 0x10000 && u <= 0x10FFFF);
}

void appendUtf8(std::string* out, int u)
{
    char buf[8];
    const int n = fz_runetochar(buf, xmlChar(u) ? u : 0xFFFD);
    out->append(buf, size_t(n));
}

void writeSpan(fz_context* ctx, State& st, const fz_text_span* span, fz_matrix ctm, const fz_stroke_state* stroke,
               fz_colorspace* cs, const float* color, float alpha)
{
    const fz_matrix linear = fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, 0, 0);
    const fz_matrix toDevice = fz_concat(linear, ctm);
    const float det = toDevice.a * toDevice.d - toDevice.b * toDevice.c;
    const float size = std::sqrt(std::fabs(det));
    if (!(size > 1e-4f) || !std::isfinite(size) || span->len <= 0)
        return;
    fz_font* font = span->font;
    bool embedded = false;
    const unsigned fontId = st.res->font(font, &embedded);

    // Glyph space (y up) at the size in millimetres, y down: positions in that frame, and the
    // object matrix C that takes it to the device.
    const fz_matrix glyphScale = fz_scale(size, -size);
    const fz_matrix toText = fz_concat(fz_invert_matrix(linear), glyphScale);
    fz_matrix c = fz_concat(fz_concat(fz_invert_matrix(glyphScale), linear), ctm);

    std::vector<Char> chars;
    fz_rect bounds = fz_empty_rect;
    for (int i = 0; i < span->len; ++i) {
        const fz_text_item& item = span->items[i];
        if (item.ucs < 0 && !chars.empty()) {
            if (item.gid >= 0)
                chars.back().glyphs.push_back(item.gid); // more glyphs for the same character
            continue;
        }
        // Ligature characters are written as their letters (the glyph goes with the first).
        if (const char* letters = ligatureLetters(item.ucs)) {
            Char first;
            first.unicode = letters[0];
            first.at = fz_transform_vector(fz_make_point(item.x, item.y), toText);
            first.advance = 0;
            if (item.gid >= 0)
                first.glyphs.push_back(item.gid);
            chars.push_back(std::move(first));
            for (const char* l = letters + 1; *l; ++l)
                chars.push_back(Char{*l, chars.back().at, {}, 0});
            if (item.gid >= 0) {
                const fz_matrix trm = fz_concat(fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, item.x, item.y), ctm);
                const int gid = item.gid;
                bounds = fz_union_rect(bounds, fzCall(ctx, [&] { return fz_bound_glyph(ctx, font, gid, trm); }));
            }
            continue;
        }
        Char ch;
        ch.unicode = item.ucs >= 0 ? item.ucs : 0xFFFD;
        ch.at = fz_transform_vector(fz_make_point(item.x, item.y), toText);
        ch.advance = 0;
        if (item.gid >= 0) {
            ch.glyphs.push_back(item.gid);
            const int gid = item.gid;
            const float adv = fzCall(ctx, [&] { return fz_advance_glyph(ctx, font, gid, 0); });
            ch.advance = adv * size;
        }
        if (!chars.empty() && !isSpace(ch.unicode) && !isSpace(chars.back().unicode) && chars.back().advance > 0) {
            const Char& prev = chars.back();
            const float gap = (ch.at.x - (prev.at.x + prev.advance)) / size;
            if (std::fabs(ch.at.y - prev.at.y) < 1e-3f && gap > kSpaceGap && gap < kSpaceGapMax) {
                Char space;
                space.unicode = ' ';
                space.at = fz_make_point(prev.at.x + prev.advance, prev.at.y);
                space.advance = ch.at.x - space.at.x;
                chars.push_back(std::move(space)); // no glyph: nothing drawn
            }
        }
        chars.push_back(std::move(ch));
        if (item.gid >= 0) {
            const fz_matrix trm = fz_concat(fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, item.x, item.y), ctm);
            const int gid = item.gid;
            bounds = fz_union_rect(bounds, fzCall(ctx, [&] { return fz_bound_glyph(ctx, font, gid, trm); }));
        }
    }
    if (chars.empty())
        return;
    if (fz_is_empty_rect(bounds) || fz_is_infinite_rect(bounds)) {
        const fz_point p = fz_transform_point(chars[0].at, c);
        bounds = fz_make_rect(p.x, p.y - size, p.x + size, p.y);
    }
    pugi::xml_node object = beginObject(ctx, st, "ofd:TextObject", bounds);
    object.append_attribute("Font") = fontId;
    object.append_attribute("Size") = number(size).c_str();
    c = fz_concat(c, fz_translate(-bounds.x0, -bounds.y0));
    fz_point shift = {0, 0};
    if (nearIdentity(c))
        shift = fz_make_point(c.e, c.f);
    else
        object.append_attribute("CTM") = matrixText(c).c_str();
    if (stroke) {
        object.append_attribute("Fill") = "false";
        object.append_attribute("Stroke") = "true";
        putStroke(object, stroke);
    }
    putAlpha(object, groupAlpha(st, alpha));
    putColor(ctx, object, stroke ? "ofd:StrokeColor" : "ofd:FillColor", cs, color);

    // CGTransform: glyph indexes of the embedded program, for the characters whose glyphs a
    // reader would not find by itself in the program's own character map; runs of characters
    // with one glyph each share one.
    if (embedded) {
        std::vector<bool> needed(chars.size(), true);
        if (fz_font* reading = st.res->readingFont(font)) {
            for (size_t i = 0; i < chars.size(); ++i) {
                const Char& ch = chars[i];
                const int u = ch.unicode;
                const int found = fzCall(ctx, [&] { return fz_encode_character(ctx, reading, u); });
                // One glyph that the map gives, or none where the map has none for a space.
                needed[i] = ch.glyphs.size() == 1 ? found != ch.glyphs[0] || found <= 0
                                                  : !(ch.glyphs.empty() && found <= 0 && isSpace(u));
            }
        }
        auto put = [&](size_t position, size_t count, const std::vector<int>& glyphs) {
            pugi::xml_node cg = object.append_child("ofd:CGTransform");
            cg.append_attribute("CodePosition") = unsigned(position);
            cg.append_attribute("CodeCount") = unsigned(count);
            cg.append_attribute("GlyphCount") = unsigned(glyphs.size());
            std::string list;
            for (int g : glyphs)
                list += (list.empty() ? "" : " ") + std::to_string(g);
            cg.append_child("ofd:Glyphs").text().set(list.c_str());
        };
        for (size_t i = 0; i < chars.size();) {
            if (!needed[i]) {
                ++i;
                continue;
            }
            size_t j = i + 1;
            std::vector<int> glyphs = chars[i].glyphs;
            if (glyphs.size() == 1) {
                while (j < chars.size() && needed[j] && chars[j].glyphs.size() == 1)
                    glyphs.push_back(chars[j++].glyphs[0]);
                // Characters without a glyph of their own (the later letters of a ligature)
                // close the run: past its glyphs, a run's characters draw nothing.
                while (j < chars.size() && needed[j] && chars[j].glyphs.empty())
                    ++j;
            }
            put(i, j - i, glyphs);
            i = j;
        }
    }

    // TextCodes: a new one wherever the baseline moves.
    size_t start = 0;
    while (start < chars.size()) {
        size_t end = start + 1;
        while (end < chars.size() && std::fabs(chars[end].at.y - chars[start].at.y) < 1e-3f)
            ++end;
        std::string text, deltas;
        for (size_t i = start; i < end; ++i) {
            appendUtf8(&text, chars[i].unicode);
            if (i + 1 < end)
                deltas += (i > start ? " " : "") + number(chars[i + 1].at.x - chars[i].at.x);
        }
        pugi::xml_node code = object.append_child("ofd:TextCode");
        code.append_attribute("X") = number(chars[start].at.x + shift.x).c_str();
        code.append_attribute("Y") = number(chars[start].at.y + shift.y).c_str();
        if (!deltas.empty())
            code.append_attribute("DeltaX") = deltas.c_str();
        code.text().set(text.c_str());
        start = end;
    }
}

void forgetFill(fz_context* ctx, State& st)
{
    fz_drop_text(ctx, st.filled.text);
    st.filled = FilledText();
}

// Text stroked right after it was filled (drawn bold) is written once: the fill's objects take
// the outline. False when the stroke is of other text.
bool strokeFilled(fz_context* ctx, State& st, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color)
{
    const FilledText& f = st.filled;
    if (text != f.text || !f.first || st.layer.last_child() != f.last || st.clips.size() != f.clips ||
        st.groupAlpha.size() != f.groups || std::memcmp(&ctm, &f.ctm, sizeof ctm) != 0)
        return false;
    const std::string value = colorValue(ctx, cs, color);
    for (pugi::xml_node n = f.first; n; n = n.next_sibling()) {
        n.append_attribute("Stroke") = "true";
        putStroke(n, stroke);
        pugi::xml_node fill = n.child("ofd:FillColor");
        pugi::xml_node outline = fill ? n.insert_child_after("ofd:StrokeColor", fill) : n.prepend_child("ofd:StrokeColor");
        outline.append_attribute("Value") = value.c_str();
    }
    return true;
}

void writeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha)
{
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        if (st.hidden)
            return;
        const bool merged = stroke && strokeFilled(ctx, st, text, stroke, ctm, cs, color);
        forgetFill(ctx, st);
        if (merged)
            return;
        const pugi::xml_node last = st.layer.last_child();
        for (const fz_text_span* span = text->head; span; span = span->next)
            writeSpan(ctx, st, span, ctm, stroke, cs, color, alpha);
        if (!stroke) {
            st.filled.first = last ? last.next_sibling() : st.layer.first_child();
            st.filled.last = st.layer.last_child();
            st.filled.text = fz_keep_text(ctx, text);
            st.filled.ctm = ctm;
            st.filled.clips = st.clips.size();
            st.filled.groups = st.groupAlpha.size();
        }
    });
}

// An ImageObject over an image resource; ctm maps the unit square onto the device.
void placeImage(fz_context* ctx, State& st, unsigned id, unsigned mask, fz_matrix ctm, float alpha)
{
    const fz_rect bounds = fz_transform_rect(fz_unit_rect, ctm);
    pugi::xml_node object = beginObject(ctx, st, "ofd:ImageObject", bounds);
    const fz_rect boundary = fz_is_empty_rect(bounds) ? fz_make_rect(0, 0, 1, 1) : bounds;
    object.append_attribute("CTM") = matrixText(fz_concat(ctm, fz_translate(-boundary.x0, -boundary.y0))).c_str();
    object.append_attribute("ResourceID") = id;
    if (mask)
        object.append_attribute("ImageMask") = mask;
    putAlpha(object, groupAlpha(st, alpha));
}

void devFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params)
{
    guarded(ctx, [&] { writePath(ctx, stateOf(dev), path, nullptr, evenOdd, ctm, cs, color, alpha); });
}

void devStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    guarded(ctx, [&] { writePath(ctx, stateOf(dev), path, stroke, 0, ctm, cs, color, alpha); });
}

void pushClip(fz_context* ctx, fz_device* dev, Clip clip)
{
    guarded(ctx, [&] { stateOf(dev).clips.push_back(clip); });
}

void devClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect)
{
    Clip clip;
    clip.path = fz_clone_path(ctx, const_cast<fz_path*>(path));
    clip.ctm = ctm;
    clip.evenOdd = evenOdd != 0;
    fz_try(ctx) pushClip(ctx, dev, clip);
    fz_catch(ctx)
    {
        fz_drop_path(ctx, clip.path);
        fz_rethrow(ctx);
    }
}

void pushRectClip(fz_context* ctx, fz_device* dev, fz_rect rect)
{
    Clip clip;
    clip.rect = rect;
    pushClip(ctx, dev, clip);
}

void devClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                       fz_rect)
{
    pushRectClip(ctx, dev, fz_bound_path(ctx, path, stroke, ctm));
}

void devFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params)
{
    writeText(ctx, dev, text, nullptr, ctm, cs, color, alpha);
}

void devStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params)
{
    writeText(ctx, dev, text, stroke, ctm, cs, color, alpha);
}

void devClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    pushRectClip(ctx, dev, fz_bound_text(ctx, text, nullptr, ctm));
}

void devClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_rect)
{
    pushRectClip(ctx, dev, fz_bound_text(ctx, text, stroke, ctm));
}

void devIgnoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    // Invisible text (as over scanned pages) stays searchable: written with no fill.
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        if (st.hidden)
            return;
        pugi::xml_node last = st.layer.last_child();
        for (const fz_text_span* span = text->head; span; span = span->next)
            writeSpan(ctx, st, span, ctm, nullptr, nullptr, nullptr, 1);
        for (pugi::xml_node n = last ? last.next_sibling() : st.layer.first_child(); n; n = n.next_sibling())
            n.append_attribute("Fill") = "false";
    });
}

void devFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params)
{
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        if (st.hidden)
            return;
        const unsigned id = st.res->image(image);
        if (id)
            placeImage(ctx, st, id, 0, ctm, alpha);
    });
}

// A stencil mask painted in one colour becomes a picture with that colour and the mask as alpha.
void devFillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                      const float* color, float alpha, fz_color_params)
{
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        if (st.hidden)
            return;
        float rgb[3] = {0, 0, 0};
        if (cs && color)
            fzCall(ctx, [&] { fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params); });
        int w = std::min(image->w, kMaxRasterSide), h = std::min(image->h, kMaxRasterSide);
        fz_pixmap* mask = fzCall(ctx, [&] { return fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, &w, &h); });
        fz_pixmap* picture = nullptr;
        try {
            picture = fzCall(ctx, [&] {
                fz_pixmap* p = fz_new_pixmap(ctx, fz_device_rgb(ctx), mask->w, mask->h, nullptr, 1);
                for (int y = 0; y < mask->h; ++y) {
                    const unsigned char* s = mask->samples + size_t(y) * mask->stride;
                    unsigned char* d = p->samples + size_t(y) * p->stride;
                    for (int x = 0; x < mask->w; ++x, s += mask->n, d += 4) {
                        const unsigned char a = s[0];
                        // premultiplied samples
                        d[0] = (unsigned char)std::lround(rgb[0] * a);
                        d[1] = (unsigned char)std::lround(rgb[1] * a);
                        d[2] = (unsigned char)std::lround(rgb[2] * a);
                        d[3] = a;
                    }
                }
                return p;
            });
            const unsigned id = st.res->pixmap(picture);
            if (id)
                placeImage(ctx, st, id, 0, ctm, alpha);
        } catch (...) {
            fz_drop_pixmap(ctx, picture);
            fz_drop_pixmap(ctx, mask);
            throw;
        }
        fz_drop_pixmap(ctx, picture);
        fz_drop_pixmap(ctx, mask);
    });
}

void devClipImageMask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect)
{
    pushRectClip(ctx, dev, fz_transform_rect(fz_unit_rect, ctm));
}

// Shadings become pictures of the area they cover within the clips.
void devFillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params)
{
    guarded(ctx, [&] {
        State& st = stateOf(dev);
        if (st.hidden)
            return;
        fz_rect area = fzCall(ctx, [&] { return fz_bound_shade(ctx, shade, ctm); });
        area = fz_intersect_rect(area, clipBounds(ctx, st));
        area = fz_intersect_rect(area, fz_make_rect(-1000, -1000, 6000, 6000));
        if (fz_is_empty_rect(area))
            return;
        float scale = kShadeResolution;
        const float side = std::max(area.x1 - area.x0, area.y1 - area.y0) * scale;
        if (side > kMaxRasterSide)
            scale *= kMaxRasterSide / side;
        const int w = std::max(1, int(std::ceil((area.x1 - area.x0) * scale)));
        const int h = std::max(1, int(std::ceil((area.y1 - area.y0) * scale)));
        const fz_matrix toPixels = fz_concat(fz_translate(-area.x0, -area.y0), fz_scale(scale, scale));
        fz_pixmap* pix = fzCall(ctx, [&] {
            fz_pixmap* p = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 1);
            fz_clear_pixmap(ctx, p);
            fz_device* draw = nullptr;
            fz_var(draw);
            fz_try(ctx)
            {
                draw = fz_new_draw_device(ctx, fz_identity, p);
                fz_fill_shade(ctx, draw, shade, fz_concat(ctm, toPixels), 1, fz_default_color_params);
                fz_close_device(ctx, draw);
            }
            fz_always(ctx) { fz_drop_device(ctx, draw); }
            fz_catch(ctx)
            {
                fz_drop_pixmap(ctx, p);
                fz_rethrow(ctx);
            }
            return p;
        });
        unsigned id = 0;
        try {
            id = st.res->pixmap(pix);
        } catch (...) {
            fz_drop_pixmap(ctx, pix);
            throw;
        }
        fz_drop_pixmap(ctx, pix);
        if (id)
            placeImage(ctx, st, id, 0, fz_make_matrix(float(w) / scale, 0, 0, float(h) / scale, area.x0, area.y0), alpha);
    });
}

void devPopClip(fz_context* ctx, fz_device* dev)
{
    State& st = stateOf(dev);
    if (st.clips.empty())
        return;
    fz_drop_path(ctx, st.clips.back().path);
    st.clips.pop_back();
}

// Soft masks are not kept: their definition is skipped and the masked content drawn as it is.
void devBeginMask(fz_context* ctx, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params)
{
    Clip clip;
    clip.none = true;
    pushClip(ctx, dev, clip);
    ++stateOf(dev).hidden;
}

void devEndMask(fz_context*, fz_device* dev)
{
    State& st = stateOf(dev);
    if (st.hidden > 0)
        --st.hidden;
}

// Groups are not kept; their opacity goes to the objects in them.
void devBeginGroup(fz_context* ctx, fz_device* dev, fz_rect, fz_colorspace*, int, int, int, float alpha)
{
    guarded(ctx, [&] { stateOf(dev).groupAlpha.push_back(alpha); });
}

void devEndGroup(fz_context*, fz_device* dev)
{
    State& st = stateOf(dev);
    if (!st.groupAlpha.empty())
        st.groupAlpha.pop_back();
}

void devDrop(fz_context* ctx, fz_device* dev)
{
    auto* w = reinterpret_cast<Writer*>(dev);
    if (!w->st)
        return;
    for (Clip& c : w->st->clips)
        fz_drop_path(ctx, c.path);
    forgetFill(ctx, *w->st);
    delete w->st;
    w->st = nullptr;
}

} // namespace

std::string number(float v)
{
    if (!std::isfinite(v))
        v = 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.4f", double(v));
    std::string s = buf;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s == "-0")
        s = "0";
    return s;
}

fz_device* newWriterDevice(fz_context* ctx, ResourceWriter& resources, pugi::xml_node layer)
{
    auto* st = new State;
    st->res = &resources;
    st->layer = layer;
    Writer* w = nullptr;
    try {
        w = fzCall(ctx, [&] { return fz_new_derived_device(ctx, Writer); });
    } catch (...) {
        delete st;
        throw;
    }
    w->st = st;
    w->super.drop_device = devDrop;
    w->super.fill_path = devFillPath;
    w->super.stroke_path = devStrokePath;
    w->super.clip_path = devClipPath;
    w->super.clip_stroke_path = devClipStrokePath;
    w->super.fill_text = devFillText;
    w->super.stroke_text = devStrokeText;
    w->super.clip_text = devClipText;
    w->super.clip_stroke_text = devClipStrokeText;
    w->super.ignore_text = devIgnoreText;
    w->super.fill_shade = devFillShade;
    w->super.fill_image = devFillImage;
    w->super.fill_image_mask = devFillImageMask;
    w->super.clip_image_mask = devClipImageMask;
    w->super.pop_clip = devPopClip;
    w->super.begin_mask = devBeginMask;
    w->super.end_mask = devEndMask;
    w->super.begin_group = devBeginGroup;
    w->super.end_group = devEndGroup;
    return &w->super;
}

} // namespace kestrum::ofd
