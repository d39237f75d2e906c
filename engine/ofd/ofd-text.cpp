// Text objects: TextCode positions (X, Y, DeltaX, DeltaY with the "g" repeat form), glyphs by
// Unicode or by CGTransform glyph index, shown with fz_show_glyph; reading and character
// directions, synthetic italic and bold, glyphs of substitute faces fitted to their advances.
#include "ofd/ofd-interp.h"

#include "core/fonts.h"
#include "ofd/ofd-resources.h"
#include "ofd/ofd-xml.h"

#include <mupdf/ucdn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kestrum::ofd {

namespace {

// Characters of one text object beyond this are not drawn.
constexpr size_t kMaxChars = 1u << 20;
constexpr size_t kMaxGlyphsPerCode = 64;
// Outline width of synthetic bold, in font sizes.
constexpr float kSyntheticBoldWidth = 0.04f;

struct GlyphItem {
    fz_font* font;
    fz_matrix trm;
    int glyph;
    int unicode;
};

// Glyphs that a CGTransform gives to a run of characters.
struct CharGlyphs {
    unsigned position;
    unsigned count;
    std::vector<int> glyphs;
};

std::vector<int> decodeUtf8(const char* s)
{
    std::vector<int> out;
    while (s && *s && out.size() < kMaxChars) {
        int rune = 0;
        s += fz_chartorune(&rune, s);
        out.push_back(rune);
    }
    return out;
}

std::vector<CharGlyphs> readCgTransforms(const pugi::xml_node& object)
{
    std::vector<CharGlyphs> list;
    for (pugi::xml_node n = object.first_child(); n; n = n.next_sibling()) {
        if (!isElement(n, "CGTransform"))
            continue;
        CharGlyphs cg;
        const float pos = attrFloat(n, "CodePosition", -1);
        const float count = attrFloat(n, "CodeCount", 1);
        if (pos < 0 || pos > float(kMaxChars) || count < 1 || count > float(kMaxChars))
            continue;
        cg.position = unsigned(pos);
        cg.count = unsigned(count);
        std::vector<float> g;
        const float glyphCount = attrFloat(n, "GlyphCount", 1);
        parseNumbers(child(n, "Glyphs").child_value(), &g,
                     size_t(std::clamp(glyphCount, 0.0f, float(cg.count * kMaxGlyphsPerCode))));
        for (float v : g)
            cg.glyphs.push_back(v >= 0 && v < 65536 ? int(v) : 0);
        list.push_back(std::move(cg));
    }
    return list;
}

// Glyphs of the character at index gi of the object: from a CGTransform when one covers it.
// Returns false when no CGTransform applies.
bool cgGlyphs(const std::vector<CharGlyphs>& cgs, unsigned gi, std::vector<int>* glyphs)
{
    for (const CharGlyphs& cg : cgs) {
        if (gi < cg.position || gi - cg.position >= cg.count)
            continue;
        glyphs->clear();
        const unsigned k = gi - cg.position;
        if (cg.count == cg.glyphs.size()) {
            glyphs->push_back(cg.glyphs[k]);
        } else if (k < cg.glyphs.size()) {
            glyphs->push_back(cg.glyphs[k]);
            if (k + 1 == cg.count) // more glyphs than characters: the rest go with the last one
                glyphs->insert(glyphs->end(), cg.glyphs.begin() + k + 1, cg.glyphs.end());
        } else {
            glyphs->push_back(-1); // later characters of a ligature
        }
        return true;
    }
    return false;
}

fz_text* buildText(fz_context* ctx, const GlyphItem* items, size_t count, int wmode)
{
    fz_text* text = fz_new_text(ctx);
    fz_try(ctx)
    {
        for (size_t i = 0; i < count; ++i)
            fz_show_glyph(ctx, text, items[i].font, items[i].trm, items[i].glyph, items[i].unicode, wmode, 0,
                          FZ_BIDI_LTR, FZ_LANG_UNSET);
    }
    fz_catch(ctx)
    {
        fz_drop_text(ctx, text);
        fz_rethrow(ctx);
    }
    return text;
}

bool isBlank(int u)
{
    return u == ' ' || u == 0xa0 || u == 0x3000 || u < 0x20;
}

bool isLayoutSpace(int u)
{
    return u == ' ' || u == '\t' || u == '\r' || u == '\n';
}

// The printed characters of a TextCode. Whitespace the producer put around the text to lay
// out the XML (a run holding a line break at either end) is not printed, and control
// characters never are: neither takes a DeltaX entry.
std::vector<int> printedChars(const std::vector<int>& chars)
{
    size_t begin = 0, end = chars.size();
    auto runHasBreak = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (chars[i] == '\n' || chars[i] == '\r')
                return true;
        }
        return false;
    };
    size_t lead = 0;
    while (lead < end && isLayoutSpace(chars[lead]))
        ++lead;
    if (runHasBreak(0, lead))
        begin = lead;
    size_t trail = end;
    while (trail > begin && isLayoutSpace(chars[trail - 1]))
        --trail;
    if (runHasBreak(trail, end))
        end = trail;
    std::vector<int> out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        if (chars[i] >= 0x20 && chars[i] != 0x7f)
            out.push_back(chars[i]);
    }
    return out;
}

} // namespace

