#include "core/byte-source.h"
#include "pdf-backend.h"
#include "pdf-annots.h"

#include "core/dates.h"
#include "core/fz-call.h"
#include "core/geometry.h"
#include "core/name-codes.h"
#include "pdf/pdf-damage.h"
#include "pdf/pdf-page-tree.h"
#include "pdf/pdf-signing.h"
#include "pdf/pdf-text-fonts.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kestrum::pdf {

namespace {

uint64_t makeId(int num, int gen)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(gen)) << 32) | static_cast<uint32_t>(num);
}

const char* infoKey(InfoField field)
{
    switch (field) {
    case InfoField::Title: return "Title";
    case InfoField::Author: return "Author";
    case InfoField::Subject: return "Subject";
    case InfoField::Keywords: return "Keywords";
    case InfoField::Creator: return "Creator";
    case InfoField::CreatorVersion: return "CreatorVersion";
    case InfoField::Producer: return "Producer";
    case InfoField::CreationDate: return "CreationDate";
    case InfoField::ModDate: return "ModDate";
    default: return nullptr;
    }
}

bool isStandardKey(const char* name)
{
    static const char* const standard[] = {"Title",        "Author",  "Subject", "Keywords", "Creator",
                                           "Producer",     "CreationDate", "ModDate", "Trapped", "CreatorVersion"};
    for (const char* key : standard)
        if (std::strcmp(name, key) == 0)
            return true;
    return false;
}

bool looksLikePdf(ByteSource& source)
{
    char head[1024];
    const size_t limit = source.readAt(0, head, sizeof head);
    for (size_t i = 0; i + 5 <= limit; ++i)
        if (std::memcmp(head + i, "%PDF-", 5) == 0)
            return true;
    return false;
}

// An output into a buffer that can go back, be cut and be read again, as an update that starts
// from the opened bytes needs.
struct BufferOutput {
    fz_buffer* buffer;
    size_t position = 0;
};

void bufferOutputWrite(fz_context* ctx, void* opaque, const void* data, size_t length)
{
    auto* state = static_cast<BufferOutput*>(opaque);
    fz_buffer* buffer = state->buffer;
    const size_t end = state->position + length;
    if (end > buffer->cap)
        fz_resize_buffer(ctx, buffer, std::max(end, buffer->cap * 2));
    std::memcpy(buffer->data + state->position, data, length);
    if (end > buffer->len)
        buffer->len = end;
    state->position = end;
}

void bufferOutputSeek(fz_context* ctx, void* opaque, int64_t offset, int whence)
{
    auto* state = static_cast<BufferOutput*>(opaque);
    const int64_t base = whence == SEEK_END ? int64_t(state->buffer->len) : whence == SEEK_CUR ? int64_t(state->position) : 0;
    if (base + offset < 0 || base + offset > int64_t(state->buffer->len))
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek outside the written bytes");
    state->position = size_t(base + offset);
}

int64_t bufferOutputTell(fz_context*, void* opaque)
{
    return int64_t(static_cast<BufferOutput*>(opaque)->position);
}

void bufferOutputTruncate(fz_context*, void* opaque)
{
    auto* state = static_cast<BufferOutput*>(opaque);
    state->buffer->len = state->position;
}

fz_stream* bufferOutputStream(fz_context* ctx, void* opaque)
{
    return fz_open_buffer(ctx, static_cast<BufferOutput*>(opaque)->buffer);
}

bool securityMessage(const std::string& message)
{
    return message.find("encryption") != std::string::npos || message.find("crypt") != std::string::npos;
}

} // namespace

PdfBackend::PdfBackend(pdf_document* doc) : m_doc(doc), m_treeCheckedAt(doc ? doc->repair_attempted : 0) {}

PdfBackend::~PdfBackend() = default;

AnnotStore* PdfBackend::annotStore(fz_context*)
{
    if (!m_annots)
        m_annots = std::make_unique<PdfAnnotStore>(*this);
    return m_annots.get();
}

void PdfBackend::forgetLoadedPage(fz_context* ctx, uint64_t id)
{
    auto loaded = m_loaded.find(id);
    if (loaded != m_loaded.end()) {
        fz_drop_page(ctx, loaded->second);
        m_loaded.erase(loaded);
    }
}

