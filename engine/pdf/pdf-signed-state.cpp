#include "pdf/pdf-signed-state.h"

#include "core/fz-call.h"
#include "core/signing.h"
#include "pdf/pdf-annots.h"
#include "pdf/pdf-backend.h"
#include "pdf/pdf-form-defaults.h"
#include "pdf/pdf-signing.h"

#include <kestrum/security.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrum::pdf {

namespace {

constexpr int64_t kMaxSignedFile = int64_t(1) << 31;
constexpr int kMaxKids = 10000;
// Objects compared between two looks at whether the caller cancelled.
constexpr size_t kCancelCheckEvery = 4096;

// The file of doc up to length, as a document of its own; MuPDF calls only.
pdf_document* openSignedPart(fz_context* ctx, pdf_document* doc, int64_t length)
{
    fz_stream* part = fz_open_null_filter(ctx, doc->file, uint64_t(length), 0);
    fz_buffer* bytes = nullptr;
    pdf_document* signedDoc = nullptr;
    fz_var(bytes);
    fz_try(ctx)
    {
        bytes = fz_read_all(ctx, part, size_t(length));
        if (int64_t(fz_buffer_storage(ctx, bytes, nullptr)) != length)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the file is shorter than its signed bytes");
        signedDoc = openPdfBuffer(ctx, bytes);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, bytes);
        fz_drop_stream(ctx, part);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return signedDoc;
}

// Walks the document as it is (now) beside the document as signed (then) from their trailers,
// object by object: an object of the signed document is paired with the object at the same place
// now and must have the same value, whether written in place, as an object of its own or under
// another number. A page's inheritable entries are compared by the values it takes through its
// page tree. Only the form's fields and a page's annotations may gain entries: a field the
// signature list lists (a terminal signature field with a value, or one whose kids are its own
// widgets), such a field's widget, or a seal stamp of an id such a field claims and the signed
// document does not use. The form's signature flags may change, and its default appearance and
// resources as far as nothing on the pages is drawn with what changed; the document information,
// the catalog's metadata and version and the second half of the file's id may change.
class SignedState {
public:
    // listed: the signature fields of now as the signature list has them, number → id.
    SignedState(fz_context* ctx, pdf_document* now, pdf_document* then, int64_t signedLength,
                const std::unordered_map<int, int>& listed, VerifyWatch* watch)
        : m_ctx(ctx), m_now(now), m_then(then), m_signedLength(signedLength), m_listed(listed), m_watch(watch)
    {
    }

    // After holds: the fields added, and whether the caller cancelled the walk.
    const std::vector<pdf_obj*>& addedFields() const { return m_addedFields; }
    bool cancelled() const { return m_cancelled; }

    bool holds()
    {
        fz_context* ctx = m_ctx;
        pdf_obj *nowTrailer = nullptr, *thenTrailer = nullptr;
        fzCall(ctx, [&] {
            nowTrailer = pdf_trailer(ctx, m_now);
            thenTrailer = pdf_trailer(ctx, m_then);
        });
        pdf_obj *nowRoot = nullptr, *thenRoot = nullptr, *nowFields = nullptr, *thenFields = nullptr;
        fzCall(ctx, [&] {
            nowRoot = pdf_dict_get(ctx, nowTrailer, PDF_NAME(Root));
            thenRoot = pdf_dict_get(ctx, thenTrailer, PDF_NAME(Root));
            m_thenRoot = pdf_is_indirect(ctx, thenRoot) ? pdf_to_num(ctx, thenRoot) : 0;
            nowFields = pdf_resolve_indirect_chain(ctx, pdf_dict_getp(ctx, nowRoot, "AcroForm/Fields"));
            thenFields = pdf_resolve_indirect_chain(ctx, pdf_dict_getp(ctx, thenRoot, "AcroForm/Fields"));
        });
        // The fields first: a page may show the widgets and stamps of the fields added.
        if (!matchFields(nowFields, thenFields))
            return false;
        pdf_obj *nowEncrypt = nullptr, *thenEncrypt = nullptr;
        bool sameId = false;
        fzCall(ctx, [&] {
            nowEncrypt = pdf_dict_get(ctx, nowTrailer, PDF_NAME(Encrypt));
            thenEncrypt = pdf_dict_get(ctx, thenTrailer, PDF_NAME(Encrypt));
            // The first half of the id is the document's own, and keys its encryption.
            pdf_obj* nowId = pdf_array_get(ctx, pdf_dict_get(ctx, nowTrailer, PDF_NAME(ID)), 0);
            pdf_obj* thenId = pdf_array_get(ctx, pdf_dict_get(ctx, thenTrailer, PDF_NAME(ID)), 0);
            sameId = thenId ? pdf_objcmp_resolve(ctx, nowId, thenId) == 0 : !thenEncrypt || !nowId;
        });
        if (!sameId)
            return false;
        push(nowEncrypt, thenEncrypt, Rule::Plain);
        // The catalog before anything that refers to it.
        push(nowRoot, thenRoot, Rule::Root);
        return walk();
    }

