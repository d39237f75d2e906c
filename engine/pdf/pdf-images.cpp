// Images placed on PDF pages: image XObjects drawn by a content stream appended to the page.
#include "pdf-backend.h"

#include "core/fz-call.h"
#include "core/number-text.h"

#include <cstdio>
#include <string>

namespace kestrum::pdf {

pdf_obj* pageXObjects(fz_context* ctx, pdf_document* doc, pdf_obj* page)
{
    pdf_obj* resources = pdf_dict_get(ctx, page, PDF_NAME(Resources));
    if (!pdf_is_dict(ctx, resources)) {
        pdf_obj* inherited = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
        resources = pdf_is_dict(ctx, inherited) ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc, 2);
        pdf_dict_put_drop(ctx, page, PDF_NAME(Resources), resources);
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    if (!pdf_is_dict(ctx, xobjects))
        xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 4);
    return xobjects;
}

pdf_obj* addStream(fz_context* ctx, pdf_document* doc, const char* data, size_t length)
{
    fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(data), length);
    pdf_obj* ref = nullptr;
    fz_try(ctx) ref = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) fz_rethrow(ctx);
    return ref;
}

namespace {

// Adds the image as an XObject under a free name "Im<n>"; answers n. MuPDF calls only.
int addXObject(fz_context* ctx, pdf_document* doc, pdf_obj* xobjects, fz_image* image)
{
    char name[32];
    int n = 0;
    for (;; ++n) {
        std::snprintf(name, sizeof name, "Im%d", n);
        if (!pdf_dict_gets(ctx, xobjects, name))
            break;
    }
    pdf_obj* ref = pdf_add_image(ctx, doc, image);
    fz_try(ctx) pdf_dict_puts(ctx, xobjects, name, ref);
    fz_always(ctx) pdf_drop_obj(ctx, ref);
    fz_catch(ctx) fz_rethrow(ctx);
    return n;
}

// Puts the old content between "q" and "Q", so a state it leaves behind cannot move the new
// drawing, and appends the new stream; MuPDF calls only.
void appendContent(fz_context* ctx, pdf_document* doc, pdf_obj* page, const char* text, size_t length)
{
    pdf_obj* old = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    const bool hasOld = pdf_is_array(ctx, old) ? pdf_array_len(ctx, old) > 0 : pdf_is_stream(ctx, old);
    pdf_obj* contents = pdf_new_array(ctx, doc, 4);
    pdf_obj* open = nullptr;
    pdf_obj* added = nullptr;
    fz_var(open);
    fz_var(added);
    fz_try(ctx)
    {
        if (hasOld) {
            open = addStream(ctx, doc, "q\n", 2);
            pdf_array_push(ctx, contents, open);
            if (pdf_is_array(ctx, old)) {
                const int n = pdf_array_len(ctx, old);
                for (int i = 0; i < n; ++i)
                    pdf_array_push(ctx, contents, pdf_array_get(ctx, old, i));
            } else {
                pdf_array_push(ctx, contents, old);
            }
            added = addStream(ctx, doc, text, length);
        } else {
            added = addStream(ctx, doc, text + 2, length - 2); // nothing to close
        }
        pdf_array_push(ctx, contents, added);
        pdf_dict_put(ctx, page, PDF_NAME(Contents), contents);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, added);
        pdf_drop_obj(ctx, open);
        pdf_drop_obj(ctx, contents);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

} // namespace

void PdfBackend::addImages(fz_context* ctx, uint64_t id, const std::vector<PlacedImage>& images)
{
    pdf_obj* page = pageObject(ctx, id);
    if (!page)
        throw std::runtime_error("no such page");
    pdf_document* doc = m_doc;
    pdf_obj* xobjects = fzCall(ctx, [&] { return pageXObjects(ctx, doc, page); });
    std::string content = "Q\n";
    for (const PlacedImage& placed : images) {
        fz_image* image = placed.image;
        const int n = fzCall(ctx, [&] { return addXObject(ctx, doc, xobjects, image); });
        const fz_matrix& m = placed.m;
        content += "q " + fixedText(m.a) + ' ' + fixedText(m.b) + ' ' + fixedText(m.c) + ' ' + fixedText(m.d) + ' ' +
                   fixedText(m.e) + ' ' + fixedText(m.f) + " cm /Im" + std::to_string(n) + " Do Q\n";
    }
    const char* text = content.c_str();
    const size_t length = content.size();
    fzCall(ctx, [&] { appendContent(ctx, doc, page, text, length); });
    // The loaded page read its content when it was loaded: load it again on next use.
    auto loaded = m_loaded.find(id);
    if (loaded != m_loaded.end()) {
        fz_drop_page(ctx, loaded->second);
        m_loaded.erase(loaded);
    }
}

} // namespace kestrum::pdf