namespace {

constexpr size_t kMaxSeenObjects = 256;
constexpr size_t kMaxHeldFonts = 64;

// What MuPDF keeps for the resources, and for those of the forms they name: the fonts, each
// with its dictionary, and the pictures the store holds, a reference taken on each. Objects are
// met once, kMaxSeenObjects at most, as forms may name each other in circles. MuPDF calls only.
struct HeldResources {
    std::vector<int> seen;
    std::vector<std::pair<pdf_obj*, pdf_font_desc*>> fonts;
    std::vector<fz_image*> pictures;
};

void holdResources(fz_context* ctx, pdf_document* doc, pdf_obj* resources, HeldResources* held)
{
    std::vector<int>& seen = held->seen;
    const auto met = [&](pdf_obj* obj) {
        const int num = pdf_to_num(ctx, obj);
        if (num <= 0 || std::find(seen.begin(), seen.end(), num) != seen.end() || seen.size() >= kMaxSeenObjects)
            return true;
        seen.push_back(num);
        return false;
    };
    pdf_obj* dict = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    for (int i = 0, n = pdf_dict_len(ctx, dict); i < n && held->fonts.size() < kMaxHeldFonts; ++i) {
        pdf_obj* font = pdf_dict_get_val(ctx, dict, i);
        if (met(font))
            continue;
        pdf_font_desc* desc = nullptr;
        fz_try(ctx) desc = pdf_load_font(ctx, doc, resources, font);
        fz_catch(ctx) desc = nullptr; // a font that does not load now is not kept
        if (desc)
            held->fonts.emplace_back(pdf_keep_obj(ctx, font), desc);
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
        if (met(xobject))
            continue;
        pdf_obj* subtype = pdf_dict_get(ctx, xobject, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Form))) {
            holdResources(ctx, doc, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), held);
        } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Image))) {
            if (auto* picture = static_cast<fz_image*>(pdf_find_item(ctx, fz_drop_image_imp, xobject)))
                held->pictures.push_back(picture);
        }
    }
}

} // namespace