    // After holds: whether two values are the same by the rules above. Throws FzError.
    bool sameValue(pdf_obj* now, pdf_obj* then)
    {
        m_work.clear();
        push(now, then, Rule::Plain);
        return walk();
    }

private:
    enum class Rule { Plain, Root, Form, Page };
    struct Pair {
        pdf_obj* now;
        pdf_obj* then;
        Rule rule;
    };

    void push(pdf_obj* now, pdf_obj* then, Rule rule) { m_work.push_back({now, then, rule}); }

    // The pairs to compare, and those they lead to.
    bool walk()
    {
        for (size_t steps = 1; !m_work.empty(); ++steps) {
            if (steps % kCancelCheckEvery == 0 && m_watch && m_watch->cancelled()) {
                m_cancelled = true;
                return false;
            }
            const Pair pair = m_work.back();
            m_work.pop_back();
            if (!same(pair))
                return false;
        }
        return true;
    }

    bool same(const Pair& pair)
    {
        fz_context* ctx = m_ctx;
        bool refs = false, dicts = false, arrays = false, equal = false;
        fzCall(ctx, [&] {
            refs = pdf_is_indirect(ctx, pair.now) || pdf_is_indirect(ctx, pair.then);
            dicts = pdf_is_dict(ctx, pair.now) && pdf_is_dict(ctx, pair.then);
            arrays = pdf_is_array(ctx, pair.now) && pdf_is_array(ctx, pair.then);
            equal = !refs && !dicts && !arrays && pdf_objcmp(ctx, pair.now, pair.then) == 0;
        });
        if (refs)
            return sameObject(pair);
        if (dicts)
            return sameDicts(pair);
        if (arrays) {
            int n = 0, m = 0;
            fzCall(ctx, [&] {
                n = pdf_array_len(ctx, pair.now);
                m = pdf_array_len(ctx, pair.then);
            });
            if (n != m)
                return false;
            for (int i = 0; i < n; ++i) {
                pdf_obj *a = nullptr, *b = nullptr;
                fzCall(ctx, [&] {
                    a = pdf_array_get(ctx, pair.now, i);
                    b = pdf_array_get(ctx, pair.then, i);
                });
                push(a, b, Rule::Plain);
            }
            return true;
        }
        return equal;
    }

    // Where an object is: its number as a reference (negative), else its place in memory.
    static int64_t placeOf(fz_context* ctx, pdf_obj* obj)
    {
        return pdf_is_indirect(ctx, obj) ? -int64_t(pdf_to_num(ctx, obj)) - 1
                                         : int64_t(reinterpret_cast<intptr_t>(obj));
    }

    // A reference on either side: the objects compared by value, each pair once under each rule
    // (a rule that lets an object change never spares it the comparison another path asks for);
    // a stream's bytes too.
    bool sameObject(const Pair& pair)
    {
        fz_context* ctx = m_ctx;
        int nowNum = 0, thenNum = 0;
        int64_t nowPlace = 0, thenPlace = 0;
        size_t bound = 0;
        pdf_obj *now = nullptr, *then = nullptr;
        bool nowStream = false, thenStream = false, page = false;
        fzCall(ctx, [&] {
            nowNum = pdf_is_indirect(ctx, pair.now) ? pdf_to_num(ctx, pair.now) : 0;
            thenNum = pdf_is_indirect(ctx, pair.then) ? pdf_to_num(ctx, pair.then) : 0;
            nowPlace = placeOf(ctx, pair.now);
            thenPlace = placeOf(ctx, pair.then);
            bound = 4 * size_t(pdf_xref_len(ctx, m_now) + pdf_xref_len(ctx, m_then)) + 1024;
            now = pdf_resolve_indirect_chain(ctx, pair.now);
            then = pdf_resolve_indirect_chain(ctx, pair.then);
            nowStream = pdf_is_stream(ctx, pair.now);
            thenStream = pdf_is_stream(ctx, pair.then);
            page = pdf_name_eq(ctx, pdf_dict_get(ctx, then, PDF_NAME(Type)), PDF_NAME(Page));
        });
        // The catalog and the pages under their own rules however they are reached (a signature's
        // reference names the catalog).
        Rule rule = pair.rule;
        if (rule == Rule::Plain && thenNum > 0 && thenNum == m_thenRoot)
            rule = Rule::Root;
        else if (rule == Rule::Plain && page)
            rule = Rule::Page;
        if (!m_compared.emplace(nowPlace, thenPlace, int(rule)).second)
            return true;
        // Pairs of objects that are not the same object grow at most with the objects.
        if (m_compared.size() > bound)
            return false;
        if (nowStream != thenStream || (nowStream && !sameStream(nowNum, thenNum, now)))
            return false;
        push(now, then, rule);
        return true;
    }

