// New pages, page boxes and the outline of PDF documents.
#include "pdf-backend.h"

#include "core/fz-call.h"
#include "core/pause-device.h"
#include "pdf/pdf-annots.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kestrum::pdf {

namespace {

constexpr int kMaxOutlineItems = 100000;
// Deeper entries are cut while the rest stays: an outline of 100 levels is loaded and listed with
// depths 0 to 63. Past kMaxLoadedOutlineDepth the whole outline is left out.
constexpr int kMaxOutlineDepth = 64;
// Levels of items MuPDF's outline loading, which recurses per level, is given.
constexpr int kMaxLoadedOutlineDepth = 256;
// Bounds annotations and form widgets together in pageAnnots, and the Annots entries read by
// pageBytes.
constexpr size_t kMaxAnnots = 100000;
// Objects a page's bytes are counted over at most.
constexpr size_t kMaxCountedObjects = 100000;

// The stored bytes of the streams drawing a page reads: its contents, the forms, tiling patterns,
// soft masks and Type3 glyphs of its resources (and of theirs), its annotations' appearances.
// Each object counts once, with the bytes it holds: its /Length within what the file holds after
// the stream's start, or the bytes it was replaced by. MuPDF calls only.
class StreamBytes {
public:
    StreamBytes(fz_context* ctx, pdf_document* doc) : m_ctx(ctx), m_doc(doc) {}
    uint64_t total() const { return m_total; }

    void stream(pdf_obj* obj)
    {
        // The object is marked as seen before its resources are followed, so a form that names
        // itself ends here the second time.
        if (!pdf_is_stream(m_ctx, obj) || !first(obj))
            return;
        m_total += held(obj);
        resources(pdf_dict_get(m_ctx, obj, PDF_NAME(Resources)));
    }
    // A stream, or an array or dictionary of them (contents, appearance states).
    void streams(pdf_obj* obj)
    {
        // Tested before first(), since stream() marks the object itself; marked here already, it
        // would be taken as counted and add nothing.
        if (pdf_is_stream(m_ctx, obj))
            return stream(obj);
        if (!first(obj))
            return;
        if (pdf_is_array(m_ctx, obj))
            for (int i = 0, n = pdf_array_len(m_ctx, obj); i < n; ++i)
                stream(pdf_array_get(m_ctx, obj, i));
        else if (pdf_is_dict(m_ctx, obj))
            for (int i = 0, n = pdf_dict_len(m_ctx, obj); i < n; ++i)
                stream(pdf_dict_get_val(m_ctx, obj, i));
    }
    void resources(pdf_obj* res)
    {
        if (!pdf_is_dict(m_ctx, res) || !first(res))
            return;
        each(pdf_dict_get(m_ctx, res, PDF_NAME(XObject)), [&](pdf_obj* x) {
            // Image XObjects add nothing to the total.
            if (pdf_name_eq(m_ctx, pdf_dict_get(m_ctx, x, PDF_NAME(Subtype)), PDF_NAME(Form)))
                stream(x);
        });
        // Shading patterns are plain dictionaries, which stream() passes over.
        each(pdf_dict_get(m_ctx, res, PDF_NAME(Pattern)), [&](pdf_obj* p) { stream(p); });
        each(pdf_dict_get(m_ctx, res, PDF_NAME(ExtGState)), [&](pdf_obj* gs) {
            // An SMask may also be the name None; the lookup of G then gives null, which is no
            // stream.
            stream(pdf_dict_get(m_ctx, pdf_dict_get(m_ctx, gs, PDF_NAME(SMask)), PDF_NAME(G)));
        });
        each(pdf_dict_get(m_ctx, res, PDF_NAME(Font)), [&](pdf_obj* font) {
            // Fonts of other kinds are skipped with their embedded files. A Type3 font is marked
            // before its glyphs and resources are followed, as those can lead back to it.
            if (!pdf_name_eq(m_ctx, pdf_dict_get(m_ctx, font, PDF_NAME(Subtype)), PDF_NAME(Type3)) || !first(font))
                return;
            streams(pdf_dict_get(m_ctx, font, PDF_NAME(CharProcs)));
            resources(pdf_dict_get(m_ctx, font, PDF_NAME(Resources)));
        });
    }

private:
    uint64_t held(pdf_obj* obj)
    {
        const int num = pdf_to_num(m_ctx, obj);
        if (num <= 0 || num >= pdf_xref_len(m_ctx, m_doc))
            return 0;
        const pdf_xref_entry* x = pdf_get_xref_entry_no_null(m_ctx, m_doc, num);
        // A buffer in memory takes the place of the bytes in the file, so neither Length nor the
        // offset matters then.
        if (x->stm_buf)
            return x->stm_buf->len;
        const int64_t length = pdf_to_int64(m_ctx, pdf_dict_get(m_ctx, obj, PDF_NAME(Length)));
        const int64_t file = fileLength();
        if (length <= 0 || x->stm_ofs <= 0 || x->stm_ofs >= file)
            return 0;
        // Length is only a claim of the file: in a file of 1000 bytes, a stream starting at 900
        // with a Length of 5000 counts as 100.
        return uint64_t(std::min(length, file - x->stm_ofs));
    }
    // The bytes of the file the document was read from (MuPDF seeks its file before every read).
    int64_t fileLength()
    {
        // The size is asked for once, -1 meaning not yet. Without a file it stays 0, and held()
        // then counts only buffers in memory.
        if (m_fileLength < 0) {
            m_fileLength = 0;
            if (m_doc->file) {
                fz_seek(m_ctx, m_doc->file, 0, SEEK_END);
                m_fileLength = fz_tell(m_ctx, m_doc->file);
            }
        }
        return m_fileLength;
    }