// MuPDF's store keeps what the page's drawing loaded: its pictures among them, and what they
// were decoded to. The document's part of the store is emptied, all but the fonts the page uses,
// which later pages mostly use again and which cost much to make. The store lets go of a picture
// without the reap that takes what it was decoded to: the page's pictures are held across and let
// go after, which reaps it.
void PdfBackend::releasePictures(fz_context* ctx, uint64_t id)
{
    pdf_obj* page = pageObject(ctx, id);
    if (!page)
        return;
    HeldResources held;
    held.seen.reserve(kMaxSeenObjects);
    held.fonts.reserve(kMaxHeldFonts);
    held.pictures.reserve(kMaxSeenObjects);
    pdf_document* doc = m_doc;
    fzCall(ctx, [&] {
        fz_try(ctx)
        {
            holdResources(ctx, doc, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), &held);
            pdf_empty_store(ctx, doc);
            for (const auto& font : held.fonts)
                pdf_store_item(ctx, font.first, font.second, font.second->size);
        }
        fz_always(ctx)
        {
            for (const auto& font : held.fonts) {
                pdf_drop_font(ctx, font.second);
                pdf_drop_obj(ctx, font.first);
            }
            fz_defer_reap_start(ctx);
            for (fz_image* picture : held.pictures)
                fz_drop_image(ctx, picture);
            fz_defer_reap_end(ctx);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

void PdfBackend::release(fz_context* ctx)
{
    pageTreeChanged(ctx);
    if (m_annots)
        m_annots->release(ctx);
    for (auto& entry : m_loaded)
        fz_drop_page(ctx, entry.second);
    m_loaded.clear();
    pdf_drop_graft_map(ctx, m_graft);
    m_graft = nullptr;
    pdf_drop_document(ctx, m_graftSource);
    m_graftSource = nullptr;
    if (m_drawnFonts) {
        m_drawnFonts->use(ctx);
        m_drawnFonts.reset();
    }
    pdf_drop_document(ctx, m_doc);
    m_doc = nullptr;
}

int PdfBackend::pageCount(fz_context* ctx)
{
    // Reading a broken object after opening may repair the file, which can bring another page
    // tree: it is checked as opening checks it. A tree that is then damaged holds no pages.
    if (m_doc->repair_attempted != m_treeCheckedAt) {
        m_treeCheckedAt = m_doc->repair_attempted;
        pageTreeChanged(ctx);
        m_treeDamaged = !checkPageTree(ctx, m_doc);
    }
    if (m_treeDamaged)
        return 0;
    return fzCall(ctx, [&] { return pdf_count_pages(ctx, m_doc); });
}

uint64_t PdfBackend::pageId(fz_context* ctx, int index)
{
    pdf_obj* obj = fzCall(ctx, [&] { return pdf_lookup_page_obj(ctx, m_doc, index); });
    if (!obj || !pdf_is_indirect(ctx, obj))
        return 0;
    return makeId(pdf_to_num(ctx, obj), pdf_to_gen(ctx, obj));
}

void PdfBackend::pageTreeChanged(fz_context* ctx)
{
    for (auto& entry : m_pageRefs)
        pdf_drop_obj(ctx, entry.second.object);
    m_pageRefs.clear();
    m_pageRefsCount = -1;
}

const PdfBackend::PageRef* PdfBackend::pageRef(fz_context* ctx, uint64_t id)
{
    int count = -1;
    try {
        count = pageCount(ctx);
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        count = -1;
    }
    if (count < 0)
        return nullptr;
    if (count != m_pageRefsCount) {
        // Page lookups walk the tree from its root, which for a flat tree of n pages costs n
        // steps each: one walk with MuPDF's page maps serves them all.
        pageTreeChanged(ctx);
        bool walked = false;
        fz_try(ctx)
        {
            pdf_load_page_tree(ctx, m_doc);
            walked = true;
        }
        fz_catch(ctx) walked = false;
        // What the walk leaves out is looked for the long way until the count changes again.
        m_pageRefsCount = count;
        if (!walked)
            return nullptr;
        try {
            const int mapped = m_doc->fwd_page_map ? m_doc->map_page_count : 0;
            for (int i = 0; i < mapped && mapped == count; ++i) {
                const int num = m_doc->fwd_page_map[i];
                pdf_xref_entry* entry = fzCall(ctx, [&] { return pdf_get_xref_entry(ctx, m_doc, num); });
                if (!entry)
                    continue;
                const int gen = entry->type == 'o' ? 0 : entry->gen;
                // A page listed twice is found at its first place, as MuPDF finds it.
                PageRef& ref = m_pageRefs[makeId(num, gen)];
                if (ref.object)
                    continue;
                ref.index = i;
                ref.object = fzCall(ctx, [&] { return pdf_load_object(ctx, m_doc, num); });
            }
        } catch (const FzError& e) {
            pdf_drop_page_tree(ctx, m_doc);
            pageTreeChanged(ctx);
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            m_pageRefsCount = count;
            return nullptr;
        } catch (...) {
            pdf_drop_page_tree(ctx, m_doc);
            pageTreeChanged(ctx);
            throw;
        }
        pdf_drop_page_tree(ctx, m_doc);
    }
    auto found = m_pageRefs.find(id);
    return found != m_pageRefs.end() && found->second.object ? &found->second : nullptr;
}

std::vector<uint64_t> PdfBackend::pageIds(fz_context* ctx)
{
    const int count = pageCount(ctx);
    std::vector<uint64_t> ids(size_t(std::max(count, 0)), 0);
    pageRef(ctx, 0); // one walk of the tree finds them all
    for (const auto& entry : m_pageRefs)
        if (entry.second.object && entry.second.index >= 0 && entry.second.index < count)
            ids[size_t(entry.second.index)] = entry.first;
    for (int i = 0; i < count; ++i)
        if (!ids[size_t(i)])
            ids[size_t(i)] = pageId(ctx, i);
    return ids;
}

pdf_obj* PdfBackend::pageObject(fz_context* ctx, uint64_t id)
{
    if (const PageRef* ref = pageRef(ctx, id))
        return ref->object;
    const int index = pageIndex(ctx, id);
    if (index < 0)
        return nullptr;
    return fzCall(ctx, [&] { return pdf_lookup_page_obj(ctx, m_doc, index); });
}

int PdfBackend::pageIndex(fz_context* ctx, uint64_t id)
{
    // Pages the walk did not find (none in a tree that cannot be walked) are looked for the
    // long way.
    if (const PageRef* ref = pageRef(ctx, id))
        return ref->index;
    const int num = static_cast<int>(id & 0xffffffffu);
    const int gen = static_cast<int>(id >> 32);
    if (num <= 0 || num >= pdf_xref_len(ctx, m_doc))
        return -1;
    pdf_obj* ref = fzCall(ctx, [&] { return pdf_new_indirect(ctx, m_doc, num, gen); });
    int index = -1;
    fz_try(ctx) { index = pdf_lookup_page_number(ctx, m_doc, ref); }
    fz_always(ctx) { pdf_drop_obj(ctx, ref); }
    fz_catch(ctx) { index = -1; }
    return index;
}

bool PdfBackend::pageGeometry(fz_context* ctx, uint64_t id, PageGeometry* out)
{
    pdf_obj* page = pageObject(ctx, id);
    if (!page)
        return false;
    fzCall(ctx, [&] {
        fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
        if (fz_is_empty_rect(media))
            media = fz_make_rect(0, 0, 612, 792);
        fz_rect crop;
        fz_matrix ctm;
        pdf_page_obj_transform(ctx, page, &crop, &ctm);
        out->mediaBox = media;
        out->cropBox = crop;
        out->rotation = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
    });
    // As MuPDF draws the page: snapped to the nearest quarter turn.
    int turn = out->rotation % 360;
    if (turn < 0)
        turn += 360;
    out->rotation = (90 * ((turn + 45) / 90)) % 360;
    return true;
}

fz_matrix PdfBackend::pageCtm(fz_context* ctx, uint64_t id)
{
    pdf_obj* page = pageObject(ctx, id);
    if (!page)
        return fz_identity;
    return fzCall(ctx, [&] {
        fz_rect box;
        fz_matrix ctm;
        pdf_page_obj_transform(ctx, page, &box, &ctm);
        return ctm;
    });
}

fz_page* PdfBackend::loadedPage(fz_context* ctx, uint64_t id)
{
    auto found = m_loaded.find(id);
    if (found != m_loaded.end())
        return found->second;
    const int index = pageIndex(ctx, id);
    if (index < 0)
        return nullptr;
    fz_page* page = fzCall(ctx, [&] { return fz_load_page(ctx, &m_doc->super, index); });
    m_loaded.emplace(id, page);
    return page;
}

void PdfBackend::runPage(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm, int flags, fz_cookie* cookie)
{
    fz_page* page = loadedPage(ctx, id);
    if (!page)
        return;
    fzCall(ctx, [&] {
        if (flags & RunContent)
            fz_run_page_contents(ctx, page, dev, ctm, cookie);
        if (flags & RunAnnots)
            fz_run_page_annots(ctx, page, dev, ctm, cookie);
    });
    if (flags & RunAnnots) {
        // MuPDF leaves links out of its annotation drawing.
        if (AnnotStore* store = annotStore(ctx))
            static_cast<PdfAnnotStore*>(store)->runLinks(ctx, id, dev, fz_concat(pageCtm(ctx, id), ctm));
    }
    if (flags & RunWidgets)
        fzCall(ctx, [&] { fz_run_page_widgets(ctx, page, dev, ctm, cookie); });
}

namespace {

// After a repair MuPDF no longer holds the encryption dictionary it made the document key from:
// loaded again, its strings go through the document's decryption like any object's, and O, U,
// OE, UE and Perms written from it match no password. It is put back as the file holds it.
void restoreEncryptDictionary(fz_context* ctx, pdf_document* doc)
{
    if (!doc->crypt || !pdf_was_repaired(ctx, doc))
        return;
    pdf_obj* ref = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    // A dictionary in the trailer itself is never decrypted.
    if (!pdf_is_indirect(ctx, ref))
        return;
    const int num = pdf_to_num(ctx, ref);
    pdf_obj* stored = pdf_load_unencrypted_object(ctx, doc, num);
    if (!pdf_is_dict(ctx, stored)) {
        pdf_drop_obj(ctx, stored);
        fz_throw(ctx, FZ_ERROR_GENERIC, "the encryption dictionary cannot be read");
    }
    pdf_xref_entry* entry = nullptr;
    fz_try(ctx) entry = pdf_cache_object(ctx, doc, num);
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, stored);
        fz_rethrow(ctx);
    }
    pdf_set_obj_parent(ctx, stored, num);
    pdf_drop_obj(ctx, entry->obj);
    entry->obj = stored;
}

// Numbers past the end of the cross-reference that new objects keep clear of, at most.
constexpr int kMaxLostNumbers = 1 << 20;

// The highest object number the trailer or an object of the file names; objects that cannot be
// read are passed by.
int highestNamedNumber(fz_context* ctx, pdf_document* doc)
{
    int highest = 0;
    std::vector<pdf_obj*> pending;
    // Direct objects only, none resolved: nothing here throws.
    auto walk = [&](pdf_obj* root) {
        pending.assign(1, root);
        while (!pending.empty()) {
            pdf_obj* obj = pending.back();
            pending.pop_back();
            if (pdf_is_indirect(ctx, obj)) {
                highest = std::max(highest, pdf_to_num(ctx, obj));
            } else if (pdf_is_array(ctx, obj)) {
                for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i)
                    pending.push_back(pdf_array_get(ctx, obj, i));
            } else if (pdf_is_dict(ctx, obj)) {
                for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i)
                    pending.push_back(pdf_dict_get_val(ctx, obj, i));
            }
        }
    };
    walk(fzCall(ctx, [&] { return pdf_trailer(ctx, doc); }));
    const int length = fzCall(ctx, [&] { return pdf_xref_len(ctx, doc); });
    for (int num = 1; num < length; ++num) {
        pdf_obj* obj = nullptr;
        try {
            obj = fzCall(ctx, [&]() -> pdf_obj* {
                const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
                return entry->type == 'n' || entry->type == 'o' ? pdf_load_object(ctx, doc, num) : nullptr;
            });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            continue; // lost with the damage
        }
        walk(obj);
        pdf_drop_obj(ctx, obj);
    }
    return highest;
}