    // The stream's bytes as stored: the same file offset inside the signed bytes under the same
    // number, or equal.
    bool sameStream(int nowNum, int thenNum, pdf_obj* now)
    {
        fz_context* ctx = m_ctx;
        bool stored = false;
        fzCall(ctx, [&] {
            const pdf_xref_entry* a = pdf_get_xref_entry(ctx, m_now, nowNum);
            const pdf_xref_entry* b = pdf_get_xref_entry(ctx, m_then, thenNum);
            // The dictionaries are compared as well: an equal length reads the same bytes.
            const int64_t length = pdf_to_int64(ctx, pdf_dict_get(ctx, now, PDF_NAME(Length)));
            stored = nowNum == thenNum && a && b && a->type == 'n' && b->type == 'n' && a->ofs == b->ofs &&
                !a->stm_buf && !b->stm_buf && a->stm_ofs > 0 && a->stm_ofs == b->stm_ofs && length >= 0 &&
                a->stm_ofs + length <= m_signedLength;
        });
        if (stored)
            return true;
        LocalBuffer a(ctx, fzCall(ctx, [&] { return pdf_load_raw_stream_number(ctx, m_now, nowNum); }));
        LocalBuffer b(ctx, fzCall(ctx, [&] { return pdf_load_raw_stream_number(ctx, m_then, thenNum); }));
        unsigned char *x = nullptr, *y = nullptr;
        const size_t n = fz_buffer_storage(ctx, a.get(), &x);
        const size_t m = fz_buffer_storage(ctx, b.get(), &y);
        return n == m && (n == 0 || std::memcmp(x, y, n) == 0);
    }

    bool sameDicts(const Pair& pair)
    {
        fz_context* ctx = m_ctx;
        const size_t first = m_work.size();
        if (pair.rule == Rule::Page && !sameInherited(pair.now, pair.then))
            return false;
        int n = 0, m = 0;
        fzCall(ctx, [&] {
            n = pdf_dict_len(ctx, pair.now);
            m = pdf_dict_len(ctx, pair.then);
        });
        for (int i = 0; i < n; ++i) {
            pdf_obj *key = nullptr, *a = nullptr, *b = nullptr;
            fzCall(ctx, [&] {
                key = pdf_dict_get_key(ctx, pair.now, i);
                a = pdf_dict_get_val(ctx, pair.now, i);
                b = pdf_dict_get(ctx, pair.then, key);
            });
            if (!b && !mayCome(pair.rule, key))
                return false;
            if (!compareEntry(pair.rule, key, a, b))
                return false;
        }
        // What the signed dictionary had and the present one lacks.
        for (int i = 0; i < m; ++i) {
            pdf_obj *key = nullptr, *b = nullptr;
            bool kept = false;
            fzCall(ctx, [&] {
                key = pdf_dict_get_key(ctx, pair.then, i);
                b = pdf_dict_get_val(ctx, pair.then, i);
                kept = pdf_dict_get(ctx, pair.now, key) != nullptr;
            });
            if (!kept && (!mayCome(pair.rule, key) || !compareEntry(pair.rule, key, nullptr, b)))
                return false;
        }
        // The form compared before anything of the catalog that might refer to it.
        std::stable_partition(m_work.begin() + std::ptrdiff_t(first), m_work.end(),
                              [](const Pair& p) { return p.rule != Rule::Form; });
        return true;
    }

    // What a page takes from its page tree when it does not have it itself.
    static bool inheritable(fz_context* ctx, pdf_obj* key)
    {
        return pdf_name_eq(ctx, key, PDF_NAME(Resources)) || pdf_name_eq(ctx, key, PDF_NAME(MediaBox)) ||
            pdf_name_eq(ctx, key, PDF_NAME(CropBox)) || pdf_name_eq(ctx, key, PDF_NAME(Rotate));
    }

