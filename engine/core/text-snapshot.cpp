#include "text-snapshot.h"

#include "fz-holders.h"

#include <algorithm>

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

// Appends the text of the display lists, in page space, the lines numbered on from `line`.
void appendText(fz_context* ctx, const std::vector<LocalList>& lists, const fz_stext_options& options,
                const fz_matrix& pageCtm, const fz_rect& crop, TextSnapshot* snapshot, int* line)
{
    LocalStext stext(ctx, fzCall(ctx, [&] { return fz_new_stext_page(ctx, fz_transform_rect(crop, pageCtm)); }));
    {
        fz_stext_page* page = stext.get();
        LocalDevice device(ctx, fzCall(ctx, [&] { return fz_new_stext_device(ctx, page, &options); }));
        fz_device* dev = device.get();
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
            for (fz_stext_char* ch = ln->first_char; ch; ch = ch->next) {
                const fz_rect r = fz_rect_from_quad(fz_transform_quad(ch->quad, toPage));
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
    int line = 0;
    appendText(ctx, content, options, pageCtm, geometry.cropBox, snapshot.get(), &line);
    snapshot->contentCount = snapshot->chars.size();
    appendText(ctx, annotations, options, pageCtm, geometry.cropBox, snapshot.get(), &line);
    return snapshot;
}

} // namespace kestrum