// Writes the document into out (taken) keeping object numbers (page and annotation identities
// survive the save) and the document's own encryption; appearances are written as they are.
void writeKept(fz_context* ctx, pdf_document* doc, fz_output* out, bool incremental)
{
    fz_try(ctx) restoreEncryptDictionary(ctx, doc);
    fz_catch(ctx)
    {
        fz_drop_output(ctx, out);
        fz_rethrow(ctx);
    }
    pdf_write_options options = pdf_default_write_options;
    options.do_incremental = incremental ? 1 : 0;
    options.do_garbage = 0;
    options.do_appearance = 0;
    options.do_encrypt = PDF_ENCRYPT_KEEP;
    fz_try(ctx)
    {
        pdf_write_document(ctx, doc, out, &options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) { fz_drop_output(ctx, out); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

// An output over state that MuPDF can read back (signatures are completed from what it wrote).
fz_output* newBufferOutput(fz_context* ctx, BufferOutput* state)
{
    fz_output* out = fz_new_output(ctx, 0, state, bufferOutputWrite, nullptr, nullptr);
    out->seek = bufferOutputSeek;
    out->tell = bufferOutputTell;
    out->truncate = bufferOutputTruncate;
    out->as_stream = bufferOutputStream;
    return out;
}

} // namespace

// MuPDF numbers new objects from the end of the cross-reference, while references may name
// objects past it: after a repair, those the damage took; in any file, numbers it never had. A new
// object would take such a number and every stale reference would name it (a lost signature value
// came to name a new seal's stamp, which then read as that signature). Numbers up to the highest
// one named stay unused.
void PdfBackend::keepNamedNumbers(fz_context* ctx)
{
    auto repaired = [&] { return fzCall(ctx, [&] { return pdf_was_repaired(ctx, m_doc); }); };
    // Once, and again after a repair, which makes the cross-reference anew (reading every object
    // may be what repairs the file: it is read again then).
    while (m_numbersKeptAt != repaired()) {
        const int before = repaired();
        const int named = highestNamedNumber(ctx, m_doc);
        if (repaired() != before)
            continue;
        fzCall(ctx, [&] {
            const int length = pdf_xref_len(ctx, m_doc);
            const int highest = std::min({named, length + kMaxLostNumbers, PDF_MAX_OBJECT_NUMBER - 1});
            if (highest >= length)
                pdf_get_incremental_xref_entry(ctx, m_doc, highest);
        });
        m_numbersKeptAt = before;
    }
}

bool PdfBackend::hasSignatures(fz_context* ctx) { return !pdfSignatureFields(ctx, m_doc).empty(); }

SignatureModel* PdfBackend::signatureModel(fz_context*)
{
    if (!m_signatures)
        m_signatures = std::make_unique<PdfSignatures>(*this);
    return m_signatures.get();
}

void PdfBackend::writeDocument(fz_context* ctx, fz_buffer* buffer)
{
    const size_t start = buffer->len;
    auto* signatures = static_cast<PdfSignatures*>(m_signatures.get());
    BufferOutput state{buffer, start};
    fzCall(ctx, [&] { writeKept(ctx, m_doc, newBufferOutput(ctx, &state), false); });
    if (signatures)
        signatures->written(ctx, buffer, start);
}

// Only an undamaged file with changes can take an update: the encryption is always kept. A
// signed file without changes is written as it is, which keeps its signatures.
bool PdfBackend::canWriteUpdate(fz_context* ctx)
{
    const bool intact = fzCall(ctx, [&] {
        return m_doc->file && !pdf_was_repaired(ctx, m_doc) && pdf_can_be_saved_incrementally(ctx, m_doc);
    });
    return intact && (m_doc->num_incremental_sections > 0 || hasSignatures(ctx));
}

// The opened bytes, then the changed objects and a cross-reference section of the file's own
// kind that points back to the opened one. Every save starts again from the opened bytes with
// all changes since the open, so MuPDF's idea of the last written section is put back.
void PdfBackend::writeUpdate(fz_context* ctx, fz_buffer* buffer)
{
    if (m_doc->num_incremental_sections == 0) {
        // Nothing changed since the open: the opened bytes.
        fzCall(ctx, [&] {
            fz_seek(ctx, m_doc->file, 0, SEEK_SET);
            unsigned char chunk[65536];
            size_t n = 0;
            while ((n = fz_read(ctx, m_doc->file, chunk, sizeof chunk)) > 0)
                fz_append_data(ctx, buffer, chunk, n);
        });
        return;
    }
    if (m_openedStartxref < 0)
        m_openedStartxref = m_doc->startxref;
    m_doc->startxref = m_openedStartxref;
    BufferOutput state{buffer, 0};
    fzCall(ctx, [&] {
        if (m_doc->file_length > 0)
            fz_resize_buffer(ctx, buffer, size_t(m_doc->file_length) + 65536);
        writeKept(ctx, m_doc, newBufferOutput(ctx, &state), true);
    });
    if (m_signatures)
        static_cast<PdfSignatures*>(m_signatures.get())->written(ctx, buffer, 0);
}

bool PdfBackend::damaged(fz_context* ctx)
{
    const int repaired = m_doc->repair_attempted;
    if (m_damageCheckedAt != repaired) {
        m_damaged = damagedBeyondRepair(ctx, m_doc);
        m_damageCheckedAt = repaired;
    }
    return m_damaged;
}

void PdfBackend::keepWritten(fz_context* ctx)
{
    auto* signatures = static_cast<PdfSignatures*>(m_signatures.get());
    if (!signatures || signatures->signedFile(ctx).empty())
        return;
    reopenFrom(ctx, signatures->signedFile(ctx));
    signatures->signedFileKept();
}

pdf_document* openPdfBuffer(fz_context* ctx, fz_buffer* buf)
{
    fz_stream* stream = fz_open_buffer(ctx, buf);
    pdf_document* doc = nullptr;
    fz_try(ctx) doc = pdf_open_document_with_stream(ctx, stream);
    fz_always(ctx) fz_drop_stream(ctx, stream);
    fz_catch(ctx) fz_rethrow(ctx);
    return doc;
}

pdf_document* openPdfBytes(fz_context* ctx, const void* data, size_t size)
{
    fz_buffer* buf = fz_new_buffer_from_copied_data(ctx, static_cast<const unsigned char*>(data), size);
    pdf_document* doc = nullptr;
    fz_try(ctx) doc = openPdfBuffer(ctx, buf);
    fz_always(ctx) fz_drop_buffer(ctx, buf);
    fz_catch(ctx) fz_rethrow(ctx);
    return doc;
}

void PdfBackend::reopenFrom(fz_context* ctx, const std::string& bytes)
{
    LocalPdfDocument opened(ctx, fzCall(ctx, [&] { return openPdfBytes(ctx, bytes.data(), bytes.size()); }));
    pdf_document* doc = opened.get();
    if (doc->crypt && !fzCall(ctx, [&] { return pdf_authenticate_password(ctx, doc, m_unlock.c_str()); }))
        throw std::runtime_error("the written file does not open with the document's password");
    if (fzCall(ctx, [&] { return pdf_count_pages(ctx, doc); }) != pageCount(ctx))
        throw std::runtime_error("the written file has other pages");
    if (m_annots)
        m_annots->rebind(ctx, doc);
    // Nothing of the old document is held past this point.
    pageTreeChanged(ctx);
    for (auto& entry : m_loaded)
        fz_drop_page(ctx, entry.second);
    m_loaded.clear();
    pdf_drop_graft_map(ctx, m_graft);
    m_graft = nullptr;
    pdf_drop_document(ctx, m_graftSource);
    m_graftSource = nullptr;
    pdf_drop_document(ctx, m_doc);
    m_doc = opened.release();
    m_openedStartxref = -1;
    m_numbersKeptAt = -1;
    m_damageCheckedAt = -1;
    m_treeCheckedAt = m_doc->repair_attempted;
    m_treeDamaged = false;
}

int PdfBackend::fileVersion(fz_context* ctx)
{
    return fzCall(ctx, [&] { return pdf_version(ctx, m_doc); });
}

pdf_obj* PdfBackend::infoDict(fz_context* ctx, bool create)
{
    return fzCall(ctx, [&] {
        pdf_obj* trailer = pdf_trailer(ctx, m_doc);
        pdf_obj* info = pdf_dict_get(ctx, trailer, PDF_NAME(Info));
        if (!pdf_is_dict(ctx, info)) {
            info = nullptr;
            if (create && trailer) {
                info = pdf_add_new_dict(ctx, m_doc, 8);
                pdf_dict_put_drop(ctx, trailer, PDF_NAME(Info), info);
            }
        }
        return info;
    });
}

std::string PdfBackend::info(fz_context* ctx, InfoField field)
{
    const char* key = infoKey(field);
    if (!key)
        return std::string();
    pdf_obj* dict = infoDict(ctx, false);
    if (!dict)
        return std::string();
    const char* text = fzCall(ctx, [&] { return pdf_to_text_string(ctx, pdf_dict_gets(ctx, dict, key)); });
    std::string value = text ? text : "";
    if (field == InfoField::CreationDate || field == InfoField::ModDate)
        value = normalizePdfDate(value);
    return value;
}

void PdfBackend::setInfo(fz_context* ctx, InfoField field, const std::string& value)
{
    const char* key = infoKey(field);
    if (!key)
        return;
    pdf_obj* dict = infoDict(ctx, !value.empty());
    if (!dict)
        return;
    fzCall(ctx, [&] {
        pdf_obj* name = pdf_new_name(ctx, key);
        fz_try(ctx)
        {
            if (value.empty())
                pdf_dict_del(ctx, dict, name);
            else
                pdf_dict_put_text_string(ctx, dict, name, value.c_str());
        }
        fz_always(ctx) { pdf_drop_obj(ctx, name); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

namespace {

const NameCode kPageModes[] = {{"UseNone", 1}, {"UseOutlines", 2}, {"UseThumbs", 3}, {"FullScreen", 4}};
const NameCode kPageLayouts[] = {{"SinglePage", 2},   {"OneColumn", 3},     {"TwoPageLeft", 4},
                                 {"TwoColumnLeft", 5}, {"TwoPageRight", 6}, {"TwoColumnRight", 7}};


} // namespace

int PdfBackend::pageMode(fz_context* ctx)
{
    const char* name = fzCall(ctx, [&] { return pdf_to_name(ctx, pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, m_doc), PDF_NAME(Root)), PDF_NAME(PageMode))); });
    return codeOf(kPageModes, name, 1);
}

void PdfBackend::setPageMode(fz_context* ctx, int mode)
{
    const char* name = nameOf(kPageModes, mode);
    fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, m_doc), PDF_NAME(Root));
        if (!root)
            return;
        if (name)
            pdf_dict_put_name(ctx, root, PDF_NAME(PageMode), name);
        else
            pdf_dict_del(ctx, root, PDF_NAME(PageMode));
    });
}