    // False for an indirect object counted before, and for every object past the bound.
    bool first(pdf_obj* obj)
    {
        // Counts repeated and direct objects too, so the bound limits the work done and not just
        // the number of distinct objects.
        if (++m_visits > kMaxCountedObjects)
            return false;
        // A direct object has no number to remember and passes each time until the bound is
        // reached.
        return !pdf_is_indirect(m_ctx, obj) || m_seen.insert(pdf_to_num(m_ctx, obj)).second;
    }
    template <class F>
    void each(pdf_obj* dict, F&& f)
    {
        if (!pdf_is_dict(m_ctx, dict) || !first(dict))
            return;
        // The visit count is tested here as well, so a huge dictionary is not run through to its
        // end once the bound is passed.
        for (int i = 0, n = pdf_dict_len(m_ctx, dict); i < n && m_visits <= kMaxCountedObjects; ++i)
            f(pdf_dict_get_val(m_ctx, dict, i));
    }

    fz_context* m_ctx;
    pdf_document* m_doc;
    int64_t m_fileLength = -1;
    uint64_t m_total = 0;
    size_t m_visits = 0;
    std::set<int> m_seen;
};

// An annotation's appearance drawn for a conversion, within the work limit its page has: one
// whose forms fan out ends when that is spent.
void runAnnotBounded(fz_context* ctx, pdf_annot* annot, fz_device* dev, fz_matrix ctm, uint64_t limit)
{
    runBounded(
        ctx, dev, true,
        [&](fz_device* guarded, fz_cookie* cookie) {
            // Draws to the guarded device with the cookie it comes with, not to dev, since the
            // limit is kept through these two.
            fzCall(ctx, [&] { pdf_run_annot(ctx, annot, guarded, ctm, cookie); });
        },
        limit);
}

} // namespace

uint64_t PdfBackend::pageBytes(fz_context* ctx, uint64_t id)
{
    pdf_obj* page = pageObject(ctx, id);
    if (!page)
        return 0;
    // One counter serves the whole page, so a form used by both the contents and an annotation
    // counts once.
    StreamBytes bytes(ctx, m_doc);
    fzCall(ctx, [&] {
        bytes.streams(pdf_dict_get(ctx, page, PDF_NAME(Contents)));
        // Resources may come from a parent node, while Contents and Annots belong to the page
        // alone.
        bytes.resources(pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)));
        pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        for (int i = 0, n = pdf_array_len(ctx, annots); i < n && size_t(i) < kMaxAnnots; ++i) {
            pdf_obj* normal = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, i), PDF_NAME(AP)),
                                           PDF_NAME(N));
            // The normal appearance is one stream or a dictionary with a stream per state; with a
            // dictionary, the streams of all its states count, not just that of the state shown.
            bytes.streams(normal);
        }
    });
    return bytes.total();
}

