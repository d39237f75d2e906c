// Document open actions and page open actions of PDF documents.
#include "pdf-backend.h"
#include "pdf-actions.h"

#include "core/fz-call.h"

#include <mupdf/pdf.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kestrum::pdf {

namespace {

// Longest /Next chain followed.
constexpr size_t kMaxChain = 256;

// Gives 0 for an infinite or NaN value, so coordinates that reach an entry from here are finite.
float number(fz_context* ctx, pdf_obj* obj)
{
    const float v = pdf_to_real(ctx, obj);
    return std::isfinite(v) ? v : 0.0f;
}

// Reads an explicit destination array into entry. Object getters resolve references without
// throwing; the look-ups that can fail go through fzCall.
void readDestArray(fz_context* ctx, pdf_document* doc, pdf_obj* array, DestinationEntry* entry)
{
    // The first element names the page in one of two ways. An integer is a zero-based page number,
    // so [0 /Fit] gives page 1. A page dictionary is looked up in the page tree. With anything
    // else entry->page keeps the value it came in with.
    pdf_obj* page = pdf_array_get(ctx, array, 0);
    if (pdf_is_int(ctx, page))
        entry->page = int64_t(pdf_to_int(ctx, page)) + 1;
    else if (pdf_is_dict(ctx, page)) {
        // The look-up can throw, so it runs inside fzCall. A negative index becomes page -1, which
        // newActionDict and PdfAnnot::setDestination both refuse because they require a page of at
        // least 1.
        const int index = fzCall(ctx, [&] { return pdf_lookup_page_number(ctx, doc, page); });
        entry->page = index >= 0 ? int64_t(index) + 1 : -1;
    }
    pdf_obj* kind = pdf_array_get(ctx, array, 1);
    // A missing or null operand reads as 0. In [page /XYZ null 700 null] left and zoom become 0
    // and top becomes 700, so the entry cannot tell null from an explicit 0.
    auto at = [&](int i) { return number(ctx, pdf_array_get(ctx, array, i)); };
    // The fit codes are 1 for XYZ, 2 for the whole page or a rectangle, 3 for a width fit and 4
    // for a height fit. newDestArray switches on the same numbers, so the two must change
    // together.
    if (pdf_name_eq(ctx, kind, PDF_NAME(XYZ))) {
        entry->fit = 1;
        entry->left = at(2);
        entry->top = at(3);
        entry->zoom = at(4);
    } else if (pdf_name_eq(ctx, kind, PDF_NAME(FitH)) || pdf_name_eq(ctx, kind, PDF_NAME(FitBH))) {
        entry->fit = 3;
        entry->top = at(2);
    } else if (pdf_name_eq(ctx, kind, PDF_NAME(FitV)) || pdf_name_eq(ctx, kind, PDF_NAME(FitBV))) {
        entry->fit = 4;
        entry->left = at(2);
    } else if (pdf_name_eq(ctx, kind, PDF_NAME(FitR))) {
        // FitR shares code 2 with the fallback below and differs just by the rectangle it fills
        // in. newDestArray writes code 2 as plain /Fit, without that rectangle.
        entry->fit = 2;
        entry->left = at(2);
        entry->bottom = at(3);
        entry->right = at(4);
        entry->top = at(5);
    } else {
        entry->fit = 2;
    }
}

// A /D value: an explicit array, or a name or string looked up in the document.
bool readDest(fz_context* ctx, pdf_document* doc, pdf_obj* dest, DestinationEntry* entry)
{
    if (pdf_is_name(ctx, dest) || pdf_is_string(ctx, dest)) {
        // The name is stored before the look-up, so an entry whose name is not found still carries
        // it.
        entry->name = pdf_is_name(ctx, dest) ? pdf_to_name(ctx, dest) : pdf_to_str_buf(ctx, dest);
        // The look-up may give the array itself or a dictionary that holds the array under /D;
        // both end as an array for the test below.
        dest = fzCall(ctx, [&] { return pdf_lookup_dest(ctx, doc, dest); });
        if (pdf_is_dict(ctx, dest))
            dest = pdf_dict_get(ctx, dest, PDF_NAME(D));
    }
    // Without an array the result is still true if a name was read. The caller then has a named
    // destination whose page was not set here.
    if (!pdf_is_array(ctx, dest))
        return !entry->name.empty();
    readDestArray(ctx, doc, dest, entry);
    return true;
}

// A file specification is either a plain string or a dictionary. In a dictionary /UF, the Unicode
// name, is preferred and /F is used when /UF is missing.
std::string fileNameText(fz_context* ctx, pdf_obj* fileDict)
{
    if (pdf_is_string(ctx, fileDict))
        return pdf_to_text_string(ctx, fileDict);
    pdf_obj* name = pdf_dict_get(ctx, fileDict, PDF_NAME(UF));
    if (!name)
        name = pdf_dict_get(ctx, fileDict, PDF_NAME(F));
    return pdf_to_text_string(ctx, name);
}

// The action dictionary without /Next, as object text in this document's numbering.
std::string nativeText(fz_context* ctx, pdf_obj* action)
{
    // The copy is shallow and belongs to this function, so removing /Next from it leaves the
    // document's own action as it was. References inside stay as object numbers, which is why the
    // text has meaning in this document alone.
    LocalObj held(ctx, fzCall(ctx, [&] { return pdf_copy_dict(ctx, action); }));
    pdf_obj* copy = held.get();
    char* printed = nullptr;
    size_t len = 0;
    fzCall(ctx, [&] {
        pdf_dict_del(ctx, copy, PDF_NAME(Next));
        // With no buffer given, MuPDF allocates the text itself and reports its length in len. It
        // must go back through fz_free.
        printed = pdf_sprint_obj(ctx, nullptr, 0, &len, copy, 1, 1);
    });
    held.reset();
    std::string text;
    // Copying into the string can throw, and nothing else owns the printed buffer, so it is freed
    // on that path as well.
    try {
        text.assign(printed, len);
    } catch (...) {
        fz_free(ctx, printed);
        throw;
    }
    fz_free(ctx, printed);
    return text;
}

// Maps one action to a type code: 0 go-to, 1 launch or remote go-to, 2 URI, 12 rendition, 13 movie
// or sound, 3 for the rest. It does not look at /Next; collect walks the chain.
ActionEntry readAction(fz_context* ctx, pdf_document* doc, pdf_obj* action)
{
    ActionEntry entry;
    // A bare array is an open action given as a destination. It returns before nativeText, so
    // native stays as constructed.
    if (pdf_is_array(ctx, action)) {
        entry.type = 0;
        entry.hasDestination = true;
        readDestArray(ctx, doc, action, &entry.destination);
        return entry;
    }
    pdf_obj* kind = pdf_dict_get(ctx, action, PDF_NAME(S));
    if (pdf_name_eq(ctx, kind, PDF_NAME(GoTo))) {
        entry.type = 0;
        entry.hasDestination = readDest(ctx, doc, pdf_dict_get(ctx, action, PDF_NAME(D)), &entry.destination);
    } else if (pdf_name_eq(ctx, kind, PDF_NAME(Launch)) || pdf_name_eq(ctx, kind, PDF_NAME(GoToR))) {
        // Launch and GoToR share this code, so type alone does not say which it was. If the entry
        // is rebuilt from its fields, newActionDict writes a Launch.
        entry.type = 1;
        entry.file = fileNameText(ctx, pdf_dict_get(ctx, action, PDF_NAME(F)));
    } else if (pdf_name_eq(ctx, kind, PDF_NAME(URI))) {
        entry.type = 2;
        entry.uri = pdf_to_text_string(ctx, pdf_dict_get(ctx, action, PDF_NAME(URI)));
    } else if (std::strcmp(pdf_to_name(ctx, kind), "Rendition") == 0) {
        entry.type = 12;
        entry.uri = fileNameText(ctx, pdf_dict_getp(ctx, action, "R/C/D"));
    } else if (pdf_name_eq(ctx, kind, PDF_NAME(Movie)) || pdf_name_eq(ctx, kind, PDF_NAME(Sound))) {
        entry.type = 13;
        entry.uri = fileNameText(ctx, pdf_dict_getp(ctx, action, "Movie/F"));
    } else {
        entry.type = 3;
    }
    // The printed dictionary keeps keys that have no field in the entry. It also lets
    // newActionDict write back types 3, 12 and 13, which it cannot build from fields.
    entry.native = nativeText(ctx, action);
    return entry;
}

// Flattens an action chain: /Next is one action or an array of them, followed depth first.
void collect(fz_context* ctx, pdf_document* doc, pdf_obj* action, int depth, std::vector<pdf_obj*>* seen,
             std::vector<ActionEntry>* out)
{
    // Depth grows with each /Next step and with each level of array. A straight chain therefore
    // gives at most 33 entries, at depths 0 to 32, and the kMaxChain limit comes into play when
    // arrays branch.
    if (!action || depth > 32 || out->size() >= kMaxChain)
        return;
    if (pdf_is_array(ctx, action)) {
        const int n = pdf_array_len(ctx, action);
        for (int i = 0; i < n; ++i)
            collect(ctx, doc, pdf_array_get(ctx, action, i), depth + 1, seen, out);
        return;
    }
    if (!pdf_is_dict(ctx, action))
        return;
    for (pdf_obj* s : *seen)
        if (s == action)
            return; // a loop of /Next
    // Recorded before /Next is followed, so a chain that comes back to this same object pointer
    // stops.
    seen->push_back(action);
    out->push_back(readAction(ctx, doc, action));
    collect(ctx, doc, pdf_dict_get(ctx, action, PDF_NAME(Next)), depth + 1, seen, out);
}

// An action value: a destination array (open actions) or an action dictionary with its chain.
std::vector<ActionEntry> readActions(fz_context* ctx, pdf_document* doc, pdf_obj* action)
{
    std::vector<ActionEntry> entries;
    std::vector<pdf_obj*> seen;
    // An array means different things by position. Here, at the top, it is a destination; inside
    // collect, under /Next, it is a list of actions. That is why the top level must not hand an
    // array to collect.
    if (pdf_is_array(ctx, action))
        entries.push_back(readAction(ctx, doc, action));
    else
        collect(ctx, doc, action, 0, &seen, &entries);
    return entries;
}

// Parses object text made by nativeText in this document; null when it is not a dictionary.
pdf_obj* parseNative(fz_context* ctx, pdf_document* doc, const std::string& text)
{
    pdf_obj* obj = nullptr;
    // The stream reads straight from the memory of text, so text has to outlive it; both the
    // stream and the lexer buffer are released below whether or not parsing succeeds.
    fz_stream* stream = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    pdf_lexbuf lex;
    pdf_lexbuf_init(ctx, &lex, PDF_LEXBUF_SMALL);
    fz_try(ctx) { obj = pdf_parse_stm_obj(ctx, doc, stream, &lex); }
    fz_always(ctx)
    {
        pdf_lexbuf_fin(ctx, &lex);
        fz_drop_stream(ctx, stream);
    }
    // A parse error is not passed on. Null makes newActionDict fall back to building the action
    // from its fields.
    fz_catch(ctx) { obj = nullptr; }
    if (obj && !pdf_is_dict(ctx, obj)) {
        pdf_drop_obj(ctx, obj);
        obj = nullptr;
    }
    return obj;
}

// Returns a new array that the caller owns. It throws MuPDF errors, so it must run inside fz_try.
// The caller also makes sure that d.page lies between 1 and the page count, as newActionDict and
// PdfAnnot::setDestination do.
pdf_obj* newDestArray(fz_context* ctx, pdf_document* doc, const DestinationEntry& d)
{
    pdf_obj* array = pdf_new_array(ctx, doc, 6);
    fz_try(ctx)
    {
        // Entries count pages from 1 and MuPDF from 0, so page 5 is looked up as index 4.
        pdf_array_push(ctx, array, pdf_lookup_page_obj(ctx, doc, int(d.page - 1)));
        // The reverse of readDestArray: fit 3 with top 700 gives [page /FitH 700]. Code 2 and
        // unknown codes end as /Fit.
        switch (d.fit) {
        case 1:
            pdf_array_push(ctx, array, PDF_NAME(XYZ));
            pdf_array_push_real(ctx, array, d.left);
            pdf_array_push_real(ctx, array, d.top);
            pdf_array_push_real(ctx, array, d.zoom);
            break;
        case 3:
            pdf_array_push(ctx, array, PDF_NAME(FitH));
            pdf_array_push_real(ctx, array, d.top);
            break;
        case 4:
            pdf_array_push(ctx, array, PDF_NAME(FitV));
            pdf_array_push_real(ctx, array, d.left);
            break;
        default:
            pdf_array_push(ctx, array, PDF_NAME(Fit));
            break;
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, array);
        fz_rethrow(ctx);
    }
    return array;
}

// A new action dictionary for an entry; null for an action that cannot be written.
pdf_obj* newActionDict(fz_context* ctx, pdf_document* doc, const ActionEntry& entry)
{
    // The native text comes first, and when it parses the other fields are ignored. Code that
    // changes a field of an entry it has read must clear native, or the change is not written.
    if (!entry.native.empty()) {
        if (pdf_obj* own = parseNative(ctx, doc, entry.native))
            return own;
    }
    // Other types can be written from native text alone, so without usable text they are reported
    // as null.
    if (entry.type != 0 && entry.type != 1 && entry.type != 2)
        return nullptr;
    // A new go-to needs a page of the document.
    if (entry.type == 0 && (!entry.hasDestination || entry.destination.page < 1
                            || entry.destination.page > pdf_count_pages(ctx, doc)))
        return nullptr;
    pdf_obj* dict = pdf_new_dict(ctx, doc, 4);
    fz_try(ctx)
    {
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(Action));
        if (entry.type == 0) {
            pdf_dict_put(ctx, dict, PDF_NAME(S), PDF_NAME(GoTo));
            pdf_dict_put_drop(ctx, dict, PDF_NAME(D), newDestArray(ctx, doc, entry.destination));
        } else if (entry.type == 1) {
            pdf_dict_put(ctx, dict, PDF_NAME(S), PDF_NAME(Launch));
            pdf_obj* fileDict = pdf_dict_put_dict(ctx, dict, PDF_NAME(F), 3);
            pdf_dict_put(ctx, fileDict, PDF_NAME(Type), PDF_NAME(Filespec));
            pdf_dict_put_text_string(ctx, fileDict, PDF_NAME(F), entry.file.c_str());
            pdf_dict_put_text_string(ctx, fileDict, PDF_NAME(UF), entry.file.c_str());
        } else {
            pdf_dict_put(ctx, dict, PDF_NAME(S), PDF_NAME(URI));
            // The URI is stored as its raw bytes with an explicit length, while the file names
            // above go through the text string encoding.
            pdf_dict_put_string(ctx, dict, PDF_NAME(URI), entry.uri.c_str(), entry.uri.size());
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, dict);
        fz_rethrow(ctx);
    }
    return dict;
}

} // namespace