fz_text* Interpreter::layoutText(const pugi::xml_node& object, bool* bold, float* sizeOut)
{
    fz_context* ctx = m_ctx;
    *bold = false;
    const float size = attrFloat(object, "Size", 0);
    *sizeOut = size;
    if (!(size > 0) || size > kMaxCoord)
        return nullptr;
    float hscale = attrFloat(object, "HScale", 1);
    if (!(hscale > 0) || hscale > 100)
        hscale = 1;
    const int charDirection = int(attrFloat(object, "CharDirection", 0)) % 360;
    // The direction the text advances in: 0 right, 90 down, 180 left, 270 up.
    const int readDirection = ((int(attrFloat(object, "ReadDirection", 0)) % 360) + 360) % 360;
    const bool vertical = readDirection == 90 || readDirection == 270;
    const float advanceSign = readDirection == 180 || readDirection == 270 ? -1.0f : 1.0f;

    const unsigned fontId = attrId(object, "Font");
    const FontDecl* decl = m_res.font(fontId);
    bool embedded = false;
    fz_font* font = m_res.loadFont(ctx, fontId, &embedded);
    LocalFont ownFont(ctx);
    if (!font) {
        // Unknown font resource: an installed CJK face, which also covers Latin text.
        fonts::Face face;
        if (fonts::findCjk(FZ_ADOBE_GB, true, &face))
            ownFont.reset(fzCall(ctx, [&] { return fonts::newFont(ctx, face); }));
        else
            ownFont.reset(fzCall(ctx, [&] { return fz_new_base14_font(ctx, "Times-Roman"); }));
        font = ownFont.get();
    }
    const std::vector<CharGlyphs> cgs = embedded ? readCgTransforms(object) : std::vector<CharGlyphs>();

    // Weights of 600 and more, or a font declared bold, ask for a bold face.
    const float weight = attrFloat(object, "Weight", 400);
    *bold = (weight >= 600 || (decl && decl->bold)) && !fz_font_is_bold(ctx, font);
    const bool italic = attrBool(object, "Italic", false) || (decl && decl->italic);

    // Glyph space (y up, 1 unit) onto the object's millimetres (y down) at the font size.
    fz_matrix glyphScale = fz_scale(size * hscale, -size);
    if (italic && !fz_font_is_italic(ctx, font))
        glyphScale = fz_concat(fz_make_matrix(1, 0, 0.2f, 1, 0, 0), glyphScale);
    if (charDirection)
        glyphScale = fz_concat(glyphScale, fz_rotate(float(charDirection)));

    std::vector<GlyphItem> items;
    std::vector<int> glyphs;
    // Glyphs of the font for the first characters, looked up once for the object.
    std::array<int, 256> encoded;
    encoded.fill(-2);
    std::array<float, 512> advances;
    advances.fill(-1);
    auto advance = [&](fz_font* f, int g) {
        const bool kept = f == font && g < int(advances.size());
        if (kept && advances[size_t(g)] >= 0)
            return advances[size_t(g)];
        const float a = fzCall(ctx, [&] { return fz_advance_glyph(ctx, f, g, 0); });
        if (kept)
            advances[size_t(g)] = a;
        return a;
    };
    auto encode = [&](int u) {
        if (u >= 0 && u < int(encoded.size()) && encoded[size_t(u)] != -2)
            return encoded[size_t(u)];
        const int g = fzCall(ctx, [&] { return fz_encode_character(ctx, font, u); });
        if (u >= 0 && u < int(encoded.size()))
            encoded[size_t(u)] = g;
        return g;
    };
    unsigned gi = 0;
    float x = 0, y = 0;
    for (pugi::xml_node code = object.first_child(); code; code = code.next_sibling()) {
        if (!isElement(code, "TextCode"))
            continue;
        x = attrFloat(code, "X", x);
        y = attrFloat(code, "Y", y);
        const std::vector<int> chars = printedChars(decodeUtf8(code.text().get()));
        if (chars.empty())
            continue;
        const std::vector<float> dx = expandDeltas(code.attribute("DeltaX").value(), chars.size() - 1);
        const std::vector<float> dy = expandDeltas(code.attribute("DeltaY").value(), chars.size() - 1);
        for (size_t i = 0; i < chars.size() && items.size() < kMaxChars; ++i, ++gi) {
            const int u = chars[i];
            fz_font* used = font;
            if (!cgGlyphs(cgs, gi, &glyphs)) {
                glyphs.assign(1, encode(u));
                if (glyphs[0] <= 0 && !isBlank(u)) {
                    const int script = ucdn_get_script(uint32_t(u));
                    fz_font* other = nullptr;
                    const int g = fzCall(ctx, [&] {
                        return fz_encode_character_with_fallback(ctx, font, u, script, FZ_LANG_UNSET, &other);
                    });
                    if (g > 0 && other) {
                        glyphs[0] = g;
                        used = other;
                    }
                }
                if (glyphs[0] <= 0)
                    glyphs[0] = -1; // no face has it: kept for the text, drawn as nothing
            }
            float natural = 0; // the glyph's own advance, millimetres
            if (glyphs[0] >= 0)
                natural = advance(used, glyphs[0]) * size * hscale;
            // Explicit deltas move along their axes; without one, the text advances in its
            // reading direction by the glyph's width (an em down a vertical line).
            const float fallback = vertical ? size : glyphs[0] >= 0 ? natural : (u < 0x2e80 ? 0.5f : 1.0f) * size * hscale;
            fz_matrix shape = glyphScale;
            if (glyphs[0] < 0 && !vertical) {
                // A character no face can draw stays in the text as the font's blank glyph
                // stretched over its place, so that it is found, selected and spaced.
                const float place = i < dx.size() && dx[i] > 0 ? dx[i] : fallback;
                const int blank = encode(' ');
                const float blankAdvance = blank > 0 ? advance(font, blank) * size * hscale : 0;
                if (blankAdvance > 0 && place > 0) {
                    glyphs.assign(1, blank);
                    used = font;
                    shape = fz_concat(fz_scale(place / blankAdvance, 1), glyphScale);
                }
            } else if (!embedded && !vertical && i < dx.size() && dx[i] > 0 && natural > dx[i] * 1.05f) {
                // A face standing in for the producer's is held to the producer's advances: a
                // glyph wider than its DeltaX is narrowed to it.
                shape = fz_concat(fz_scale(dx[i] / natural, 1), glyphScale);
            }
            const fz_matrix trm = fz_make_matrix(shape.a, shape.b, shape.c, shape.d, shape.e + x, shape.f + y);
            for (size_t k = 0; k < glyphs.size(); ++k)
                items.push_back(GlyphItem{used, trm, glyphs[k], k == 0 ? u : -1});

            if (i < dx.size())
                x += dx[i];
            else if (!vertical)
                x += advanceSign * fallback;
            if (i < dy.size())
                y += dy[i];
            else if (vertical)
                y += advanceSign * fallback;
        }
    }
    if (items.empty())
        return nullptr;
    const GlyphItem* data = items.data();
    const size_t count = items.size();
    const int wmode = vertical ? 1 : 0;
    return fzCall(ctx, [&] { return buildText(ctx, data, count, wmode); });
}