    // The inheritable entries of a page by the value it takes, its own or its page tree's, at the
    // signed revision and now: a value written onto the page as it was inherited is no change
    // (signers copy them there). Without one anywhere, a page is not turned and is cropped to its
    // media box.
    bool sameInherited(pdf_obj* now, pdf_obj* then)
    {
        fz_context* ctx = m_ctx;
        pdf_obj* a[4] = {};
        pdf_obj* b[4] = {};
        bool unturned = true;
        fzCall(ctx, [&] {
            pdf_obj* const keys[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
            for (int i = 0; i < 4; ++i) {
                a[i] = pdf_dict_get_inheritable(ctx, now, keys[i]);
                b[i] = pdf_dict_get_inheritable(ctx, then, keys[i]);
            }
            if (!a[2])
                a[2] = a[1];
            if (!b[2])
                b[2] = b[1];
            // A rotation on one side only: 0, as none is.
            pdf_obj* only = !a[3] ? b[3] : !b[3] ? a[3] : nullptr;
            unturned = !only || (pdf_is_int(ctx, only) && pdf_to_int(ctx, only) == 0);
            if (only)
                a[3] = b[3] = nullptr;
        });
        if (!unturned)
            return false;
        for (int i = 0; i < 4; ++i)
            push(a[i], b[i], Rule::Plain);
        return true;
    }

    // Entries that a later revision may add or drop.
    bool mayCome(Rule rule, pdf_obj* key)
    {
        return fzCall(m_ctx, [&] {
            return (rule == Rule::Page &&
                    (pdf_name_eq(m_ctx, key, PDF_NAME(Annots)) || inheritable(m_ctx, key))) ||
                (rule == Rule::Root &&
                 (pdf_name_eq(m_ctx, key, PDF_NAME(Metadata)) || pdf_name_eq(m_ctx, key, PDF_NAME(Version)))) ||
                (rule == Rule::Form &&
                 (pdf_name_eq(m_ctx, key, PDF_NAME(SigFlags)) || pdf_name_eq(m_ctx, key, PDF_NAME(DA)) ||
                  pdf_name_eq(m_ctx, key, PDF_NAME(DR))));
        });
    }

    bool compareEntry(Rule rule, pdf_obj* key, pdf_obj* now, pdf_obj* then)
    {
        fz_context* ctx = m_ctx;
        bool form = false, matched = false, annots = false, free = false, da = false, dr = false;
        fzCall(ctx, [&] {
            form = rule == Rule::Root && pdf_name_eq(ctx, key, PDF_NAME(AcroForm));
            // The form's fields, and a page's inheritable entries by the values the page takes.
            matched = (rule == Rule::Form && pdf_name_eq(ctx, key, PDF_NAME(Fields))) ||
                (rule == Rule::Page && inheritable(ctx, key));
            annots = rule == Rule::Page && pdf_name_eq(ctx, key, PDF_NAME(Annots));
            free = (rule == Rule::Form && pdf_name_eq(ctx, key, PDF_NAME(SigFlags))) ||
                (rule == Rule::Root &&
                 (pdf_name_eq(ctx, key, PDF_NAME(Metadata)) || pdf_name_eq(ctx, key, PDF_NAME(Version))));
            da = rule == Rule::Form && pdf_name_eq(ctx, key, PDF_NAME(DA));
            dr = rule == Rule::Form && pdf_name_eq(ctx, key, PDF_NAME(DR));
        });
        if (annots)
            return matchAnnots(now, then);
        if (da)
            return fzCall(ctx, [&] { return pdf_objcmp_resolve(ctx, now, then) == 0; }) || !formUse().formDa;
        if (dr)
            return sameUsedResources(now, then);
        if (!matched && !free)
            push(now, then, form ? Rule::Form : Rule::Plain);
        return true; // matched first
    }

    // What the pages of the signed document may draw with of its form's /DA and /DR.
    const FormDefaultsUse& formUse()
    {
        if (!m_formUseRead) {
            pdf_obj* form = fzCall(m_ctx, [&] {
                pdf_obj* trailer = pdf_trailer(m_ctx, m_then);
                return pdf_resolve_indirect_chain(m_ctx, pdf_dict_getp(m_ctx, trailer, "Root/AcroForm"));
            });
            m_formUse = formDefaultsUse(m_ctx, m_then, form);
            m_formUseRead = true;
        }
        return m_formUse;
    }

    // The form's default resources: those the signed pages may draw with stay the same, others
    // may come, go or change. The dictionaries themselves are not noted as compared: where else
    // they are reached, they must be the same.
    bool sameUsedResources(pdf_obj* now, pdf_obj* then)
    {
        fz_context* ctx = m_ctx;
        bool dicts = false;
        fzCall(ctx, [&] {
            now = pdf_resolve_indirect_chain(ctx, now);
            then = pdf_resolve_indirect_chain(ctx, then);
            dicts = (!now || pdf_is_dict(ctx, now)) && (!then || pdf_is_dict(ctx, then));
        });
        if (!dicts)
            return false;
        // Each kind of resource (fonts, images, …), as a dictionary of named resources or not.
        for (pdf_obj* kind : keysOf(now, then)) {
            pdf_obj *a = nullptr, *b = nullptr;
            bool named = false;
            fzCall(ctx, [&] {
                a = pdf_dict_get(ctx, now, kind);
                b = pdf_dict_get(ctx, then, kind);
                named = (!a || pdf_is_dict(ctx, a)) && (!b || pdf_is_dict(ctx, b));
                a = pdf_resolve_indirect_chain(ctx, a);
                b = pdf_resolve_indirect_chain(ctx, b);
            });
            if (!named) {
                // Not names (or no longer): the same while the pages may draw with any.
                const bool used = formUse().anyResource || !formUse().names.empty();
                if (used && !(a && b))
                    return false;
                if (used)
                    push(a, b, Rule::Plain);
                continue;
            }
            for (pdf_obj* name : keysOf(a, b)) {
                pdf_obj *x = nullptr, *y = nullptr;
                const char* text = nullptr;
                fzCall(ctx, [&] {
                    x = pdf_dict_get(ctx, a, name);
                    y = pdf_dict_get(ctx, b, name);
                    text = pdf_to_name(ctx, name);
                });
                if (!formUse().uses(text))
                    continue;
                if (!(x && y))
                    return false;
                push(x, y, Rule::Plain);
            }
        }
        return true;
    }

    // The keys of two dictionaries (either may be null), each once.
    std::vector<pdf_obj*> keysOf(pdf_obj* a, pdf_obj* b)
    {
        fz_context* ctx = m_ctx;
        int n = 0, m = 0;
        fzCall(ctx, [&] {
            n = pdf_dict_len(ctx, a);
            m = pdf_dict_len(ctx, b);
        });
        std::vector<pdf_obj*> keys;
        for (int i = 0; i < n; ++i)
            keys.push_back(fzCall(ctx, [&] { return pdf_dict_get_key(ctx, a, i); }));
        for (int i = 0; i < m; ++i) {
            pdf_obj* key = nullptr;
            bool both = false;
            fzCall(ctx, [&] {
                key = pdf_dict_get_key(ctx, b, i);
                both = pdf_dict_get(ctx, a, key) != nullptr;
            });
            if (!both)
                keys.push_back(key);
        }
        return keys;
    }

    // The signed entries in their order, with entries added among them.
    template <class Added>
    bool matchList(pdf_obj* now, pdf_obj* then, Added added)
    {
        fz_context* ctx = m_ctx;
        int n = 0, m = 0;
        fzCall(ctx, [&] {
            now = pdf_resolve_indirect_chain(ctx, now);
            then = pdf_resolve_indirect_chain(ctx, then);
            n = pdf_array_len(ctx, now);
            m = pdf_array_len(ctx, then);
        });
        int kept = 0;
        for (int i = 0; i < n; ++i) {
            pdf_obj *a = nullptr, *b = nullptr;
            bool slot = false;
            fzCall(ctx, [&] {
                a = pdf_array_get(ctx, now, i);
                b = kept < m ? pdf_array_get(ctx, then, kept) : nullptr;
                const bool ref = pdf_is_indirect(ctx, a);
                slot = b && ref == pdf_is_indirect(ctx, b) && (!ref || pdf_to_num(ctx, a) == pdf_to_num(ctx, b));
            });
            if (slot) {
                push(a, b, Rule::Plain);
                ++kept;
            } else if (!added(a)) {
                return false;
            }
        }
        return kept == m;
    }

    // Fields added must be listed signature fields of ids of their own; their kids must be their
    // widgets. Their numbers and those of their widgets are noted, and the ids they claim.
    bool matchFields(pdf_obj* now, pdf_obj* then)
    {
        fz_context* ctx = m_ctx;
        const std::unordered_map<int, int>& listed = m_listed;
        // What the signed document uses: its signature fields and the ids of them and its stamps.
        std::unordered_set<int> signedFields;
        std::set<int> usedIds = pdfSealStampIds(ctx, m_then);
        for (const auto& field : pdfSignatureFields(ctx, m_then)) {
            signedFields.insert(fzCall(ctx, [&] { return pdf_to_num(ctx, field.second); }));
            if (field.first)
                usedIds.insert(field.first);
        }
        std::unordered_set<int> added;
        return matchList(now, then, [&](pdf_obj* field) {
            const int num = fzCall(ctx, [&] { return pdf_is_indirect(ctx, field) ? pdf_to_num(ctx, field) : 0; });
            const auto entry = listed.find(num);
            if (num <= 0 || entry == listed.end() || signedFields.count(num))
                return false;
            if (!added.insert(num).second)
                return true; // listed twice: one field
            const int id = entry->second;
            if (id && (usedIds.count(id) || !m_addedIds.insert(id).second))
                return false;
            if (!ownWidgets(field, num))
                return false;
            m_addedWidgets.insert(num); // a field merged with its widget
            m_addedFields.push_back(field);
            return true;
        });
    }

    // The kids of the field (number num), each a widget annotation of the field alone; noted.
    bool ownWidgets(pdf_obj* field, int num)
    {
        fz_context* ctx = m_ctx;
        pdf_obj* kids = nullptr;
        int n = 0;
        fzCall(ctx, [&] {
            kids = pdf_dict_get(ctx, pdf_resolve_indirect_chain(ctx, field), PDF_NAME(Kids));
            n = pdf_array_len(ctx, kids);
        });
        if (kids && (!fzCall(ctx, [&] { return pdf_is_array(ctx, kids); }) || n > kMaxKids))
            return false;
        for (int k = 0; k < n; ++k) {
            int kidNum = 0;
            const bool widget = fzCall(ctx, [&] {
                pdf_obj* kid = pdf_array_get(ctx, kids, k);
                kidNum = pdf_is_indirect(ctx, kid) ? pdf_to_num(ctx, kid) : 0;
                pdf_obj* dict = pdf_resolve_indirect_chain(ctx, kid);
                pdf_obj* parent = pdf_dict_get(ctx, dict, PDF_NAME(Parent));
                return kidNum > 0 && pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Widget)) &&
                    !pdf_dict_get(ctx, dict, PDF_NAME(T)) && !pdf_dict_get(ctx, dict, PDF_NAME(Kids)) &&
                    pdf_is_indirect(ctx, parent) && pdf_to_num(ctx, parent) == num;
            });
            if (!widget)
                return false;
            m_addedWidgets.insert(kidNum);
        }
        return true;
    }