// /OpenAction may hold a destination array or an action dictionary; readActions takes either.
std::vector<ActionEntry> PdfBackend::openActions(fz_context* ctx)
{
    pdf_obj* action = pdf_dict_getp(ctx, pdf_trailer(ctx, m_doc), "Root/OpenAction");
    return readActions(ctx, m_doc, action);
}

// Reads the action run when the page opens, /O in the page's additional actions. An id without a
// page gives an empty list.
std::vector<ActionEntry> PdfBackend::pageActions(fz_context* ctx, uint64_t id)
{
    pdf_obj* page = pageObject(ctx, id);
    if (!page)
        return {};
    pdf_obj* action = pdf_dict_getp(ctx, page, "AA/O");
    return readActions(ctx, m_doc, action);
}

void PdfBackend::setOpenActions(fz_context* ctx, const std::vector<ActionEntry>& entries)
{
    fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, m_doc), PDF_NAME(Root));
        if (!pdf_is_dict(ctx, root))
            fz_throw(ctx, FZ_ERROR_GENERIC, "document has no catalog");
        // The chain is built before the catalog is touched, so a failure in building leaves the
        // old open action in place. An empty list, or one with nothing writable, removes the key.
        pdf_obj* chain = newPdfActionChain(ctx, m_doc, entries);
        if (chain)
            pdf_dict_puts_drop(ctx, root, "OpenAction", chain);
        else
            pdf_dict_dels(ctx, root, "OpenAction");
    });
}

