#include "text-snapshot.h"

#include "forward-device.h"
#include "fz-holders.h"

#include <mupdf/ucdn.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>

namespace kestrum {

std::u32string TextSnapshot::text(int start, int count) const
{
    std::u32string out;
    if (start < 0 || count <= 0 || start >= int(chars.size()))
        return out;
    const int end = int(std::min<size_t>(size_t(start) + size_t(count), chars.size()));
    for (int i = start; i < end; ++i) {
        if (i > start && chars[size_t(i)].line != chars[size_t(i - 1)].line)
            out += U'\n';
        out += chars[size_t(i)].ucs;
    }
    return out;
}

std::vector<fz_rect> TextSnapshot::lineRects(int start, int count) const
{
    std::vector<fz_rect> rects;
    if (start < 0 || count <= 0 || start >= int(chars.size()))
        return rects;
    const int end = int(std::min<size_t>(size_t(start) + size_t(count), chars.size()));
    int line = -1;
    for (int i = start; i < end; ++i) {
        const TextChar& c = chars[size_t(i)];
        if (c.line != line || rects.empty()) {
            rects.push_back(c.box);
            line = c.line;
        } else {
            rects.back() = fz_union_rect(rects.back(), c.box);
        }
    }
    return rects;
}

namespace {

// Vertical extent of a font's characters in ems: the top of its ascending letters and the
// bottom of its descending ones. The font's own ascender and descender often take in the
// line gap or the tallest accents, and make boxes that reach into the next line.
struct FontExtent {
    float top = 0.8f;
    float bottom = -0.2f;
};

// The box of a glyph's outline in ems (fz_bound_glyph answers the font's box for large
// fonts); empty without an outline. Called inside fzCall.
fz_rect glyphBox(fz_context* ctx, fz_font* font, int gid)
{
    fz_path* outline = fz_outline_glyph(ctx, font, gid, fz_identity);
    if (!outline)
        return fz_empty_rect;
    fz_rect box = fz_empty_rect;
    fz_try(ctx) box = fz_bound_path(ctx, outline, nullptr, fz_identity);
    fz_always(ctx) fz_drop_path(ctx, outline);
    fz_catch(ctx) fz_rethrow(ctx);
    return box;
}

float glyphEdge(fz_context* ctx, fz_font* font, const char32_t* letters, bool top, float fallback)
{
    for (const char32_t* c = letters; *c; ++c) {
        const int gid = fz_encode_character(ctx, font, int(*c));
        if (gid <= 0)
            continue;
        const fz_rect box = glyphBox(ctx, font, gid);
        if (fz_is_empty_rect(box) || box.y1 - box.y0 < 0.05f)
            continue;
        return top ? box.y1 : box.y0;
    }
    return fallback;
}

FontExtent measureFont(fz_context* ctx, fz_font* font)
{
    FontExtent e;
    if (!font)
        return e;
    // Without the letters (subsets, symbol fonts): the font's own figures, kept within reason.
    const float ascender = std::min(std::max(fz_font_ascender(ctx, font), 0.5f), 0.95f);
    const float descender = std::max(std::min(fz_font_descender(ctx, font), -0.05f), -0.3f);
    e.top = glyphEdge(ctx, font, U"dhlbkH\u4e2d", true, ascender);
    e.bottom = glyphEdge(ctx, font, U"pqgyj\u4e2d", false, descender);
    if (!(e.top > e.bottom + 0.2f)) {
        e.top = ascender;
        e.bottom = descender;
    }
    return e;
}

// The character's box: the font's extent, and the glyph's own where it reaches further
// (accents, brackets, ideographs), measured on the quad MuPDF made from the font's ascender
// and descender.
// Measures taken once a snapshot.
struct Extents {
    std::map<fz_font*, FontExtent> fonts;
    std::map<std::pair<fz_font*, int>, fz_rect> glyphs;
};

fz_quad characterQuad(fz_context* ctx, const fz_stext_char* ch, Extents* extents)
{
    const fz_quad q = ch->quad;
    if (!ch->font)
        return q;
    const float ascender = fz_font_ascender(ctx, ch->font), descender = fz_font_descender(ctx, ch->font);
    if (!(ascender - descender > 0.01f))
        return q;
    auto found = extents->fonts.find(ch->font);
    if (found == extents->fonts.end())
        found = extents->fonts.emplace(ch->font, fzCall(ctx, [&] { return measureFont(ctx, ch->font); })).first;
    float top = found->second.top, bottom = found->second.bottom;
    const int gid = fzCall(ctx, [&] { return fz_encode_character(ctx, ch->font, ch->c); });
    if (gid > 0) {
        auto known = extents->glyphs.find({ch->font, gid});
        if (known == extents->glyphs.end())
            known = extents->glyphs.emplace(std::make_pair(ch->font, gid), fzCall(ctx, [&] { return glyphBox(ctx, ch->font, gid); })).first;
        const fz_rect glyph = known->second;
        if (!fz_is_empty_rect(glyph) && glyph.y1 < 2 && glyph.y0 > -1) {
            top = std::max(top, glyph.y1);
            bottom = std::min(bottom, glyph.y0);
        }
    }
    // One em up the glyph's vertical, from the quad's descender line.
    const float em = 1 / (ascender - descender);
    const fz_point up = fz_make_point((q.ul.x - q.ll.x) * em, (q.ul.y - q.ll.y) * em);
    const auto raise = [&](fz_point p, float by) {
        return fz_make_point(p.x + up.x * (by - descender), p.y + up.y * (by - descender));
    };
    fz_quad out;
    out.ll = raise(q.ll, bottom);
    out.lr = raise(q.lr, bottom);
    out.ul = raise(q.ll, top);
    out.ur = raise(q.lr, top);
    return out;
}

// The face's charmap as MuPDF chose it (none at all for some fonts).
void restoreCharmap(FT_Face face, FT_CharMap kept)
{
    if (kept)
        FT_Set_Charmap(face, kept);
    else
        face->charmap = nullptr;
}

// The characters of each glyph of a font by its Unicode cmap, for glyphs the document gives no
// character for; empty without such a cmap. Throws C++ exceptions.
std::map<int, int> charactersOfGlyphs(fz_context* ctx, fz_font* font)
{
    std::map<int, int> out;
    auto* face = static_cast<FT_Face>(fz_font_ft_face(ctx, font));
    if (!face)
        return out;
    std::vector<std::pair<int, int>> pairs;
    {
        // MuPDF's FreeType lock, taken through the context's own functions (as fz_lock does in a
        // release build of the library this links to).
        struct FreeTypeLock {
            fz_context* ctx;
            explicit FreeTypeLock(fz_context* c) : ctx(c) { ctx->locks.lock(ctx->locks.user, FZ_LOCK_FREETYPE); }
            ~FreeTypeLock() { ctx->locks.unlock(ctx->locks.user, FZ_LOCK_FREETYPE); }
        } lock(ctx);
        const FT_CharMap kept = face->charmap;
        try {
            for (int i = 0; i < face->num_charmaps; ++i) {
                if (face->charmaps[i]->encoding != FT_ENCODING_UNICODE || FT_Set_Charmap(face, face->charmaps[i]) != 0)
                    continue;
                FT_UInt gid = 0;
                for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0; c = FT_Get_Next_Char(face, c, &gid))
                    pairs.emplace_back(int(gid), int(c));
                break;
            }
        } catch (...) {
            restoreCharmap(face, kept);
            throw;
        }
        restoreCharmap(face, kept);
    }
    for (const auto& p : pairs)
        out.emplace(p); // a glyph shown for several characters answers the lowest
    return out;
}

// Passes text on to the text device with the characters the document left unknown (U+FFFD, as
// MuPDF reads a glyph without a ToUnicode entry) taken from the font's own cmap.
struct KnownCharacters {
    ForwardDevice base;
    std::map<fz_font*, std::map<int, int>>* fonts;
};

// The text again when some glyph's character is unknown; null otherwise. Throws fz errors.
fz_text* withKnownCharacters(fz_context* ctx, fz_device* dev, const fz_text* text)
{
    auto& fonts = *reinterpret_cast<KnownCharacters*>(dev)->fonts;
    bool unknown = false;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        bool spanUnknown = false;
        for (int i = 0; i < span->len && !spanUnknown; ++i)
            spanUnknown = span->items[i].ucs == 0xFFFD && span->items[i].gid > 0;
        if (!spanUnknown || fonts.count(span->font))
            continue;
        unknown = true;
        int failed = 0;
        try {
            fonts.emplace(span->font, charactersOfGlyphs(ctx, span->font));
        } catch (...) {
            failed = 1;
        }
        if (failed)
            fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    }
    for (const fz_text_span* span = text->head; span && !unknown; span = span->next)
        for (int i = 0; i < span->len && !unknown; ++i)
            unknown = span->items[i].ucs == 0xFFFD && span->items[i].gid > 0;
    if (!unknown)
        return nullptr;
    fz_text* out = fz_new_text(ctx);
    fz_try(ctx)
    {
        for (const fz_text_span* span = text->head; span; span = span->next) {
            const auto found = fonts.find(span->font);
            for (int i = 0; i < span->len; ++i) {
                const fz_text_item& item = span->items[i];
                uint32_t chars[18] = {uint32_t(item.ucs)};
                int count = 1;
                if (item.ucs == 0xFFFD && item.gid > 0 && found != fonts.end()) {
                    const auto c = found->second.find(item.gid);
                    if (c != found->second.end())
                        chars[0] = uint32_t(c->second);
                    // Arabic presentation forms (the cmap's shaped letters and ligatures) read as
                    // the letters they show.
                    if ((chars[0] >= 0xFB50 && chars[0] <= 0xFDFF) || (chars[0] >= 0xFE70 && chars[0] <= 0xFEFF))
                        count = std::max(1, ucdn_compat_decompose(chars[0], chars));
                }
                fz_matrix trm = span->trm;
                trm.e = item.x;
                trm.f = item.y;
                for (int k = 0; k < count; ++k)
                    fz_show_glyph(ctx, out, span->font, trm, k == 0 ? item.gid : -1, int(chars[k]), span->wmode,
                                  span->bidi_level, fz_bidi_direction(span->markup_dir),
                                  fz_text_language(span->language));
            }
        }
    }
    fz_catch(ctx)
    {
        fz_drop_text(ctx, out);
        fz_rethrow(ctx);
    }
    return out;
}

