// Text for the OFD writing device: runs of glyphs of one font, size, colour and transform
// written as TextObjects with TextCodes (a new one wherever the baseline moves) and the glyph
// transforms a reader needs; glyphs of Type3 fonts drawn as what they paint.
#include "ofd/ofd-writer-device-state.h"

#include "core/fz-call.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrum::ofd::writer {

namespace {

// Gaps wider than this share of the size (and narrower than the upper share) are word spaces:
// OFD readers take characters as placed, so spaces are written out.
constexpr float kSpaceGap = 0.15f;
constexpr float kSpaceGapMax = 0.8f;
// A glyph may sit this far (millimetres) from its place before its DeltaX is corrected: the
// DeltaX values then repeat the glyphs' own advances.
constexpr float kDriftAllowed = 0.01f;
// Equal DeltaX values in a row from which the repeat form ("g count value") is written.
constexpr size_t kRepeatFrom = 3;
// Type3 glyphs replayed within glyphs deeper than this are left out (their characters kept).
constexpr int kMaxGlyphNesting = 8;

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

// Appends ch to chars, with a word space before it where the gap from the character before
// on its baseline is one.
void appendChar(std::vector<Char>* chars, Char ch, float size)
{
    if (!chars->empty() && !isSpace(ch.unicode) && !isSpace(chars->back().unicode) && chars->back().advance > 0) {
        const Char& prev = chars->back();
        const float gap = (ch.at.x - (prev.at.x + prev.advance)) / size;
        if (std::fabs(ch.at.y - prev.at.y) < 1e-3f && gap > kSpaceGap && gap < kSpaceGapMax) {
            Char space;
            space.unicode = ' ';
            space.at = fz_make_point(prev.at.x + prev.advance, prev.at.y);
            space.advance = ch.at.x - space.at.x;
            chars->push_back(std::move(space)); // no glyph: nothing drawn
        }
    }
    chars->push_back(std::move(ch));
}

// A span as a run of its own (not open: nothing is kept when it draws nothing).
TextRun spanRun(fz_context* ctx, State& st, const fz_text_span* span, fz_matrix ctm)
{
    TextRun run;
    const fz_matrix linear = fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, 0, 0);
    const fz_matrix toDevice = fz_concat(linear, ctm);
    const float det = toDevice.a * toDevice.d - toDevice.b * toDevice.c;
    const float size = std::sqrt(std::fabs(det));
    if (!(size > 1e-4f) || !std::isfinite(size) || span->len <= 0)
        return run;
    fz_font* font = span->font;
    run.font = font;
    run.size = size;
    run.fontId = st.res->font(font, &run.embedded);

    // Glyph space (y up) at the size in millimetres, y down: positions in that frame, and the
    // object matrix that takes it to the device.
    const fz_matrix glyphScale = fz_scale(size, -size);
    const fz_matrix toText = fz_concat(fz_invert_matrix(linear), glyphScale);
    run.frame = fz_concat(fz_concat(fz_invert_matrix(glyphScale), linear), ctm);
    auto ink = [&](const fz_text_item& item) {
        const fz_matrix trm = fz_concat(fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, item.x, item.y), ctm);
        const int gid = item.gid;
        return fzCall(ctx, [&] { return fz_bound_glyph(ctx, font, gid, trm); });
    };

    std::vector<Char>& chars = run.chars;
    for (int i = 0; i < span->len; ++i) {
        const fz_text_item& item = span->items[i];
        if (item.ucs < 0 && !chars.empty()) {
            if (item.gid >= 0) {
                chars.back().glyphs.push_back(item.gid); // more glyphs for the same character
                chars.back().ink = fz_union_rect(chars.back().ink, ink(item));
            }
            continue;
        }
        // Ligature characters are written as their letters (the glyph goes with the first).
        if (const char* letters = ligatureLetters(item.ucs)) {
            Char first;
            first.unicode = letters[0];
            first.at = fz_transform_vector(fz_make_point(item.x, item.y), toText);
            if (item.gid >= 0) {
                first.glyphs.push_back(item.gid);
                first.ink = ink(item);
            }
            chars.push_back(std::move(first));
            for (const char* l = letters + 1; *l; ++l) {
                Char next;
                next.unicode = *l;
                next.at = chars.back().at;
                chars.push_back(std::move(next));
            }
            continue;
        }
        Char ch;
        ch.unicode = item.ucs >= 0 ? item.ucs : 0xFFFD;
        ch.at = fz_transform_vector(fz_make_point(item.x, item.y), toText);
        if (item.gid >= 0) {
            ch.glyphs.push_back(item.gid);
            const int gid = item.gid;
            ch.advance = fzCall(ctx, [&] { return fz_advance_glyph(ctx, font, gid, 0); }) * size;
            ch.ink = ink(item);
        }
        appendChar(&chars, std::move(ch), size);
    }
    return run;
}