// The caller receives one reference, to the first action; each later one is held by the /Next of
// the action before it.
pdf_obj* newPdfActionChain(fz_context* ctx, pdf_document* doc, const std::vector<ActionEntry>& entries)
{
    pdf_obj* volatile first = nullptr;
    pdf_obj* last = nullptr;
    fz_try(ctx)
    {
        // Each action is its own object, chained through /Next in list order.
        for (const ActionEntry& entry : entries) {
            pdf_obj* dict = newActionDict(ctx, doc, entry);
            // An entry that cannot be written is left out and its neighbours are joined. If B of
            // A, B, C has no dictionary, the result is A with /Next C.
            if (!dict)
                continue;
            pdf_obj* ref = pdf_add_object_drop(ctx, doc, dict);
            if (last)
                pdf_dict_put_drop(ctx, last, PDF_NAME(Next), ref);
            else
                first = ref;
            // ref is an indirect reference; the next round needs the dictionary behind it to put
            // /Next into.
            last = pdf_resolve_indirect(ctx, ref);
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, first);
        fz_rethrow(ctx);
    }
    return first;
}

std::vector<ActionEntry> readPdfActions(fz_context* ctx, pdf_document* doc, pdf_obj* action)
{
    return readActions(ctx, doc, action);
}

bool readPdfDestination(fz_context* ctx, pdf_document* doc, pdf_obj* dest, DestinationEntry* entry)
{
    return readDest(ctx, doc, dest, entry);
}

pdf_obj* newPdfActionDict(fz_context* ctx, pdf_document* doc, const ActionEntry& entry)
{
    return newActionDict(ctx, doc, entry);
}

pdf_obj* newPdfDestArray(fz_context* ctx, pdf_document* doc, const DestinationEntry& destination)
{
    return newDestArray(ctx, doc, destination);
}

} // namespace kestrum::pdf
