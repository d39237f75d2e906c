// A PDF annotation in its own form for the serialised record: a one-object PDF file holding
// the annotation dictionary and everything it refers to; and the way back into a page.
#include "pdf-annots.h"
#include "pdf-backend.h"

#include "core/fz-holders.h"

#include <cstring>
#include <stdexcept>

namespace kestrum::pdf {

namespace {

// Limit of 67108864 bytes, applied to the finished file on export and to the incoming bytes on
// import.
constexpr size_t kMaxNative = 64u << 20;

} // namespace

// Gives a shallow copy, owned by the caller, without the links to the page, parent, popup and
// replied-to annotation. Grafting follows each reference it meets, so a /P left in place would
// pull the page and what hangs from it into the copy.
pdf_obj* pdfStandaloneCopy(fz_context* ctx, pdf_obj* annot)
{
    pdf_obj* copy = pdf_copy_dict(ctx, annot);
    for (pdf_obj* key : {PDF_NAME(P), PDF_NAME(Parent), PDF_NAME(Popup), PDF_NAME(IRT)})
        pdf_dict_del(ctx, copy, key);
    return copy;
}

// Returns an empty string for a handle that is not a PdfAnnot. MuPDF failures leave as exceptions
// from fzCall, and a result over the limit throws std::length_error.
std::string PdfAnnotStore::exportNative(fz_context* ctx, AnnotHandle& annot)
{
    auto* h = dynamic_cast<PdfAnnot*>(&annot);
    if (!h)
        return std::string();
    fz_buffer* buffer = fzCall(ctx, [&] {
        pdf_document* out = pdf_create_document(ctx);
        pdf_graft_map* map = nullptr;
        pdf_obj* copy = nullptr;
        pdf_obj* grafted = nullptr;
        fz_buffer* buf = nullptr;
        fz_output* output = nullptr;
        // These are assigned inside fz_try and read in the clean-up blocks, so fz_var keeps their
        // values valid after a jump.
        fz_var(map);
        fz_var(copy);
        fz_var(grafted);
        fz_var(buf);
        fz_var(output);
        fz_try(ctx)
        {
            copy = pdfStandaloneCopy(ctx, h->ref());
            map = pdf_new_graft_map(ctx, out);
            grafted = pdf_graft_mapped_object(ctx, map, copy);
            pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, out), PDF_NAME(Root));
            // The annotation hangs from the catalog under this key, and importNative looks it up
            // by the same path, so the two spellings must stay equal.
            pdf_dict_puts_drop(ctx, root, "KstAnnot", pdf_add_object(ctx, out, grafted));
            buf = fz_new_buffer(ctx, 4096);
            output = fz_new_output_with_buffer(ctx, buf);
            pdf_write_options options = pdf_default_write_options;
            options.do_compress = 1;
            options.do_compress_fonts = 1;
            pdf_write_document(ctx, out, output, &options);
            // Closing flushes what is pending into the buffer; dropping the output alone does not
            // complete it.
            fz_close_output(ctx, output);
        }
        fz_always(ctx)
        {
            fz_drop_output(ctx, output);
            pdf_drop_obj(ctx, grafted);
            pdf_drop_obj(ctx, copy);
            pdf_drop_graft_map(ctx, map);
            pdf_drop_document(ctx, out);
        }
        fz_catch(ctx)
        {
            // The buffer is released here and not in fz_always, because on success it is the
            // result.
            fz_drop_buffer(ctx, buf);
            fz_rethrow(ctx);
        }
        return buf;
    });
    LocalBuffer held(ctx, buffer);
    unsigned char* bytes = nullptr;
    const size_t length = fz_buffer_storage(ctx, buffer, &bytes);
    if (length > kMaxNative)
        throw std::length_error("annotation too large for a record");
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Returns a handle that is not yet in the page's list; insert does that. Null means an unknown
// page, unsuitable bytes or another subtype.
AnnotHandlePtr PdfAnnotStore::importNative(fz_context* ctx, uint64_t pageId, const std::string& bytes, int subtype)
{
    pdf_obj* pageObj = pageObject(ctx, pageId);
    if (!pageObj || bytes.size() > kMaxNative || bytes.size() < 8 || std::memcmp(bytes.data(), "%PDF-", 5) != 0)
        return nullptr;
    pdf_document* doc = document();
    pdf_obj* ref = nullptr;
    try {
        ref = fzCall(ctx, [&] {
            pdf_document* src = nullptr;
            pdf_graft_map* map = nullptr;
            pdf_obj* copy = nullptr;
            pdf_obj* grafted = nullptr;
            fz_var(src);
            fz_var(map);
            fz_var(copy);
            fz_var(grafted);
            fz_try(ctx)
            {
                src = openPdfBytes(ctx, bytes.data(), bytes.size());
                pdf_obj* annot = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/KstAnnot");
                // The subtype is checked in the source file, before anything is grafted into this
                // document.
                if (!pdf_is_dict(ctx, annot) || pdfAnnotSubtype(ctx, annot) != subtype)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "no annotation of that kind");
                copy = pdfStandaloneCopy(ctx, annot);
                map = pdf_new_graft_map(ctx, doc);
                grafted = pdf_graft_mapped_object(ctx, map, copy);
                // The copy has lost its /P, so it is now given the page it is going to.
                pdf_dict_put(ctx, grafted, PDF_NAME(P), pageObj);
                pdf_obj* direct = grafted;
                // pdf_add_object_drop releases its argument even when it fails. Clearing grafted
                // first keeps fz_catch from dropping the same object twice.
                grafted = nullptr;
                grafted = pdf_add_object_drop(ctx, doc, direct);
            }
            fz_always(ctx)
            {
                pdf_drop_obj(ctx, copy);
                pdf_drop_graft_map(ctx, map);
                pdf_drop_document(ctx, src);
            }
            fz_catch(ctx)
            {
                pdf_drop_obj(ctx, grafted);
                fz_rethrow(ctx);
            }
            return grafted;
        });
    } catch (const FzError& e) {
        // Running out of memory is passed on; other MuPDF errors mean the bytes hold no usable
        // annotation and give null.
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        return nullptr;
    }
    // adopt takes over the reference returned above, so ref is not dropped here.
    AnnotHandlePtr handle = adopt(ctx, ref, pageId);
    if (handle->subtype(ctx) != subtype)
        return nullptr;
    return handle;
}

} // namespace kestrum::pdf