    // Annotations added must be widgets of the fields added or seal stamps of the ids they claim.
    bool matchAnnots(pdf_obj* now, pdf_obj* then)
    {
        return matchList(now, then, [&](pdf_obj* annot) {
            fz_context* ctx = m_ctx;
            const int num = fzCall(ctx, [&] { return pdf_is_indirect(ctx, annot) ? pdf_to_num(ctx, annot) : 0; });
            if (num <= 0)
                return false;
            pdf_obj* dict = fzCall(ctx, [&] { return pdf_resolve_indirect_chain(ctx, annot); });
            if (m_addedWidgets.count(num))
                return fzCall(ctx, [&] {
                    return pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Widget)) != 0;
                });
            int id = 0;
            return fzCall(ctx, [&] { return pdfSealId(ctx, dict, &id); }) && m_addedIds.count(id) > 0;
        });
    }

    fz_context* m_ctx;
    pdf_document* m_now;
    pdf_document* m_then;
    int64_t m_signedLength;
    const std::unordered_map<int, int>& m_listed;
    VerifyWatch* m_watch;
    std::vector<Pair> m_work;
    std::set<std::tuple<int64_t, int64_t, int>> m_compared; // places now and then, rule
    int m_thenRoot = 0; // the number of the signed catalog
    FormDefaultsUse m_formUse;
    bool m_formUseRead = false;
    std::unordered_set<int> m_addedWidgets; // object numbers of the fields added and their widgets
    std::unordered_set<int> m_addedIds;     // the engine's signature ids the fields added claim
    std::vector<pdf_obj*> m_addedFields;
    bool m_cancelled = false;
};