void Interpreter::drawText(const pugi::xml_node& object, const fz_matrix& ctm, const GraphicState& st, float alpha)
{
    const bool fill = attrBool(object, "Fill", true);
    const bool stroke = attrBool(object, "Stroke", false);
    bool bold = false;
    float size = 0;
    LocalText text(m_ctx, layoutText(object, &bold, &size));
    if (!text)
        return;
    if (!fill && !stroke) {
        // Text drawn neither way (as over scanned pages) is still read and searched.
        fz_context* ctx = m_ctx;
        fz_device* dev = m_dev;
        fz_text* t = text.get();
        fzCall(ctx, [&] { fz_ignore_text(ctx, dev, t, ctm); });
        return;
    }
    Shape shape;
    shape.text = text.get();
    if (fill) {
        paint(shape, ctm, st.fill, alpha);
        if (bold) {
            // No bold face: the glyphs are thickened by an outline in their own colour.
            GraphicState thick = st;
            thick.lineWidth = size * kSyntheticBoldWidth;
            thick.dash.clear();
            thick.join = FZ_LINEJOIN_ROUND;
            LocalStroke ss(m_ctx, newStrokeState(thick));
            Shape outline = shape;
            outline.stroke = ss.get();
            paint(outline, ctm, st.fill, alpha);
        }
    }
    // Text has no outline unless a stroke colour is given.
    if (stroke && st.stroke.set) {
        LocalStroke ss(m_ctx, newStrokeState(st));
        shape.stroke = ss.get();
        paint(shape, ctm, st.stroke, alpha);
    }
}

} // namespace kestrum::ofd
