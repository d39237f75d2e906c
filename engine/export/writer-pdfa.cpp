// PDF/A-2b copies: the source PDF as it is when it embeds every font, otherwise (and for OFD)
// every page drawn anew with all its fonts embedded; then no encryption, no JavaScript, launch
// or other forbidden actions, printable annotations, an sRGB output intent and XMP metadata
// declaring part 2, conformance B, in step with the document information.
#include "writers.h"

#include "markup.h"
#include "pdfa-metadata.h"
#include "srgb-profile.h"

#include "core/convert.h"
#include "core/fz-holders.h"
#include "pdf/pdf-backend.h"

#include <mupdf/pdf.h>

#include <cstring>
#include <string>

#include <unistd.h>

namespace kestrum::exporting {

using pdf::LocalObj;
using pdf::LocalPdfDocument;

namespace {

const char* const kForbiddenActions[] = {"Launch", "JavaScript", "Sound",       "Movie", "ResetForm", "ImportData",
                                         "Hide",   "Rendition",  "SetOCGState", "Trans", "GoTo3DView"};

bool forbiddenAction(fz_context* ctx, pdf_obj* action)
{
    if (!pdf_is_dict(ctx, action))
        return false;
    const char* kind = pdf_to_name(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)));
    for (const char* name : kForbiddenActions)
        if (std::strcmp(kind, name) == 0)
            return true;
    return false;
}

// Whether the font dictionary carries its font program (Type 3 fonts are their own).
bool fontEmbedded(fz_context* ctx, pdf_obj* font)
{
    pdf_obj* subtype = pdf_dict_get(ctx, font, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Type3)))
        return true;
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0)))
        font = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
    pdf_obj* descriptor = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
    return pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile)) || pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2))
        || pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3));
}

// Calls each(object) for every object of the file that can be read.
template <class F>
void eachObject(fz_context* ctx, pdf_document* doc, F&& each)
{
    const int count = fzCall(ctx, [&] { return pdf_xref_len(ctx, doc); });
    for (int num = 1; num < count; ++num) {
        try {
            LocalObj obj(ctx, fzCall(ctx, [&] { return pdf_load_object(ctx, doc, num); }));
            each(obj.get());
        } catch (const FzError&) {
            // a damaged object stays as it is; writing drops what cannot be read
        }
    }
}

bool everyFontEmbedded(fz_context* ctx, pdf_document* doc)
{
    bool embedded = true;
    eachObject(ctx, doc, [&](pdf_obj* obj) {
        fzCall(ctx, [&] {
            if (!pdf_is_dict(ctx, obj) || !pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Font)))
                return;
            pdf_obj* subtype = pdf_dict_get(ctx, obj, PDF_NAME(Subtype));
            // Descendant fonts are checked through their Type 0 font.
            if (pdf_name_eq(ctx, subtype, PDF_NAME(CIDFontType0)) || pdf_name_eq(ctx, subtype, PDF_NAME(CIDFontType2)))
                return;
            if (!fontEmbedded(ctx, obj))
                embedded = false;
        });
    });
    return embedded;
}

// Takes out of one object what PDF/A forbids or requires otherwise.
void cleanObject(fz_context* ctx, pdf_obj* obj)
{
    if (!pdf_is_dict(ctx, obj))
        return;
    pdf_dict_del(ctx, obj, PDF_NAME(AA));
    pdf_dict_del(ctx, obj, PDF_NAME(JS));
    for (const char* key : {"A", "OpenAction", "Next"})
        if (forbiddenAction(ctx, pdf_dict_gets(ctx, obj, key)))
            pdf_dict_dels(ctx, obj, key);
    // Images are drawn as they are; transfer functions are not applied.
    pdf_dict_del(ctx, obj, PDF_NAME(Interpolate));
    pdf_dict_del(ctx, obj, PDF_NAME(TR));
    if (pdf_dict_get(ctx, obj, PDF_NAME(TR2)))
        pdf_dict_put(ctx, obj, PDF_NAME(TR2), PDF_NAME(Default));
    // Annotations print and are never hidden (pop-ups are left as they are).
    pdf_obj* subtype = pdf_dict_get(ctx, obj, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Annot))
        || (pdf_dict_get(ctx, obj, PDF_NAME(Rect)) && pdf_dict_get(ctx, obj, PDF_NAME(P)) && pdf_is_name(ctx, subtype))) {
        if (!pdf_name_eq(ctx, subtype, PDF_NAME(Popup))) {
            const int flags = pdf_dict_get_int(ctx, obj, PDF_NAME(F));
            pdf_dict_put_int(ctx, obj, PDF_NAME(F), (flags | PDF_ANNOT_IS_PRINT)
                                 & ~(PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW | PDF_ANNOT_IS_TOGGLE_NO_VIEW));
        }
    }
}