// Whether other readers read the document as this library does: through the cross-references,
// never rebuilding it from the objects its bytes hold, which finds objects the cross-references
// leave out. Every trailer gives its size as a number; every object reachable from the trailer is
// named by a reference of its entry's generation and stands at its offset under its own number
// and generation, or is listed once in its object stream, at the index its entry gives (readers
// take the first, the last or that listing of a number listed twice).
class AlikeReading {
public:
    AlikeReading(fz_context* ctx, pdf_document* doc, VerifyWatch* watch) : m_ctx(ctx), m_doc(doc), m_watch(watch)
    {
        pdf_lexbuf_init(ctx, &m_lex, PDF_LEXBUF_SMALL);
    }
    ~AlikeReading() { pdf_lexbuf_fin(m_ctx, &m_lex); }
    AlikeReading(const AlikeReading&) = delete;
    AlikeReading& operator=(const AlikeReading&) = delete;

    bool cancelled() const { return m_cancelled; }

    // Throws FzError for memory only.
    bool holds()
    {
        try {
            return trailersSized() && referencesHold() && streamsListOnce();
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            return false;
        }
    }

private:
    bool trailersSized()
    {
        return fzCall(m_ctx, [&] {
            for (int i = m_doc->num_incremental_sections; i < m_doc->num_xref_sections; ++i) {
                pdf_obj* size = pdf_dict_get(m_ctx, m_doc->xref_sections[i].trailer, PDF_NAME(Size));
                if (!pdf_is_int(m_ctx, size) || pdf_to_int(m_ctx, size) < 0)
                    return false;
            }
            return true;
        });
    }

    bool referencesHold()
    {
        fz_context* ctx = m_ctx;
        std::vector<pdf_obj*> work{fzCall(ctx, [&] { return pdf_trailer(ctx, m_doc); })};
        std::unordered_set<int> seen;
        for (size_t steps = 1; !work.empty(); ++steps) {
            if (steps % kCancelCheckEvery == 0 && m_watch && m_watch->cancelled()) {
                m_cancelled = true;
                return false;
            }
            pdf_obj* obj = work.back();
            work.pop_back();
            bool ref = false;
            int num = 0, gen = 0;
            fzCall(ctx, [&] {
                ref = pdf_is_indirect(ctx, obj);
                num = pdf_to_num(ctx, obj);
                gen = pdf_to_gen(ctx, obj);
            });
            if (ref) {
                if (!seen.insert(num).second)
                    continue;
                if (!entryHolds(num, gen))
                    return false;
                obj = fzCall(ctx, [&] { return pdf_resolve_indirect(ctx, obj); });
            }
            fzCall(ctx, [&] {
                const bool dict = pdf_is_dict(ctx, obj);
                const int n = dict ? pdf_dict_len(ctx, obj) : pdf_array_len(ctx, obj);
                for (int i = 0; i < n; ++i) {
                    pdf_obj* child = dict ? pdf_dict_get_val(ctx, obj, i) : pdf_array_get(ctx, obj, i);
                    if (pdf_is_indirect(ctx, child) || pdf_is_dict(ctx, child) || pdf_is_array(ctx, child))
                        work.push_back(child);
                }
            });
        }
        return true;
    }

