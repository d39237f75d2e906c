#include "text-snapshot.h"

#include "fz-holders.h"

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
            out += U"\r\n";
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

} // namespace

std::shared_ptr<const TextSnapshot> takeTextSnapshot(fz_context* ctx, DocCore& core, uint64_t pageId, PageLists& lists)
{
    auto snapshot = std::make_shared<TextSnapshot>();
    const BudgetScope scope(core.budget);
    PageGeometry geometry;
    if (!core.backend->pageGeometry(ctx, pageId, &geometry))
        return snapshot;
    const bool ofd = core.backend->format() == DocFormat::Ofd;
    // The text of the whole page, its annotations and form fields included.
    std::vector<LocalList> held;
    for (ListKind kind : {ListContent, ListAnnots, ListWidgets})
        held.emplace_back(ctx, lists.acquire(ctx, core, pageId, kind));
    // OFD places every character itself: gaps between them are no spaces.
    fz_stext_options options = {};
    if (ofd)
        options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    const fz_matrix pageCtm = core.backend->pageCtm(ctx, pageId);
    const fz_rect bounds = fz_transform_rect(geometry.cropBox, pageCtm);
    LocalStext stext(ctx, fzCall(ctx, [&] { return fz_new_stext_page(ctx, bounds); }));
    {
        fz_stext_page* page = stext.get();
        LocalDevice device(ctx, fzCall(ctx, [&] { return fz_new_stext_device(ctx, page, &options); }));
        fz_device* dev = device.get();
        for (const LocalList& list : held) {
            if (fz_display_list* l = list.get())
                fzCall(ctx, [&] { fz_run_display_list(ctx, l, dev, fz_identity, fz_infinite_rect, nullptr); });
        }
        fzCall(ctx, [&] { fz_close_device(ctx, dev); });
    }
    const fz_matrix toPage = fz_invert_matrix(pageCtm);
    // Text wholly outside the crop box is not on the page; what reaches over its edge is cut.
    const fz_rect crop = geometry.cropBox;
    Extents extents;
    int line = 0;
    for (fz_stext_block* block = stext.get()->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* ln = block->u.t.first_line; ln; ln = ln->next, ++line) {
            for (fz_stext_char* ch = ln->first_char; ch; ch = ch->next) {
                const fz_rect r = fz_rect_from_quad(fz_transform_quad(characterQuad(ctx, ch, &extents), toPage));
                const fz_rect box = fz_make_rect(std::max(r.x0, crop.x0), std::max(r.y0, crop.y0),
                                                 std::min(r.x1, crop.x1), std::min(r.y1, crop.y1));
                if (box.x0 > box.x1 || box.y0 > box.y1)
                    continue;
                snapshot->chars.push_back(TextChar{char32_t(ch->c), box, line});
            }
        }
    }
    return snapshot;
}

} // namespace kestrum