bool isType3(const fz_font* font)
{
    return font && font->t3lists;
}

// Puts the clips, groups and masks the state had before a replay back: a replay cut short
// leaves those it opened.
void restoreNesting(fz_context* ctx, State& st, size_t clips, size_t groups, int hidden)
{
    while (st.clips.size() > clips) {
        fz_drop_path(ctx, st.clips.back().path);
        st.clips.pop_back();
    }
    if (st.groupAlpha.size() > groups)
        st.groupAlpha.resize(groups);
    st.hidden = hidden;
    ++st.scope;
}

// Draws what the glyphs of a Type3 span paint, as the draw device shows them: each glyph's
// content replayed into the device at the glyph's place, at the text's opacity; a glyph that is
// a shape (not declared coloured) painted in the text's colour. Replays go through a guard of
// their own that bounds their work over the page, and nest at most kMaxGlyphNesting deep.
void drawType3Span(fz_context* ctx, State& st, const fz_text_span* span, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float alpha)
{
    flushDrawn(ctx, st);
    Type3Glyphs& g = st.glyphs;
    fz_font* font = span->font;
    if (!st.device || g.depth >= kMaxGlyphNesting || g.guard.spent || g.cookie.abort)
        return;
    float rgb[3];
    paintRgb(ctx, st, cs, color, rgb);
    const int depth = g.depth;
    const bool masked = g.masked;
    const float outerRgb[3] = {g.rgb[0], g.rgb[1], g.rgb[2]};
    const size_t clips = st.clips.size(), groups = st.groupAlpha.size();
    const int hidden = st.hidden;
    fz_device* guard = nullptr;
    auto restore = [&] {
        fz_drop_device(ctx, guard);
        restoreNesting(ctx, st, clips, groups, hidden);
        g.depth = depth;
        g.masked = masked;
        std::copy(outerRgb, outerRgb + 3, g.rgb);
    };
    try {
        // Every object is written with all the clips it is drawn in, those around the text too.
        const uint64_t open = clips;
        guard = fzCall(ctx, [&] { return newGuardDevice(ctx, st.device, &g.guard, &g.cookie, open); });
        guard->close_device = nullptr; // the device it writes into is closed by its owner
        st.groupAlpha.push_back(alpha);
        ++st.scope;
        ++g.depth;
        std::copy(rgb, rgb + 3, g.rgb);
        for (int i = 0; i < span->len && !g.cookie.abort; ++i) {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0 || item.gid > 255 || !font->t3lists[item.gid])
                continue;
            // A glyph declaring neither is taken as a shape, as the draw device takes it.
            g.masked = masked || !(font->t3flags && (font->t3flags[item.gid] & FZ_DEVFLAG_COLOR));
            fz_display_list* list = font->t3lists[item.gid];
            const fz_matrix place = fz_make_matrix(span->trm.a, span->trm.b, span->trm.c, span->trm.d, item.x, item.y);
            const fz_matrix trm = fz_concat(fz_concat(font->t3matrix, place), ctm);
            // As fz_run_t3_glyph, with the cookie that stops the replay once the guard is spent.
            fzCall(ctx, [&] { fz_run_display_list(ctx, list, guard, trm, fz_infinite_rect, &g.cookie); });
        }
        flushDrawn(ctx, st); // what the glyphs drew, in their clips
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

bool sameRun(const TextRun& a, const TextRun& b)
{
    return a.fontId == b.fontId && a.size == b.size && std::memcmp(&a.frame, &b.frame, sizeof a.frame) == 0 &&
           a.color == b.color && a.alpha == b.alpha && a.invisible == b.invisible && a.scope == b.scope;
}

// The DeltaX list of the characters [from, to) on one baseline: each glyph within
// kDriftAllowed of its place, values rounded to kPlaceDecimals, equal ones in a row repeated.
std::string deltaList(const std::vector<Char>& chars, size_t from, size_t to, float start)
{
    std::vector<std::string> values;
    float written = start; // where the reader puts the current character
    for (size_t i = from + 1; i < to; ++i) {
        const float own = chars[i].at.x - chars[i - 1].at.x;
        std::string value = number(own, kPlaceDecimals);
        const float step = std::strtof(value.c_str(), nullptr);
        if (std::fabs(written + step - chars[i].at.x) > kDriftAllowed) {
            value = number(chars[i].at.x - written, kPlaceDecimals);
            written += std::strtof(value.c_str(), nullptr);
        } else {
            written += step;
        }
        values.push_back(std::move(value));
    }
    std::string list;
    for (size_t i = 0; i < values.size();) {
        size_t j = i + 1;
        while (j < values.size() && values[j] == values[i])
            ++j;
        if (!list.empty())
            list += ' ';
        if (j - i >= kRepeatFrom) {
            list += "g " + std::to_string(j - i) + " " + values[i];
        } else {
            for (size_t k = i; k < j; ++k)
                list += (k > i ? " " : "") + values[k];
        }
        i = j;
    }
    return list;
}

// Glyph indexes of the embedded program, for the characters whose glyphs a reader would not
// find by itself in the program's own character map; runs of characters with one glyph each
// share one CGTransform.
void putGlyphTransforms(fz_context* ctx, State& st, const TextRun& run, size_t from, size_t to, pugi::xml_node object)
{
    const size_t count = to - from;
    std::vector<bool> needed(count, true);
    if (fz_font* reading = st.res->readingFont(run.font)) {
        for (size_t i = 0; i < count; ++i) {
            const Char& ch = run.chars[from + i];
            const int u = ch.unicode;
            const int found = fzCall(ctx, [&] { return fz_encode_character(ctx, reading, u); });
            // One glyph that the map gives, or none where the map has none for a space.
            needed[i] = ch.glyphs.size() == 1 ? found != ch.glyphs[0] || found <= 0
                                              : !(ch.glyphs.empty() && found <= 0 && isSpace(u));
        }
    }
    auto put = [&](size_t position, size_t n, const std::vector<int>& glyphs) {
        pugi::xml_node cg = object.append_child("ofd:CGTransform");
        cg.append_attribute("CodePosition") = unsigned(position);
        cg.append_attribute("CodeCount") = unsigned(n);
        cg.append_attribute("GlyphCount") = unsigned(glyphs.size());
        std::string list;
        for (int g : glyphs)
            list += (list.empty() ? "" : " ") + std::to_string(g);
        cg.append_child("ofd:Glyphs").text().set(list.c_str());
    };
    for (size_t i = 0; i < count;) {
        if (!needed[i]) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::vector<int> glyphs = run.chars[from + i].glyphs;
        if (glyphs.size() == 1) {
            while (j < count && needed[j] && run.chars[from + j].glyphs.size() == 1)
                glyphs.push_back(run.chars[from + j++].glyphs[0]);
            // Characters without a glyph of their own (the later letters of a ligature)
            // close the run: past its glyphs, a run's characters draw nothing.
            while (j < count && needed[j] && run.chars[from + j].glyphs.empty())
                ++j;
        }
        put(i, j - i, glyphs);
        i = j;
    }
}

// Writes the characters [from, to) of run as one TextObject, filled or not; with stroke,
// outlined in strokeColor.
void writeRun(fz_context* ctx, State& st, const TextRun& run, size_t from, size_t to, bool fill,
              const fz_stroke_state* stroke, const std::string& strokeColor)
{
    if (from >= to)
        return;
    fz_rect bounds = fz_empty_rect;
    for (size_t i = from; i < to; ++i)
        bounds = fz_union_rect(bounds, run.chars[i].ink);
    if (fz_is_empty_rect(bounds) || fz_is_infinite_rect(bounds)) {
        const fz_point p = fz_transform_point(run.chars[from].at, run.frame);
        bounds = fz_make_rect(p.x, p.y - run.size, p.x + run.size, p.y);
    }
    fz_rect boundary;
    pugi::xml_node object = beginObject(ctx, st, "ofd:TextObject", bounds, &boundary);
    object.append_attribute("Font") = run.fontId;
    object.append_attribute("Size") = number(run.size).c_str();
    const fz_matrix c = fz_concat(run.frame, fz_translate(-boundary.x0, -boundary.y0));
    fz_point shift = {0, 0};
    if (nearIdentity(c))
        shift = fz_make_point(c.e, c.f);
    else
        object.append_attribute("CTM") = matrixText(c).c_str();
    if (!fill)
        object.append_attribute("Fill") = "false";
    if (stroke) {
        object.append_attribute("Stroke") = "true";
        putStroke(object, stroke);
    }
    putAlpha(object, run.alpha);
    if (fill || run.invisible)
        object.append_child("ofd:FillColor").append_attribute("Value") = run.color.c_str();
    if (stroke)
        object.append_child("ofd:StrokeColor").append_attribute("Value") = strokeColor.c_str();
    if (run.embedded)
        putGlyphTransforms(ctx, st, run, from, to, object);

    // TextCodes: a new one wherever the baseline moves. The text frame is in millimetres.
    size_t start = from;
    while (start < to) {
        size_t end = start + 1;
        while (end < to && std::fabs(run.chars[end].at.y - run.chars[start].at.y) < 1e-3f)
            ++end;
        std::string text;
        for (size_t i = start; i < end; ++i)
            appendUtf8(&text, run.chars[i].unicode);
        const std::string x = number(run.chars[start].at.x + shift.x, kPlaceDecimals);
        pugi::xml_node code = object.append_child("ofd:TextCode");
        code.append_attribute("X") = x.c_str();
        code.append_attribute("Y") = number(run.chars[start].at.y + shift.y, kPlaceDecimals).c_str();
        if (end - start > 1) {
            // The list works in the frame: the reader's start is the written X less the shift.
            const float written = std::strtof(x.c_str(), nullptr) - shift.x;
            code.append_attribute("DeltaX") = deltaList(run.chars, start, end, written).c_str();
        }
        code.text().set(text.c_str());
        start = end;
    }
    countObject(st, object);
}

void forgetFill(fz_context* ctx, State& st)
{
    fz_drop_text(ctx, st.filled.text);
    st.filled = FilledText();
}

// Stroke text that the last fill drew: its written objects and its part of the open run take
// the outline. False when the stroke is of other text.
bool strokeFilled(fz_context* ctx, State& st, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                  fz_colorspace* cs, const float* color)
{
    const FilledText& f = st.filled;
    if (f.type3 || text != f.text || st.layer.last_child() != f.last || st.scope != f.scope ||
        std::memcmp(&ctm, &f.ctm, sizeof ctm) != 0 || (f.pending && !st.run.open))
        return false;
    const std::string value = paintColor(ctx, st, cs, color);
    for (pugi::xml_node n = f.before ? f.before.next_sibling() : st.layer.first_child(); n; n = n.next_sibling()) {
        n.append_attribute("Stroke") = "true";
        putStroke(n, stroke);
        pugi::xml_node fill = n.child("ofd:FillColor");
        pugi::xml_node outline = fill ? n.insert_child_after("ofd:StrokeColor", fill) : n.prepend_child("ofd:StrokeColor");
        outline.append_attribute("Value") = value.c_str();
    }
    if (f.pending) {
        // The characters before the fill's go as they are, the fill's with the outline.
        TextRun& run = st.run;
        writeRun(ctx, st, run, 0, run.lastFill, true, nullptr, std::string());
        writeRun(ctx, st, run, run.lastFill, run.chars.size(), true, stroke, value);
        run = TextRun();
    }
    return true;
}

} // namespace