int PdfBackend::pageLayout(fz_context* ctx)
{
    const char* name = fzCall(ctx, [&] { return pdf_to_name(ctx, pdf_dict_gets(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, m_doc), PDF_NAME(Root)), "PageLayout")); });
    return codeOf(kPageLayouts, name, 1);
}

void PdfBackend::setPageLayout(fz_context* ctx, int layout)
{
    const char* name = nameOf(kPageLayouts, layout);
    fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, m_doc), PDF_NAME(Root));
        if (!root)
            return;
        if (name)
            pdf_dict_puts_drop(ctx, root, "PageLayout", pdf_new_name(ctx, name));
        else
            pdf_dict_dels(ctx, root, "PageLayout");
    });
}

int32_t PdfBackend::permissions(fz_context* ctx)
{
    if (!m_doc->crypt || m_owner)
        return -1;
    return fzCall(ctx, [&] { return pdf_crypt_permissions(ctx, m_doc->crypt); });
}

std::string PdfBackend::encryptionMethod(fz_context* ctx)
{
    if (!m_doc->crypt)
        return std::string();
    const char* method = fzCall(ctx, [&] { return pdf_crypt_method(ctx, m_doc->crypt); });
    return method ? std::string(method) : std::string();
}

int PdfBackend::encryptionKeyLength(fz_context* ctx)
{
    if (!m_doc->crypt)
        return 0;
    return fzCall(ctx, [&] { return pdf_crypt_length(ctx, m_doc->crypt); });
}