    struct Entry {
        char type = 0;
        int gen = 0;
        int64_t ofs = 0;
        bool unsaved = false; // an edit not saved yet: no bytes of the file
    };

    // False when num is no object of the document.
    bool entryOf(int num, Entry* out)
    {
        fz_context* ctx = m_ctx;
        return fzCall(ctx, [&] {
            if (num <= 0 || num >= pdf_xref_len(ctx, m_doc))
                return false;
            const pdf_xref_entry* e = pdf_get_xref_entry(ctx, m_doc, num);
            if (!e)
                return false;
            out->type = e->type;
            out->gen = e->gen;
            out->ofs = e->ofs;
            out->unsaved = m_doc->num_incremental_sections > 0 && pdf_xref_is_incremental(ctx, m_doc, num);
            return true;
        });
    }

    // The entry of object num, named by a reference of generation gen.
    bool entryHolds(int num, int gen)
    {
        Entry e;
        if (!entryOf(num, &e))
            return false;
        if (e.unsaved)
            return true;
        if (e.type == 'o') {
            // Readers do not agree on the generation of a reference to a streamed object.
            if (e.ofs <= 0 || e.ofs > INT_MAX)
                return false;
            m_streamed[int(e.ofs)].emplace_back(e.gen, num);
            return true;
        }
        return e.type == 'n' && gen == e.gen && standsAt(num, e.gen, e.ofs);
    }

    // The file holds "num gen obj" at ofs.
    bool standsAt(int num, int gen, int64_t ofs)
    {
        fz_context* ctx = m_ctx;
        return fzCall(ctx, [&] {
            fz_seek(ctx, m_doc->file, ofs, SEEK_SET);
            return pdf_lex(ctx, m_doc->file, &m_lex) == PDF_TOK_INT && m_lex.i == num &&
                pdf_lex(ctx, m_doc->file, &m_lex) == PDF_TOK_INT && m_lex.i == gen &&
                pdf_lex(ctx, m_doc->file, &m_lex) == PDF_TOK_OBJ;
        });
    }

    // Each object stream read stands in the file on its own and lists each object read from it
    // once, at the index its entry gives.
    bool streamsListOnce()
    {
        fz_context* ctx = m_ctx;
        for (const auto& stream : m_streamed) {
            Entry e;
            if (!entryOf(stream.first, &e) || e.unsaved || e.type != 'n' || !standsAt(stream.first, e.gen, e.ofs))
                return false;
            const int n = fzCall(ctx, [&] {
                pdf_obj* dict = pdf_load_object(ctx, m_doc, stream.first);
                pdf_obj* number = pdf_dict_get(ctx, dict, PDF_NAME(N));
                const int64_t count = pdf_is_int(ctx, number) ? pdf_to_int64(ctx, number) : -1;
                pdf_drop_obj(ctx, dict);
                return count >= 0 && count <= pdf_xref_len(ctx, m_doc) ? int(count) : -1;
            });
            if (n < 0)
                return false;
            std::vector<int> listed(size_t(n), 0);
            LocalStream in(ctx, fzCall(ctx, [&] { return pdf_open_stream_number(ctx, m_doc, stream.first); }));
            for (int i = 0; i < n; ++i) {
                int* at = &listed[size_t(i)];
                const bool pair = fzCall(ctx, [&] {
                    if (pdf_lex(ctx, in.get(), &m_lex) != PDF_TOK_INT)
                        return false;
                    *at = int(m_lex.i);
                    return pdf_lex(ctx, in.get(), &m_lex) == PDF_TOK_INT;
                });
                if (!pair)
                    return false;
            }
            std::unordered_map<int, int> times;
            for (int num : listed)
                ++times[num];
            for (const auto& wanted : stream.second)
                if (wanted.first >= n || listed[size_t(wanted.first)] != wanted.second || times[wanted.second] != 1)
                    return false;
        }
        return true;
    }

    fz_context* m_ctx;
    pdf_document* m_doc;
    VerifyWatch* m_watch;
    pdf_lexbuf m_lex;
    // Object streams read: number → (index, object number) of each object read from it.
    std::map<int, std::vector<std::pair<int, int>>> m_streamed;
    bool m_cancelled = false;
};

} // namespace

SignedRevisions::SignedRevisions(fz_context* ctx, pdf_document* doc, const std::string& password,
                                 VerifyWatch* watch)
    : m_ctx(ctx), m_doc(doc), m_password(password), m_watch(watch)
{
}

SignedRevisions::~SignedRevisions() = default;