template <class F>
void passKnown(fz_context* ctx, fz_device* dev, const fz_text* text, F&& pass)
{
    fz_text* known = withKnownCharacters(ctx, dev, text);
    fz_try(ctx) pass(known ? known : text);
    fz_always(ctx) fz_drop_text(ctx, known);
    fz_catch(ctx) fz_rethrow(ctx);
}

fz_device* newKnownCharactersDevice(fz_context* ctx, fz_device* target, std::map<fz_font*, std::map<int, int>>* fonts)
{
    auto* dev = newForwardDeviceOf<KnownCharacters>(ctx, target);
    dev->fonts = fonts;
    dev->base.super.fill_text = [](fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix m, fz_colorspace* cs,
                                   const float* c, float a, fz_color_params cp) {
        passKnown(ctx, d, t, [&](const fz_text* x) { fz_fill_text(ctx, forwardTarget(d), x, m, cs, c, a, cp); });
    };
    dev->base.super.stroke_text = [](fz_context* ctx, fz_device* d, const fz_text* t, const fz_stroke_state* s,
                                     fz_matrix m, fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
        passKnown(ctx, d, t, [&](const fz_text* x) { fz_stroke_text(ctx, forwardTarget(d), x, s, m, cs, c, a, cp); });
    };
    dev->base.super.clip_text = [](fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix m, fz_rect r) {
        passKnown(ctx, d, t, [&](const fz_text* x) { fz_clip_text(ctx, forwardTarget(d), x, m, r); });
    };
    dev->base.super.clip_stroke_text = [](fz_context* ctx, fz_device* d, const fz_text* t, const fz_stroke_state* s,
                                          fz_matrix m, fz_rect r) {
        passKnown(ctx, d, t, [&](const fz_text* x) { fz_clip_stroke_text(ctx, forwardTarget(d), x, s, m, r); });
    };
    dev->base.super.ignore_text = [](fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix m) {
        passKnown(ctx, d, t, [&](const fz_text* x) { fz_ignore_text(ctx, forwardTarget(d), x, m); });
    };
    return &dev->base.super;
}

