/*
 * Finds out what of a form's /DA and /DR the annotations on a document's pages still depend on.
 * formDefaultsUse visits the annotations one by one, judges from flags, appearance and inherited
 * /DA whether a reader would build the look itself, and adds the result to one FormDefaultsUse. An
 * annotation that cannot be read counts as using everything, so errors lean towards keeping the
 * defaults.
 */
#include "pdf/pdf-form-defaults.h"

#include "core/fz-call.h"
#include "pdf/pdf-signing.h"

#include <cctype>
#include <cstring>

namespace kestrum::pdf {

namespace {

// Annotation flags under which nothing shows.
constexpr int kHidden = 2;
constexpr int kNoView = 32;

bool isDelimiter(char c)
{
    return std::strchr("()<>[]{}/% \t\r\n\f", c) != nullptr || c == '\0';
}

// The names the appearance string names, as MuPDF reads them (#xx for a byte).
void namesIn(const std::string& da, std::set<std::string>* out)
{
    // The inner loop stops on the delimiter, where the next search begins, so "/A/B" gives both A
    // and B.
    for (size_t at = da.find('/'); at != std::string::npos; at = da.find('/', at)) {
        std::string name;
        for (++at; at < da.size() && !isDelimiter(da[at]); ++at) {
            // Both digits must lie inside the string; otherwise the # stays as a plain character.
            // "/F#31" gives F1.
            if (da[at] == '#' && at + 2 < da.size() && std::isxdigit(static_cast<unsigned char>(da[at + 1])) &&
                std::isxdigit(static_cast<unsigned char>(da[at + 2]))) {
                name += char(std::stoi(da.substr(at + 1, 2), nullptr, 16));
                at += 2;
            } else {
                name += da[at];
            }
        }
        out->insert(name);
    }
}

// The appearance stream the annotation shows, or null; MuPDF calls.
pdf_obj* shownAppearance(fz_context* ctx, pdf_obj* annot)
{
    // /N is either the stream itself or a dictionary of states, from which /AS picks one. The
    // result is borrowed.
    pdf_obj* normal = pdf_dict_getp(ctx, annot, "AP/N");
    if (pdf_is_stream(ctx, normal))
        return normal;
    pdf_obj* state = pdf_dict_get(ctx, normal, pdf_dict_get(ctx, annot, PDF_NAME(AS)));
    return pdf_is_stream(ctx, state) ? state : nullptr;
}

} // namespace

FormDefaultsUse formDefaultsUse(fz_context* ctx, pdf_document* doc, pdf_obj* form)
{
    FormDefaultsUse use;
    const bool remade = fzCall(ctx, [&] { return pdf_to_bool(ctx, pdf_dict_gets(ctx, form, "NeedAppearances")) != 0; });
    eachPageAnnot(ctx, doc, [&](int, pdf_obj* annot) {
        bool built = false, bare = false;
        const char* da = nullptr;
        size_t length = 0;
        try {
            // MuPDF leaves an error by longjmp, which runs no destructors, so this body sets plain
            // values only and the strings are made after it.
            fzCall(ctx, [&] {
                pdf_obj* dict = pdf_resolve_indirect_chain(ctx, annot);
                // An annotation that shows nothing leaves built and bare false and so adds
                // nothing.
                if (fz_is_empty_rect(pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect))) ||
                    (pdf_dict_get_int(ctx, dict, PDF_NAME(F)) & (kHidden | kNoView)))
                    return;
                const bool widget = pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Widget));
                pdf_obj* shown = shownAppearance(ctx, dict);
                bare = shown && !pdf_dict_get(ctx, shown, PDF_NAME(Resources));
                // Fields take /DA from their parents; a widget without one anywhere takes the form's.
                pdf_obj* inherited = pdf_dict_get_inheritable(ctx, dict, PDF_NAME(DA));
                // A widget with its own appearance is built only under /NeedAppearances. Without
                // an appearance a widget is always built, another annotation only if it has a /DA.
                built = (widget && remade) || (!shown && (widget || inherited));
                if (pdf_is_string(ctx, inherited)) {
                    da = pdf_to_str_buf(ctx, inherited);
                    length = pdf_to_str_len(ctx, inherited);
                }
            });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            // Not read: it may take anything of the form.
            use.formDa = use.anyResource = true;
            return;
        }
        use.anyResource = use.anyResource || bare;
        if (built && da)
            namesIn(std::string(da, length), &use.names);
        else if (built)
            use.formDa = true;
    });
    return use;
}

} // namespace kestrum::pdf