namespace {

void flatten(fz_context* ctx, fz_document* doc, fz_outline* item, int depth, PdfBackend& model,
             std::vector<OutlineEntry>* out)
{
    // Siblings are taken by the loop and children by recursion, so entries come out in reading
    // order, parent first, and the recursion is no deeper than kMaxOutlineDepth. The size is
    // tested at each level, which ends all of them once the list is full.
    for (; item && out->size() < size_t(kMaxOutlineItems); item = item->next) {
        OutlineEntry entry;
        entry.title = item->title ? item->title : "";
        entry.depth = depth;
        // A negative page means the item leads to no page of this document; the entry keeps its
        // title and depth.
        if (item->page.page >= 0) {
            entry.page = fzCall(ctx, [&] { return fz_page_number_from_location(ctx, doc, item->page); });
            const uint64_t id = model.pageId(ctx, entry.page);
            // MuPDF gives NaN for a coordinate the destination leaves open. The entry then has its
            // page but no point.
            if (id && std::isfinite(item->x) && std::isfinite(item->y)) {
                // The outline point is in fitz space; page space is y up.
                entry.point = fz_transform_point_xy(item->x, item->y, fz_invert_matrix(model.pageCtm(ctx, id)));
                entry.hasPoint = true;
            }
        }
        out->push_back(std::move(entry));
        // An item at depth 63 loses its children, while its siblings are still listed.
        if (item->down && depth + 1 < kMaxOutlineDepth)
            flatten(ctx, doc, item->down, depth + 1, model, out);
    }
}

// Whether the /Outlines items nest deeper than kMaxLoadedOutlineDepth; walked without recursion,
// each object once.
bool outlineTooDeep(fz_context* ctx, pdf_document* doc)
{
    return fzCall(ctx, [&] {
        pdf_obj* outlines = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines");
        std::vector<std::pair<pdf_obj*, int>> todo{{pdf_dict_get(ctx, outlines, PDF_NAME(First)), 1}};
        std::set<int> seen;
        while (!todo.empty()) {
            // Copied out, because pop_back destroys the element.
            const auto [item, depth] = todo.back();
            todo.pop_back();
            if (!pdf_is_dict(ctx, item))
                continue;
            // First items start at depth 1, so level 256 passes and an item at 257 gives true.
            if (depth > kMaxLoadedOutlineDepth)
                return true;
            const int num = pdf_to_num(ctx, item);
            // Ends cycles through Next or First. Items without a number are not remembered: a
            // cycle needs a reference, and so a numbered object.
            if (num && !seen.insert(num).second)
                continue;
            // Next is pushed first so that First is popped first, and children are walked before
            // the following siblings.
            todo.emplace_back(pdf_dict_get(ctx, item, PDF_NAME(Next)), depth);
            todo.emplace_back(pdf_dict_get(ctx, item, PDF_NAME(First)), depth + 1);
        }
        return false;
    });
}

} // namespace