bool isRightToLeft(int c)
{
    const int bidi = ucdn_get_bidi_class(uint32_t(c));
    return bidi == UCDN_BIDI_CLASS_R || bidi == UCDN_BIDI_CLASS_AL;
}

bool isMark(int c)
{
    return ucdn_get_bidi_class(uint32_t(c)) == UCDN_BIDI_CLASS_NSM;
}

// Whether the character goes with the glyph before it: a mark, or a further character of one
// glyph (MuPDF gives those no width, at the glyph's end).
bool joinsPrevious(const fz_stext_char* ch)
{
    return isMark(ch->c) || (std::fabs(ch->quad.lr.x - ch->quad.ll.x) < 1e-3f && std::fabs(ch->quad.lr.y - ch->quad.ll.y) < 1e-3f);
}

// A line's characters in reading order: a right-to-left run that MuPDF kept in the order its
// glyphs were drawn left to right (visual order) is turned round glyph by glyph, the marks and
// further characters of each glyph kept after it, so that its text reads as written and each
// character keeps its box.
std::vector<const fz_stext_char*> readingOrder(const fz_stext_line* line)
{
    std::vector<const fz_stext_char*> chars;
    for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next)
        chars.push_back(ch);
    const auto along = [line](const fz_stext_char* ch) {
        const fz_point c = fz_make_point((ch->quad.ll.x + ch->quad.lr.x) / 2, (ch->quad.ll.y + ch->quad.lr.y) / 2);
        return c.x * line->dir.x + c.y * line->dir.y;
    };
    size_t i = 0;
    while (i < chars.size()) {
        if (!isRightToLeft(chars[i]->c) || joinsPrevious(chars[i])) {
            ++i;
            continue;
        }
        // The run: glyphs of right-to-left letters, with what joins them and the spaces between.
        std::vector<std::pair<size_t, size_t>> clusters{{i, i + 1}};
        size_t end = i + 1;
        for (size_t k = i + 1; k < chars.size(); ++k) {
            if (joinsPrevious(chars[k]) && clusters.back().second == k) {
                clusters.back().second = k + 1;
            } else if (isRightToLeft(chars[k]->c)) {
                clusters.emplace_back(k, k + 1);
            } else if (chars[k]->c == ' ') {
                continue;
            } else {
                break;
            }
            end = k + 1;
        }
        const size_t last = clusters.back().first;
        if (clusters.size() > 1 && along(chars[last]) > along(chars[i])) {
            // Spaces between the letters go round with them.
            std::vector<const fz_stext_char*> turned;
            for (size_t k = end; k > i;) {
                auto cluster = std::find_if(clusters.begin(), clusters.end(),
                                            [&](const std::pair<size_t, size_t>& c) { return c.second == k; });
                if (cluster == clusters.end()) {
                    turned.push_back(chars[--k]);
                    continue;
                }
                turned.insert(turned.end(), chars.begin() + long(cluster->first), chars.begin() + long(cluster->second));
                k = cluster->first;
            }
            std::copy(turned.begin(), turned.end(), chars.begin() + long(i));
        }
        i = end;
    }
    return chars;
}