bool PdfBackend::checkOwnerPassword(fz_context* ctx, const std::string& password)
{
    if (!m_doc->crypt)
        return true;
    // A check rewrites the document key, so the unlocking password puts it back.
    const int answer = fzCall(ctx, [&] { return pdf_authenticate_password(ctx, m_doc, password.c_str()); });
    fzCall(ctx, [&] { return pdf_authenticate_password(ctx, m_doc, m_unlock.c_str()); });
    return (answer & 4) != 0;
}

std::vector<pdf_obj*> PdfBackend::customKeys(fz_context* ctx)
{
    std::vector<pdf_obj*> keys;
    pdf_obj* dict = infoDict(ctx, false);
    if (!dict)
        return keys;
    const int n = pdf_dict_len(ctx, dict);
    for (int i = 0; i < n; ++i) {
        pdf_obj* key = pdf_dict_get_key(ctx, dict, i);
        if (pdf_is_name(ctx, key) && !isStandardKey(pdf_to_name(ctx, key)))
            keys.push_back(key);
    }
    return keys;
}

int PdfBackend::customDataCount(fz_context* ctx)
{
    return static_cast<int>(customKeys(ctx).size());
}

std::string PdfBackend::customDataName(fz_context* ctx, int index)
{
    const auto keys = customKeys(ctx);
    if (index < 0 || index >= static_cast<int>(keys.size()))
        return std::string();
    return pdf_to_name(ctx, keys[index]);
}