void cleanCatalog(fz_context* ctx, pdf_document* doc)
{
    fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_dict_del(ctx, root, PDF_NAME(AA));
        pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
        if (pdf_is_dict(ctx, names)) {
            pdf_dict_del(ctx, names, PDF_NAME(JavaScript));
            // Attached files would have to be PDF/A files themselves.
            pdf_dict_del(ctx, names, PDF_NAME(EmbeddedFiles));
        }
        pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        if (pdf_is_dict(ctx, form)) {
            pdf_dict_dels(ctx, form, "NeedAppearances");
            pdf_dict_del(ctx, form, PDF_NAME(XFA));
        }
        if (forbiddenAction(ctx, pdf_dict_gets(ctx, root, "OpenAction")))
            pdf_dict_dels(ctx, root, "OpenAction");
    });
    eachObject(ctx, doc, [&](pdf_obj* obj) { fzCall(ctx, [&] { cleanObject(ctx, obj); }); });
}

void putOutputIntent(fz_context* ctx, pdf_document* doc)
{
    const std::string bytes = srgbProfile();
    LocalBuffer held(ctx, fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }));
    fz_buffer* profile = held.get();
    fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* streamDict = pdf_new_dict(ctx, doc, 2);
        pdf_obj* stream = nullptr;
        fz_var(stream);
        fz_try(ctx)
        {
            pdf_dict_put_int(ctx, streamDict, PDF_NAME(N), 3);
            stream = pdf_add_stream(ctx, doc, profile, streamDict, 0);
            pdf_obj* intents = pdf_dict_put_array(ctx, root, PDF_NAME(OutputIntents), 1);
            pdf_obj* intent = pdf_array_push_dict(ctx, intents, 6);
            pdf_dict_put(ctx, intent, PDF_NAME(Type), PDF_NAME(OutputIntent));
            pdf_dict_put_name(ctx, intent, PDF_NAME(S), "GTS_PDFA1");
            pdf_dict_put_text_string(ctx, intent, PDF_NAME(OutputConditionIdentifier), "sRGB IEC61966-2.1");
            pdf_dict_put_text_string(ctx, intent, PDF_NAME(Info), "sRGB IEC61966-2.1");
            pdf_dict_puts_drop(ctx, intent, "RegistryName", pdf_new_text_string(ctx, "http://www.color.org"));
            pdf_dict_put(ctx, intent, PDF_NAME(DestOutputProfile), stream);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, stream);
            pdf_drop_obj(ctx, streamDict);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

// A file name, its file removed when it goes.
struct RemovedFile {
    explicit RemovedFile(std::string name) : path(std::move(name)) {}
    ~RemovedFile() { ::unlink(path.c_str()); }
    RemovedFile(const RemovedFile&) = delete;
    RemovedFile& operator=(const RemovedFile&) = delete;
    std::string path;
};

} // namespace

void writePdfa(ExportJob& job)
{
    fz_context* ctx = job.source.context();
    const int count = job.source.pageCount();
    const std::string& source = job.source.path();
    LocalPdfDocument doc(ctx);
    if (job.source.format() == DocFormat::Pdf) {
        doc.reset(fzCall(ctx, [&] { return pdf_open_document(ctx, source.c_str()); }));
        if (fzCall(ctx, [&] { return pdf_needs_password(ctx, doc.get()); }))
            throw ExportError("the source file is protected by a password");
        if (!everyFontEmbedded(ctx, doc.get()))
            doc.reset();
    }
    // Drawn anew into a file beside the output, page by page: every font the pages show is
    // embedded. It is read from there as the copy is written.
    const RemovedFile drawn(job.output + ".drawn");
    if (!doc) {
        {
            LocalOutput output(ctx, fzCall(ctx, [&] { return fz_new_output_with_path(ctx, drawn.path.c_str(), 0); }));
            writePdfFrom(
                ctx, job.source.model(), output.get(),
                [&](int done, int total) {
                    if (job.step)
                        job.step(done, total);
                    return true;
                },
                true, false); // attached files are left out below
            fz_output* out = output.get();
            fzCall(ctx, [&] { fz_close_output(ctx, out); });
        }
        doc.reset(fzCall(ctx, [&] { return pdf_open_document(ctx, drawn.path.c_str()); }));
    } else if (job.step) {
        for (int i = 1; i <= count; ++i)
            job.step(i, count);
    }
    pdf_document* d = doc.get();
    cleanCatalog(ctx, d);
    putOutputIntent(ctx, d);
    putPdfaMetadata(ctx, d);
    pdf_write_options options = pdf_default_write_options;
    options.do_compress = 1;
    options.do_garbage = 1;
    options.do_encrypt = PDF_ENCRYPT_NONE;
    const std::string& path = job.output;
    fzCall(ctx, [&] { pdf_save_document(ctx, d, path.c_str(), &options); });
}

} // namespace kestrum::exporting