// Appends the text of the display lists, in page space, the lines numbered on from `line`.
void appendText(fz_context* ctx, const std::vector<LocalList>& lists, const fz_stext_options& options,
                const fz_matrix& pageCtm, const fz_rect& crop, TextSnapshot* snapshot, int* line,
                Extents* extents)
{
    LocalStext stext(ctx, fzCall(ctx, [&] { return fz_new_stext_page(ctx, fz_transform_rect(crop, pageCtm)); }));
    {
        fz_stext_page* page = stext.get();
        LocalDevice device(ctx, fzCall(ctx, [&] { return fz_new_stext_device(ctx, page, &options); }));
        std::map<fz_font*, std::map<int, int>> fonts;
        LocalDevice known(ctx, fzCall(ctx, [&] { return newKnownCharactersDevice(ctx, device.get(), &fonts); }));
        fz_device* dev = known.get();
        for (const LocalList& list : lists) {
            if (fz_display_list* l = list.get())
                fzCall(ctx, [&] { fz_run_display_list(ctx, l, dev, fz_identity, fz_infinite_rect, nullptr); });
        }
        fzCall(ctx, [&] { fz_close_device(ctx, dev); });
    }
    const fz_matrix toPage = fz_invert_matrix(pageCtm);
    // Text wholly outside the crop box is not on the page; what reaches over its edge is cut.
    for (fz_stext_block* block = stext.get()->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* ln = block->u.t.first_line; ln; ln = ln->next, ++*line) {
            for (const fz_stext_char* ch : readingOrder(ln)) {
                const fz_rect r = fz_rect_from_quad(fz_transform_quad(characterQuad(ctx, ch, extents), toPage));
                const fz_rect box = fz_make_rect(std::max(r.x0, crop.x0), std::max(r.y0, crop.y0),
                                                 std::min(r.x1, crop.x1), std::min(r.y1, crop.y1));
                if (box.x0 > box.x1 || box.y0 > box.y1)
                    continue;
                snapshot->chars.push_back(TextChar{char32_t(ch->c), box, *line});
            }
        }
    }
}

} // namespace

std::shared_ptr<const TextSnapshot> takeTextSnapshot(fz_context* ctx, DocCore& core, uint64_t pageId, PageLists& lists)
{
    auto snapshot = std::make_shared<TextSnapshot>();
    const BudgetScope scope(core.budget);
    PageGeometry geometry;
    if (!core.backend->pageGeometry(ctx, pageId, &geometry))
        return snapshot;
    // OFD places every character itself: gaps between them are no spaces.
    fz_stext_options options = {};
    if (core.backend->format() == DocFormat::Ofd)
        options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    const fz_matrix pageCtm = core.backend->pageCtm(ctx, pageId);
    // The content apart, so that its lines never take in the text of an annotation over them.
    std::vector<LocalList> content;
    content.emplace_back(ctx, lists.acquire(ctx, core, pageId, ListContent));
    std::vector<LocalList> annotations;
    for (ListKind kind : {ListAnnots, ListWidgets})
        annotations.emplace_back(ctx, lists.acquire(ctx, core, pageId, kind));
    Extents extents;
    int line = 0;
    appendText(ctx, content, options, pageCtm, geometry.cropBox, snapshot.get(), &line, &extents);
    snapshot->contentCount = snapshot->chars.size();
    appendText(ctx, annotations, options, pageCtm, geometry.cropBox, snapshot.get(), &line, &extents);
    return snapshot;
}

} // namespace kestrum
