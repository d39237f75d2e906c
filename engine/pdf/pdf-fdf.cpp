// FDF files of a PDF document's annotations: a small PDF file whose catalogue holds
// /FDF << /Annots [...] /F (...) >>, under the header of an FDF file. MuPDF reads them as it
// reads damaged PDF files.
#include "pdf-annots.h"
#include "pdf-backend.h"

#include "core/form-data.h"
#include "core/fz-holders.h"

#include <algorithm>
#include <cstring>

namespace kestrum {

namespace {

using LocalGraftMap = FzLocal<pdf_graft_map, pdf_drop_graft_map>;

// importFdf leaves entries of /Annots past this count unread, without an error.
constexpr size_t kMaxFdfAnnots = 100000;
// Eight characters, as many as "%PDF-1.7" has; writeFdf lays it over the old header and needs both
// lengths equal.
constexpr char kFdfHeader[] = "%FDF-1.2";

// A new FDF document holding no annotations; /F is fileName unless it is empty.
pdf_document* newFdf(fz_context* ctx, const std::string& fileName)
{
    return fzCall(ctx, [&] {
        // Made before fz_try and not changed inside it, so fdf needs no fz_var to be right in
        // fz_catch.
        pdf_document* fdf = pdf_create_document(ctx);
        fz_try(ctx)
        {
            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, fdf), PDF_NAME(Root));
            pdf_obj* dict = pdf_new_dict(ctx, fdf, 2);
            // Root takes over the reference before the dictionary is filled, so a later throw
            // frees it along with the document.
            pdf_dict_puts_drop(ctx, root, "FDF", dict);
            pdf_dict_put_array(ctx, dict, PDF_NAME(Annots), 8);
            if (!fileName.empty())
                pdf_dict_put_text_string(ctx, dict, PDF_NAME(F), fileName.c_str());
        }
        fz_catch(ctx)
        {
            pdf_drop_document(ctx, fdf);
            fz_rethrow(ctx);
        }
        return fdf;
    });
}

// The /Annots array, borrowed from fdf. A missing link on the way gives null, which MuPDF's
// getters pass on and pdf_array_len counts as 0.
pdf_obj* fdfAnnots(fz_context* ctx, pdf_document* fdf)
{
    return pdf_dict_get(ctx, pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, fdf), PDF_NAME(Root)), "FDF"),
                        PDF_NAME(Annots));
}

// The FDF document's bytes, with the FDF header in place of the PDF one (same length, so every
// offset stays right).
std::string writeFdf(fz_context* ctx, pdf_document* fdf)
{
    LocalBuffer buffer(ctx, fzCall(ctx, [&] { return fz_new_buffer(ctx, 4096); }));
    fzCall(ctx, [&] {
        fz_output* out = fz_new_output_with_buffer(ctx, buffer.get());
        fz_try(ctx)
        {
            pdf_write_options options = pdf_default_write_options;
            options.do_compress = 1;
            pdf_write_document(ctx, fdf, out, &options);
            // Closing flushes what the output still holds into the buffer; dropping it alone would
            // not.
            fz_close_output(ctx, out);
        }
        fz_always(ctx) fz_drop_output(ctx, out);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    unsigned char* data = nullptr;
    const size_t length = fz_buffer_storage(ctx, buffer.get(), &data);
    std::string bytes(reinterpret_cast<const char*>(data), length);
    // Without the terminating NUL: 9 - 1 = 8.
    const size_t header = sizeof kFdfHeader - 1;
    // Byte 8 must be the line feed, which shows that the old header has eight characters too;
    // another length would shift the offsets in the cross-reference data.
    if (bytes.size() < header || bytes.compare(0, 5, "%PDF-") != 0 || bytes[header] != '\n')
        throw std::runtime_error("unexpected file header");
    bytes.replace(0, header, kFdfHeader);
    return bytes;
}

// Opens FDF bytes; throws unless they start as an FDF file and hold an /FDF dictionary.
pdf_document* openFdf(fz_context* ctx, const std::string& bytes)
{
    // Bytes shorter than the five characters, or none, compare unequal and are refused here as
    // well.
    if (bytes.size() > kMaxFdfBytes || bytes.compare(0, 5, "%FDF-") != 0)
        throw std::runtime_error("not an FDF file");
    pdf_document* fdf = fzCall(ctx, [&] { return pdf::openPdfBytes(ctx, bytes.data(), bytes.size()); });
    // Frees the document if the check below throws; release() then hands it to the caller.
    pdf::LocalPdfDocument held(ctx, fdf);
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, fdf), PDF_NAME(Root));
    if (!pdf_is_dict(ctx, pdf_dict_gets(ctx, root, "FDF")))
        throw std::runtime_error("no FDF dictionary");
    return held.release();
}

} // namespace