bool PdfBackend::appendPage(fz_context* ctx)
{
    fzCall(ctx, [&] {
        pdf_obj* resources = pdf_new_dict(ctx, m_doc, 1);
        fz_buffer* contents = nullptr;
        pdf_obj* page = nullptr;
        fz_var(contents);
        fz_var(page);
        fz_try(ctx)
        {
            contents = fz_new_buffer(ctx, 1);
            page = pdf_add_page(ctx, m_doc, fz_make_rect(0, 0, 595, 842), 0, resources, contents);
            // The position -1 means after the last page, so no page count is needed.
            pdf_insert_page(ctx, m_doc, -1, page);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, page);
            fz_drop_buffer(ctx, contents);
            pdf_drop_obj(ctx, resources);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    return true;
}

void PdfBackend::setPageBox(fz_context* ctx, uint64_t id, bool crop, const fz_rect& box)
{
    pdf_obj* page = pageObject(ctx, id);
    if (!page)
        return;
    // Written to the page itself, so a box inherited from the tree stays unchanged for the other
    // pages.
    fzCall(ctx, [&] { pdf_dict_put_rect(ctx, page, crop ? PDF_NAME(CropBox) : PDF_NAME(MediaBox), box); });
    // A loaded page keeps its own bounds: load it again on next use.
    auto loaded = m_loaded.find(id);
    if (loaded != m_loaded.end()) {
        // The map holds a plain pointer: erasing the entry alone would not release the page.
        fz_drop_page(ctx, loaded->second);
        m_loaded.erase(loaded);
    }
}

std::vector<OutlineEntry> PdfBackend::outline(fz_context* ctx)
{
    std::vector<OutlineEntry> entries;
    fz_document* doc = &m_doc->super;
    // Owns the loaded outline and frees it on return and when flatten throws.
    LocalOutline root(ctx);
    try {
        // Has to come before fz_load_outline, whose recursion could use up the stack on a deeply
        // nested outline.
        if (outlineTooDeep(ctx, m_doc))
            return entries; // left out as a broken one
        root.reset(fzCall(ctx, [&] { return fz_load_outline(ctx, doc); }));
    } catch (const FzError& e) {
        // Running out of memory says nothing about the file, so it is passed on and not shown as
        // an empty outline.
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        return entries; // a broken outline is left out
    }
    flatten(ctx, doc, root.get(), 0, *this, &entries);
    return entries;
}

std::vector<pdf_annot*> PdfBackend::pageAnnots(fz_context* ctx, uint64_t id)
{
    std::vector<pdf_annot*> list;
    // The cast holds because a pdf_page begins with its fz_page. The annotations listed belong to
    // this loaded page and are valid only as long as it is, so the list must not be kept past a
    // change that drops the page.
    auto* page = reinterpret_cast<pdf_page*>(loadedPage(ctx, id));
    if (!page)
        return list;
    for (pdf_annot* a = pdf_first_annot(ctx, page); a && list.size() < kMaxAnnots; a = pdf_next_annot(ctx, a))
        list.push_back(a);
    // MuPDF keeps widgets in a list apart. They follow the other annotations here, and this order
    // gives the index that eachAnnotation hands out and runAnnotation takes.
    for (pdf_annot* w = pdf_first_widget(ctx, page); w && list.size() < kMaxAnnots; w = pdf_next_widget(ctx, w))
        list.push_back(w);
    return list;
}

std::vector<AnnotationEntry> PdfBackend::annotations(fz_context* ctx, uint64_t id)
{
    std::vector<AnnotationEntry> entries;
    // pageCtm leads from page space to fitz space; its inverse brings the bounds MuPDF reports
    // back to page space.
    const fz_matrix toPage = fz_invert_matrix(pageCtm(ctx, id));
    // The store's handles by object number; without them the entries go without.
    std::map<int, AnnotHandlePtr> handles;
    try {
        for (const AnnotHandlePtr& handle : annotStore(ctx)->list(ctx, id))
            if (auto* own = dynamic_cast<PdfAnnot*>(handle.get()))
                handles.emplace(pdf_to_num(ctx, own->ref()), handle);
    } catch (...) {
        handles.clear();
    }
    for (pdf_annot* annot : pageAnnots(ctx, id)) {
        AnnotationEntry entry;
        const int number = pdf_to_num(ctx, pdf_annot_obj(ctx, annot));
        // The number is 0 for an annotation written directly into the Annots array; it is listed
        // without a handle.
        const auto found = number > 0 ? handles.find(number) : handles.end();
        if (found != handles.end())
            entry.handle = found->second;
        fzCall(ctx, [&] {
            entry.rect = fz_transform_rect(pdf_bound_annot(ctx, annot), toPage);
            entry.flags = pdf_annot_flags(ctx, annot);
            switch (pdf_annot_type(ctx, annot)) {
            case PDF_ANNOT_LINK: entry.kind = AnnotKind::Link; break;
            case PDF_ANNOT_HIGHLIGHT:
            // The four kinds of text markup are all reported as Highlight.
            case PDF_ANNOT_UNDERLINE:
            case PDF_ANNOT_SQUIGGLY:
            case PDF_ANNOT_STRIKE_OUT: entry.kind = AnnotKind::Highlight; break;
            case PDF_ANNOT_INK:
            case PDF_ANNOT_LINE:
            case PDF_ANNOT_SQUARE:
            case PDF_ANNOT_CIRCLE:
            case PDF_ANNOT_POLYGON:
            case PDF_ANNOT_POLY_LINE: entry.kind = AnnotKind::Path; break;
            case PDF_ANNOT_STAMP: entry.kind = AnnotKind::Stamp; break;
            case PDF_ANNOT_WATERMARK: entry.kind = AnnotKind::Watermark; break;
            case PDF_ANNOT_WIDGET: entry.kind = AnnotKind::Widget; break;
            default: entry.kind = AnnotKind::Other; break;
            }
        });
        // The text belongs to the annotation, so it is copied into the entry at once.
        const char* contents = fzCall(ctx, [&] { return pdf_annot_contents(ctx, annot); });
        entry.contents = contents ? contents : "";
        entries.push_back(std::move(entry));
    }
    return entries;
}

void PdfBackend::eachAnnotation(fz_context* ctx, uint64_t id,
                                const std::function<void(int, const AnnotationDraw&)>& each)
{
    const std::vector<pdf_annot*> list = pageAnnots(ctx, id);
    // Worked out once for the page, and not at all when nothing is drawn. Each annotation gets the
    // full limit, not a share of it.
    const uint64_t limit = list.empty() ? 0 : pageWorkLimit(ctx, *this, id);
    // The drawing function refers to the list, the index and the limit here, so the callback has
    // to use it before returning and must not store it.
    for (size_t i = 0; i < list.size(); ++i)
        each(int(i), [&](fz_device* dev, fz_matrix ctm) { runAnnotBounded(ctx, list[i], dev, ctm, limit); });
}

void PdfBackend::runAnnotation(fz_context* ctx, uint64_t id, int index, fz_device* dev, fz_matrix ctm)
{
    const std::vector<pdf_annot*> list = pageAnnots(ctx, id);
    // An index outside the list draws nothing.
    if (index >= 0 && size_t(index) < list.size())
        runAnnotBounded(ctx, list[size_t(index)], dev, ctm, pageWorkLimit(ctx, *this, id));
}

} // namespace kestrum::pdf