LaterRevisions SignedRevisions::after(pdf_obj* field, int64_t end)
{
    fz_context* ctx = m_ctx;
    LaterRevisions out;
    // A signature that allows no change at all allows no later signature either.
    const bool frozen = fzCall(ctx, [&] {
        pdf_obj* references = pdf_dict_getp(ctx, field, "V/Reference");
        for (int i = 0, n = pdf_array_len(ctx, references); i < n; ++i) {
            pdf_obj* reference = pdf_array_get(ctx, references, i);
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, reference, PDF_NAME(TransformMethod)), PDF_NAME(DocMDP)) &&
                pdf_dict_get_int(ctx, pdf_dict_get(ctx, reference, PDF_NAME(TransformParams)), PDF_NAME(P)) == 1)
                return true;
        }
        return false;
    });
    if (frozen || end <= 0 || end > kMaxSignedFile)
        return out;
    auto found = m_revisions.find(end);
    if (found == m_revisions.end()) {
        Revision revision;
        if (!compare(end, &revision)) {
            out.cancelled = true;
            return out;
        }
        found = m_revisions.emplace(end, std::move(revision)).first;
    }
    const Revision& revision = found->second;
    // The field signed the document it belongs to.
    const int num = fzCall(ctx, [&] { return pdf_to_num(ctx, field); });
    out.unread = revision.unread;
    if (revision.count < 0 || num <= 0 || !revision.fields.count(num))
        return out;
    out.count = revision.count;
    out.added = revision.added;
    out.changes = revision.changes;
    return out;
}

bool SignedRevisions::compare(int64_t end, Revision* out)
{
    fz_context* ctx = m_ctx;
    LocalPdfDocument then(ctx, fzCall(ctx, [&] { return openSignedPart(ctx, m_doc, end); }));
    const bool readable = fzCall(ctx, [&] {
        if (pdf_was_repaired(ctx, then.get()))
            return false;
        return !pdf_needs_password(ctx, then.get()) ||
            pdf_authenticate_password(ctx, then.get(), m_password.c_str()) != 0;
    });
    if (!readable)
        return true;
    for (const auto& field : pdfSignatureFields(ctx, then.get()))
        out->fields.insert(fzCall(ctx, [&] { return pdf_to_num(ctx, field.second); }));
    if (!m_listedRead) {
        for (const auto& field : pdfSignatureFields(ctx, m_doc))
            m_listed.emplace(fzCall(ctx, [&] { return pdf_to_num(ctx, field.second); }), field.first);
        m_listedRead = true;
    }
    // Read alike by every reader, once for all signed revisions.
    if (m_alike < 0) {
        AlikeReading reading(ctx, m_doc, m_watch);
        const bool alike = reading.holds();
        if (reading.cancelled())
            return false;
        m_alike = alike ? 1 : 0;
    }
    if (!m_alike) {
        out->unread = true;
        return true;
    }
    SignedState state(ctx, m_doc, then.get(), end, m_listed, m_watch);
    if (!state.holds())
        return !state.cancelled();
    // What else they changed: the document information and the catalog's metadata (one that
    // cannot be read changed), and signatures taken out again.
    for (const char* path : {"Info", "Root/Metadata"}) {
        bool same = false;
        try {
            pdf_obj *a = nullptr, *b = nullptr;
            fzCall(ctx, [&] {
                a = pdf_dict_getp(ctx, pdf_trailer(ctx, m_doc), path);
                b = pdf_dict_getp(ctx, pdf_trailer(ctx, then.get()), path);
            });
            same = state.sameValue(a, b);
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
        }
        if (state.cancelled())
            return false;
        if (!same)
            out->changes |= std::strcmp(path, "Info") == 0 ? nsKestrum::kLaterInfoChanged
                                                           : nsKestrum::kLaterMetadataChanged;
    }
    if (takenOut(then.get()))
        out->changes |= nsKestrum::kLaterSignaturesRemoved;
    if (m_watch && m_watch->cancelled())
        return false;
    out->added = state.addedFields();
    out->count = fzCall(ctx, [&] {
        const int saved = pdf_count_versions(ctx, m_doc) - pdf_count_versions(ctx, then.get());
        return std::max(1, saved + (pdf_count_unsaved_versions(ctx, m_doc) > 0 ? 1 : 0));
    });
    return true;
}

bool SignedRevisions::takenOut(pdf_document* then)
{
    fz_context* ctx = m_ctx;
    // The document as each revision between left it: its cross-reference sections from that
    // revision's on (0 the present, the signed revision's after the later ones).
    struct Base {
        pdf_document* doc;
        int kept;
        ~Base() { doc->xref_base = kept; }
    } base{m_doc, m_doc->xref_base};
    const int later = m_doc->num_xref_sections - then->num_xref_sections;
    try {
        for (int at = 1; at < later; ++at) {
            if (m_watch && m_watch->cancelled())
                return false;
            m_doc->xref_base = at;
            for (const auto& field : pdfSignatureFields(ctx, m_doc))
                if (!m_listed.count(fzCall(ctx, [&] { return pdf_to_num(ctx, field.second); })))
                    return true;
        }
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
    }
    return false;
}

} // namespace kestrum::pdf