// Tries a full open and drops the result. Running out of memory tells nothing about the file and
// is passed on, while another FzError or a runtime_error gives false.
bool isFdfFile(fz_context* ctx, const std::string& bytes)
{
    try {
        pdf::LocalPdfDocument fdf(ctx, openFdf(ctx, bytes));
        return true;
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        return false;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string emptyFdfFile(fz_context* ctx)
{
    // Without a file name /F is left out, and /Annots stays an empty array.
    pdf::LocalPdfDocument fdf(ctx, newFdf(ctx, std::string()));
    return writeFdf(ctx, fdf.get());
}

namespace pdf {

// Walks the pages in order and grafts a copy of each annotation, links and seals excepted, into a
// new FDF document. Without withAnnots no page is visited and /Annots stays empty.
std::string PdfBackend::exportFdf(fz_context* ctx, const std::string& fileName, bool withAnnots)
{
    LocalPdfDocument fdf(ctx, newFdf(ctx, fileName));
    auto* store = static_cast<PdfAnnotStore*>(annotStore(ctx));
    // One map serves all the copies, so an object that several annotations refer to is grafted
    // once.
    LocalGraftMap map(ctx, fzCall(ctx, [&] { return pdf_new_graft_map(ctx, fdf.get()); }));
    pdf_obj* annots = fdfAnnots(ctx, fdf.get());
    const int pages = withAnnots ? pageCount(ctx) : 0;
    for (int index = 0; index < pages; ++index) {
        for (const AnnotHandlePtr& handle : store->list(ctx, pageId(ctx, index))) {
            auto* annot = static_cast<PdfAnnot*>(handle.get());
            pdf_obj* dict = annot->ref();
            if (pdfAnnotSubtype(ctx, dict) == SubtypeLink || pdfIsSeal(ctx, dict))
                continue;
            fzCall(ctx, [&] {
                pdf_obj* copy = pdfStandaloneCopy(ctx, dict);
                pdf_obj* grafted = nullptr;
                // Set inside fz_try and read in fz_always, so its value must survive the longjmp
                // of an error.
                fz_var(grafted);
                fz_try(ctx)
                {
                    // The page index counts from 0. It is set before the graft so that the grafted
                    // object has it too.
                    pdf_dict_put_int(ctx, copy, PDF_NAME(Page), index);
                    grafted = pdf_graft_mapped_object(ctx, map.get(), copy);
                    // The array takes over the reference that pdf_add_object returns; grafted
                    // keeps its own, dropped below.
                    pdf_array_push_drop(ctx, annots, pdf_add_object(ctx, fdf.get(), grafted));
                }
                fz_always(ctx)
                {
                    pdf_drop_obj(ctx, grafted);
                    pdf_drop_obj(ctx, copy);
                }
                fz_catch(ctx) fz_rethrow(ctx);
            });
        }
    }
    return writeFdf(ctx, fdf.get());
}

// Adds the file's annotations to the pages their /Page names and returns the ids of the pages that
// gained one.
std::vector<uint64_t> PdfBackend::importFdf(fz_context* ctx, const std::string& bytes)
{
    LocalPdfDocument fdf(ctx, openFdf(ctx, bytes));
    auto* store = static_cast<PdfAnnotStore*>(annotStore(ctx));
    // Here the graft goes the other way, into m_doc.
    LocalGraftMap map(ctx, fzCall(ctx, [&] { return pdf_new_graft_map(ctx, m_doc); }));
    pdf_obj* annots = fdfAnnots(ctx, fdf.get());
    const int count = pdf_array_len(ctx, annots);
    const int pages = pageCount(ctx);
    std::vector<uint64_t> changed;
    for (int i = 0; i < count && size_t(i) < kMaxFdfAnnots; ++i) {
        pdf_obj* entry = pdf_array_get(ctx, annots, i);
        pdf_obj* page = pdf_dict_get(ctx, entry, PDF_NAME(Page));
        const int subtype = pdf_is_dict(ctx, entry) ? pdfAnnotSubtype(ctx, entry) : 0;
        // /Page must be an integer from 0 to pages - 1: with 3 pages, -1 and 3 are skipped. Links
        // and seals are passed over here too, whatever program wrote the file.
        if (!pdf_is_int(ctx, page) || pdf_to_int(ctx, page) < 0 || pdf_to_int(ctx, page) >= pages || !subtype
            || subtype == SubtypeLink || pdfIsSeal(ctx, entry))
            continue;
        const uint64_t id = pageId(ctx, pdf_to_int(ctx, page));
        pdf_obj* added = nullptr;
        try {
            added = fzCall(ctx, [&] {
            pdf_obj* copy = pdfStandaloneCopy(ctx, entry);
            pdf_obj* grafted = nullptr;
            // Needs no fz_var: the last call in fz_try sets it, and it is read only when nothing
            // was thrown.
            pdf_obj* ref = nullptr;
            fz_var(grafted);
            fz_try(ctx)
            {
                // /Page as an index belongs to the FDF file, so it goes before the copy enters the
                // document.
                pdf_dict_del(ctx, copy, PDF_NAME(Page));
                grafted = pdf_graft_mapped_object(ctx, map.get(), copy);
                ref = pdf_add_object(ctx, m_doc, grafted);
            }
            fz_always(ctx)
            {
                pdf_drop_obj(ctx, grafted);
                pdf_drop_obj(ctx, copy);
            }
            fz_catch(ctx) fz_rethrow(ctx);
            return ref;
        });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            continue; // an entry MuPDF cannot copy is left out
        }
        // A page with several new annotations is reported once, at the place of its first; an
        // insert that gives false reports nothing.
        if (store->insert(ctx, store->adopt(ctx, added, id), nullptr) && std::find(changed.begin(), changed.end(), id) == changed.end())
            changed.push_back(id);
    }
    return changed;
}

} // namespace pdf

} // namespace kestrum