std::string PdfBackend::customDataValue(fz_context* ctx, int index)
{
    const auto keys = customKeys(ctx);
    if (index < 0 || index >= static_cast<int>(keys.size()))
        return std::string();
    pdf_obj* dict = infoDict(ctx, false);
    const char* text = fzCall(ctx, [&] { return pdf_to_text_string(ctx, pdf_dict_get(ctx, dict, keys[index])); });
    return text ? text : "";
}

void PdfBackend::setCustomData(fz_context* ctx, int index, const std::string& value, const std::string& name)
{
    if (name.empty() || isStandardKey(name.c_str()))
        return;
    const auto keys = customKeys(ctx);
    pdf_obj* dict = infoDict(ctx, true);
    if (!dict)
        return;
    const std::string oldName = index < static_cast<int>(keys.size()) ? pdf_to_name(ctx, keys[index]) : std::string();
    fzCall(ctx, [&] {
        if (!oldName.empty() && oldName != name)
            pdf_dict_dels(ctx, dict, oldName.c_str());
        pdf_obj* key = pdf_new_name(ctx, name.c_str());
        fz_try(ctx) { pdf_dict_put_text_string(ctx, dict, key, value.c_str()); }
        fz_always(ctx) { pdf_drop_obj(ctx, key); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

void PdfBackend::removeCustomData(fz_context* ctx, int index)
{
    const auto keys = customKeys(ctx);
    if (index < 0 || index >= static_cast<int>(keys.size()))
        return;
    pdf_obj* dict = infoDict(ctx, false);
    pdf_obj* key = pdf_keep_obj(ctx, keys[index]);
    fz_try(ctx) { pdf_dict_del(ctx, dict, key); }
    fz_always(ctx) { pdf_drop_obj(ctx, key); }
    fz_catch(ctx) { throwCaught(ctx); }
}

} // namespace kestrum::pdf

namespace kestrum {

std::unique_ptr<DocumentBackend> openPdfBackend(fz_context* ctx, const std::shared_ptr<ByteSource>& source,
                                                const char* password, int passwordLength, int* code)
{
    *code = OpenCodeFormat;
    if (!pdf::looksLikePdf(*source))
        return nullptr;
    pdf_document* doc = nullptr;
    std::string failure;
    try {
        doc = fzCall(ctx, [&] {
            fz_stream* stream = ByteSource::open(ctx, source);
            pdf_document* opened = nullptr;
            fz_try(ctx) { opened = pdf_open_document_with_stream(ctx, stream); }
            fz_always(ctx) { fz_drop_stream(ctx, stream); }
            fz_catch(ctx) { fz_rethrow(ctx); }
            return opened;
        });
    } catch (const FzError& error) {
        failure = error.what();
    }
    if (!doc) {
        *code = pdf::securityMessage(failure) ? OpenCodeSecurity : OpenCodeFormat;
        return nullptr;
    }
    auto backend = std::make_unique<pdf::PdfBackend>(doc);
    try {
        const std::string pw = password && passwordLength > 0 ? std::string(password, passwordLength) : std::string();
        if (doc->crypt) {
            // Bit 4 of the answer: the password is the owner's.
            const int empty = fzCall(ctx, [&] { return pdf_authenticate_password(ctx, doc, ""); });
            int given = empty;
            if (!pw.empty())
                given = fzCall(ctx, [&] { return pdf_authenticate_password(ctx, doc, pw.c_str()); });
            if (given == 0 && !pw.empty() && empty != 0)
                given = fzCall(ctx, [&] { return pdf_authenticate_password(ctx, doc, ""); });
            if (given == 0) {
                *code = OpenCodePassword;
                backend->release(ctx);
                return nullptr;
            }
            backend->setAuthentication((given & 4) != 0, (empty & 4) == 0, given == empty ? std::string() : pw);
        }
        if (!checkPageTree(ctx, doc)) {
            *code = OpenCodeFormat;
            backend->release(ctx);
            return nullptr;
        }
        backend->pageCount(ctx);
        // Judged now, so that what the repair lost of the trailer is back before any write.
        backend->damaged(ctx);
    } catch (const FzError& error) {
        *code = pdf::securityMessage(error.what()) ? OpenCodeSecurity : OpenCodeFormat;
        backend->release(ctx);
        return nullptr;
    }
    *code = OpenCodeOk;
    return backend;
}

} // namespace kestrum