void flushText(fz_context* ctx, State& st)
{
    if (!st.run.open)
        return;
    TextRun run = std::move(st.run);
    st.run = TextRun();
    writeRun(ctx, st, run, 0, run.chars.size(), !run.invisible, nullptr, std::string());
}

void dropText(fz_context* ctx, State& st)
{
    forgetFill(ctx, st);
    st.run = TextRun();
}

void writeText(fz_context* ctx, State& st, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, bool invisible)
{
    if (st.hidden)
        return;
    settleFill(ctx, st);
    // Text stroked right after it was filled with Type3 glyphs among it: they are drawn again,
    // as the draw device does, their characters not written twice.
    const bool type3Again = stroke && st.filled.type3 && text == st.filled.text &&
                            std::memcmp(&ctm, &st.filled.ctm, sizeof ctm) == 0;
    const bool merged = stroke && strokeFilled(ctx, st, text, stroke, ctm, cs, color);
    forgetFill(ctx, st);
    if (merged)
        return;
    const std::string value = invisible ? std::string("0 0 0") : paintColor(ctx, st, cs, color);
    const float opacity = groupAlpha(st, alpha);
    const bool oneSpan = text->head && !text->head->next;
    if (stroke || !oneSpan)
        flushText(ctx, st);
    pugi::xml_node before = st.layer.last_child();
    bool pending = false;
    bool type3 = false;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        if (!invisible && isType3(span->font)) {
            // What the glyphs paint is drawn; the characters are kept unseen, for search and
            // selection (those of text a glyph draws are part of its drawing).
            type3 = true;
            drawType3Span(ctx, st, span, ctm, cs, color, alpha);
            if (type3Again || st.glyphs.depth > 0)
                continue;
            TextRun part = spanRun(ctx, st, span, ctm);
            part.color = "0 0 0";
            part.invisible = true;
            writeRun(ctx, st, part, 0, part.chars.size(), false, nullptr, std::string());
            continue;
        }
        TextRun part = spanRun(ctx, st, span, ctm);
        if (part.chars.empty())
            continue;
        part.color = value;
        part.alpha = opacity;
        part.invisible = invisible;
        part.scope = st.scope;
        if (stroke) {
            writeRun(ctx, st, part, 0, part.chars.size(), false, stroke, value);
            continue;
        }
        TextRun& run = st.run;
        if (run.open && oneSpan && sameRun(run, part)) {
            run.lastFill = run.chars.size();
            for (Char& ch : part.chars)
                appendChar(&run.chars, std::move(ch), run.size);
        } else {
            flushText(ctx, st);
            if (!pending)
                before = st.layer.last_child(); // the objects of the run ended are not this text's
            part.open = true;
            run = std::move(part);
        }
        pending = true;
    }
    if (stroke || invisible)
        return;
    forgetFill(ctx, st); // what text drawn by glyphs left
    st.filled.text = fz_keep_text(ctx, text);
    st.filled.ctm = ctm;
    st.filled.before = before;
    st.filled.last = st.layer.last_child();
    st.filled.pending = pending;
    st.filled.scope = st.scope;
    st.filled.type3 = type3;
}

} // namespace kestrum::ofd::writer
