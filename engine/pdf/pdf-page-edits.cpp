// Page order edits of PDF documents: new, copied, removed and moved pages, and page rotation.
#include "pdf-backend.h"

#include "core/fz-call.h"
#include "pdf/pdf-text-fonts.h"

#include <algorithm>

namespace kestrum::pdf {

namespace {

// Page keys copied with a page; the first four are inherited from the page tree when the page
// has none of its own.
pdf_obj* copiedKey(int k)
{
    switch (k) {
    case 0: return PDF_NAME(Resources);
    case 1: return PDF_NAME(MediaBox);
    case 2: return PDF_NAME(CropBox);
    case 3: return PDF_NAME(Rotate);
    case 4: return PDF_NAME(Contents);
    case 5: return PDF_NAME(BleedBox);
    case 6: return PDF_NAME(TrimBox);
    case 7: return PDF_NAME(ArtBox);
    case 8: return PDF_NAME(UserUnit);
    default: return PDF_NAME(Group);
    }
}
// Counts the cases of copiedKey, the default included: k = 9 gives Group. Keys below
// kInheritedKeys are looked up through the page tree, so k = 3 (Rotate) may come from a parent
// node while k = 4 (Contents) is read from the page alone; a new inheritable key has to go before
// Contents.
constexpr int kCopiedKeys = 10;
constexpr int kInheritedKeys = 4;

// Annotations that stand on their own: links, form fields and pop-ups point into the rest of
// their document (its pages, its form) and are left behind.
bool copiedAnnot(fz_context* ctx, pdf_obj* annot)
{
    pdf_obj* subtype = pdf_dict_get(ctx, annot, PDF_NAME(Subtype));
    return pdf_is_dict(ctx, annot) && !pdf_name_eq(ctx, subtype, PDF_NAME(Link)) &&
           !pdf_name_eq(ctx, subtype, PDF_NAME(Widget)) && !pdf_name_eq(ctx, subtype, PDF_NAME(Popup));
}

} // namespace

// Runs after a change of the page order, since positions worked out before it no longer hold.
// m_loaded owns a reference to each loaded page, so these are dropped before the map is cleared.
void PdfBackend::pagesEdited(fz_context* ctx)
{
    pageTreeChanged(ctx);
    for (auto& entry : m_loaded)
        fz_drop_page(ctx, entry.second);
    m_loaded.clear();
}

uint64_t PdfBackend::insertPage(fz_context* ctx, int index)
{
    const int count = pageCount(ctx);
    // The place after the last page is allowed: with 3 pages, index 9 becomes 3 and appends. A
    // negative index becomes 0, because pdf_insert_page would take it as the end.
    const int at = std::clamp(index, 0, count);
    fzCall(ctx, [&] {
        pdf_obj* resources = pdf_new_dict(ctx, m_doc, 1);
        fz_buffer* contents = nullptr;
        pdf_obj* page = nullptr;
        // Both are set inside fz_try and read in fz_always; without fz_var their values could be
        // lost when an error jumps out.
        fz_var(contents);
        fz_var(page);
        fz_try(ctx)
        {
            contents = fz_new_buffer(ctx, 1);
            page = pdf_add_page(ctx, m_doc, fz_make_rect(0, 0, 595, 842), 0, resources, contents);
            pdf_insert_page(ctx, m_doc, at, page);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, page);
            fz_drop_buffer(ctx, contents);
            pdf_drop_obj(ctx, resources);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    pagesEdited(ctx);
    return pageId(ctx, at);
}

void PdfBackend::graftPage(fz_context* ctx, int at, pdf_document* source, int index)
{
    // The graft map remembers which objects were already copied, so pages taken from one source in
    // a row share their fonts and images. Sources are compared by address, and the reference kept
    // below stops that address from being reused by another document. Both members are null before
    // the new map is made, so that a failure there leaves no stale pair.
    if (m_graftSource != source) {
        pdf_drop_graft_map(ctx, m_graft);
        m_graft = nullptr;
        pdf_drop_document(ctx, m_graftSource);
        m_graftSource = nullptr;
        m_graft = fzCall(ctx, [&] { return pdf_new_graft_map(ctx, m_doc); });
        m_graftSource = pdf_keep_document(ctx, source);
    }
    fzCall(ctx, [&] {
        pdf_obj* from = pdf_lookup_page_obj(ctx, source, index);
        pdf_obj* dict = pdf_new_dict(ctx, m_doc, kCopiedKeys + 2);
        pdf_obj* ref = nullptr;
        fz_var(ref);
        fz_try(ctx)
        {
            pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Page));
            for (int k = 0; k < kCopiedKeys; ++k) {
                // The copy gets a parent in another tree, so what the source page inherits has to
                // be written into the page itself.
                pdf_obj* value = k < kInheritedKeys ? pdf_dict_get_inheritable(ctx, from, copiedKey(k))
                                                    : pdf_dict_get(ctx, from, copiedKey(k));
                if (value)
                    pdf_dict_put_drop(ctx, dict, copiedKey(k), pdf_graft_mapped_object(ctx, m_graft, value));
            }
            // Added before its annotations are copied, because each of them points back to the
            // page through P.
            ref = pdf_add_object(ctx, m_doc, dict);
            pdf_obj* annots = pdf_dict_get(ctx, from, PDF_NAME(Annots));
            const int n = pdf_array_len(ctx, annots);
            pdf_obj* copied = nullptr;
            for (int i = 0; i < n; ++i) {
                pdf_obj* annot = pdf_array_get(ctx, annots, i);
                if (!copiedAnnot(ctx, annot))
                    continue;
                // A shallow copy without its page and pop-up, so that grafting takes nothing else.
                pdf_obj* shallow = pdf_copy_dict(ctx, annot);
                pdf_obj* made = nullptr;
                fz_var(made);
                fz_try(ctx)
                {
                    pdf_dict_del(ctx, shallow, PDF_NAME(P));
                    pdf_dict_del(ctx, shallow, PDF_NAME(Popup));
                    pdf_dict_del(ctx, shallow, PDF_NAME(Parent));
                    // The annotation replied to may name the source page in its own P, and
                    // grafting follows references all the way.
                    pdf_dict_del(ctx, shallow, PDF_NAME(IRT));
                    made = pdf_graft_mapped_object(ctx, m_graft, shallow);
                    pdf_obj* added = pdf_add_object(ctx, m_doc, made);
                    pdf_dict_put(ctx, added, PDF_NAME(P), ref);
                    // Made with the first annotation kept, so a page without one gets no Annots
                    // key.
                    if (!copied)
                        copied = pdf_dict_put_array(ctx, ref, PDF_NAME(Annots), n);
                    pdf_array_push_drop(ctx, copied, added);
                }
                fz_always(ctx)
                {
                    pdf_drop_obj(ctx, made);
                    pdf_drop_obj(ctx, shallow);
                }
                fz_catch(ctx) fz_rethrow(ctx);
            }
            // Placed last: an error while copying leaves the page tree as it was.
            pdf_insert_page(ctx, m_doc, at, ref);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, ref);
            pdf_drop_obj(ctx, dict);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

uint64_t PdfBackend::importPage(fz_context* ctx, int index, DocumentBackend& source, uint64_t sourceId)
{
    const int at = std::clamp(index, 0, pageCount(ctx));
    const int from = source.pageIndex(ctx, sourceId);
    if (from < 0)
        throw std::runtime_error("no such source page");
    if (auto* pdf = dynamic_cast<PdfBackend*>(&source)) {
        if (pdf == this)
            throw std::runtime_error("a page is copied from another document");
        graftPage(ctx, at, pdf->document(), from);
    } else {
        if (!m_drawnFonts)
            m_drawnFonts = std::make_unique<TextFonts>(ctx);
        m_drawnFonts->use(ctx);
        fz_point origin;
        // Tells the catch block whether the page was placed. With 5 pages before and 6 after the
        // error, the one at this position is the new page; with 5 still, deleting there would take
        // a page the document already had.
        const int before = fzCall(ctx, [&] { return pdf_count_pages(ctx, m_doc); });
        try {
            addPage(ctx, m_doc, source, sourceId, *m_drawnFonts, &origin, at);
        } catch (...) {
            // A page left in part after it was placed (its annotations) goes again.
            if (fzCall(ctx, [&] { return pdf_count_pages(ctx, m_doc); }) > before)
                fzCall(ctx, [&] { pdf_delete_page(ctx, m_doc, at); });
            pagesEdited(ctx);
            throw;
        }
        m_drawnFonts->writeUnicodeMaps(m_doc);
        // Fonts the earlier pages share were rewritten: none is read from the store again.
        fzCall(ctx, [&] { pdf_empty_store(ctx, m_doc); });
    }
    pagesEdited(ctx);
    return pageId(ctx, at);
}

bool PdfBackend::removePage(fz_context* ctx, uint64_t id)
{
    const int index = pageIndex(ctx, id);
    if (index < 0)
        return false;
    fzCall(ctx, [&] { pdf_delete_page(ctx, m_doc, index); });
    pagesEdited(ctx);
    return true;
}

bool PdfBackend::movePage(fz_context* ctx, uint64_t id, int index)
{
    const int from = pageIndex(ctx, id);
    if (from < 0)
        return false;
    // The moved page itself counts, so the last position is one less than in insertPage. This is
    // the place after the move: of 5 pages, moving 1 to 4 leaves 4 after the deletion, and
    // inserting at 4 puts the page at the end.
    const int to = std::clamp(index, 0, pageCount(ctx) - 1);
    if (to == from)
        return true;
    fzCall(ctx, [&] {
        // The lookup only lends the page; without a reference of its own, deleting it from the
        // tree could free it before it is inserted again.
        pdf_obj* page = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, m_doc, from));
        fz_try(ctx)
        {
            pdf_delete_page(ctx, m_doc, from);
            pdf_insert_page(ctx, m_doc, to, page);
        }
        fz_always(ctx) { pdf_drop_obj(ctx, page); }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    pagesEdited(ctx);
    return true;
}

void PdfBackend::setPageRotation(fz_context* ctx, uint64_t id, int degrees)
{
    pdf_obj* page = pageObject(ctx, id);
    if (!page)
        return;
    // Set on the page itself, where it overrides a Rotate inherited from the tree. No page changes
    // place, so only this loaded page is forgotten.
    fzCall(ctx, [&] { pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), degrees); });
    forgetLoadedPage(ctx, id);
}

} // namespace kestrum::pdf
