// Embedded files of PDF documents, read for conversion.
#include "pdf-backend.h"

#include "core/fz-call.h"

#include <algorithm>

namespace kestrum::pdf {

namespace {

// Caps the entries taken from a name tree and also the nodes that collectNames visits, so a
// damaged tree costs bounded work.
constexpr int kMaxAttachments = 10000;
// 128 MiB. attachments compares it with the declared size, and attachmentBytes applies it to the
// bytes that really come out of the stream.
constexpr size_t kMaxAttachmentSize = 128u << 20;

} // namespace

// Lists what conversion can read. Each entry's file is the object number of its stream, which
// attachmentBytes takes to read the bytes. Entries that cannot be read, have no stream or declare
// too large a size are skipped.
std::vector<AttachmentEntry> PdfBackend::attachments(fz_context* ctx)
{
    std::vector<AttachmentEntry> list;
    // Owns the loaded dictionary. The names, file specifications and streams below are borrowed
    // from it or from the document.
    LocalObj held(ctx);
    try {
        held.reset(fzCall(ctx, [&] { return pdf_load_name_tree(ctx, m_doc, PDF_NAME(EmbeddedFiles)); }));
    } catch (const FzError& e) {
        // Running out of memory says nothing about the document, so it is passed on instead of
        // being taken for damage.
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        return list; // a broken name tree is left out
    }
    pdf_obj* names = held.get();
    const int n = pdf_dict_len(ctx, names);
    for (int i = 0; i < n && i < kMaxAttachments; ++i) {
        pdf_obj* fs = pdf_dict_get_val(ctx, names, i);
        pdf_obj* file = nullptr;
        pdf_embedded_file_params params;
        try {
            fzCall(ctx, [&] {
                if (!pdf_is_embedded_file(ctx, fs))
                    return;
                // Keyed by the stream: entries sharing one are read once.
                pdf_obj* ef = pdf_dict_get(ctx, fs, PDF_NAME(EF));
                // F is tried first and UF only when F is no stream. With neither, file goes back
                // to null and the entry is dropped below.
                file = pdf_dict_get(ctx, ef, PDF_NAME(F));
                if (!pdf_is_stream(ctx, file))
                    file = pdf_dict_get(ctx, ef, PDF_NAME(UF));
                if (!pdf_is_stream(ctx, file))
                    file = nullptr;
                else
                    pdf_get_embedded_file_params(ctx, fs, &params);
            });
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
            continue; // unreadable: left out
        }
        // A negative size counts as 0, so such an entry stays listed and the cap is left to
        // attachmentBytes. params is filled only when file is set, so file has to be tested first.
        if (!file || size_t(std::max(params.size, 0)) > kMaxAttachmentSize)
            continue;
        AttachmentEntry entry;
        entry.file = uint64_t(pdf_to_num(ctx, file));
        entry.size = uint64_t(std::max(params.size, 0));
        entry.name = params.filename ? params.filename : "";
        entry.mimeType = params.mimetype ? params.mimetype : "";
        list.push_back(std::move(entry));
    }
    return list;
}

// Returns the whole decoded stream as a buffer the caller owns, or null when the number is no
// stream, the data cannot be read or it is longer than limit. A cut-off part is never returned.
fz_buffer* PdfBackend::attachmentBytes(fz_context* ctx, uint64_t file, size_t limit)
{
    // Besides capping the size, this keeps limit + 1 below from wrapping round when a caller
    // passes the largest size_t.
    limit = std::min(limit, kMaxAttachmentSize);
    // Object 0 heads the free list of a PDF and is never a real object. The upper check also makes
    // the cast to int below fit.
    if (file == 0 || file >= uint64_t(pdf_xref_len(ctx, m_doc)))
        return nullptr;
    LocalObj ref(ctx, fzCall(ctx, [&] { return pdf_new_indirect(ctx, m_doc, int(file), 0); }));
    LocalBuffer buf(ctx, fzCall(ctx, [&] { return fz_new_buffer(ctx, 65536); }));
    fz_stream* stm = nullptr;
    // Set only when a read returns 0, that is at the real end of the stream. With a limit of 100,
    // a stream of 100 bytes needs one more read that finds nothing, while one of 101 bytes leaves
    // the loop with whole still false.
    bool whole = false;
    try {
        fzCall(ctx, [&] {
            if (!pdf_is_stream(ctx, ref.get()))
                return;
            stm = pdf_open_stream(ctx, ref.get());
            // Read up to one byte past the limit to find a stream longer than it.
            for (fz_buffer* b = buf.get(); b->len <= limit;) {
                if (b->len == b->cap)
                    fz_grow_buffer(ctx, b);
                // Takes the smaller of the free room and what is left up to limit + 1, so the
                // buffer never holds more than one byte over the limit.
                const size_t n = fz_read(ctx, stm, b->data + b->len, std::min(b->cap - b->len, limit + 1 - b->len));
                if (n == 0) {
                    whole = true;
                    break;
                }
                b->len += n;
            }
        });
    } catch (const FzError& e) {
        fz_drop_stream(ctx, stm);
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
        return nullptr; // unreadable: left out
    }
    // The stream is opened inside the call but dropped out here and in the handler, so it is
    // released whether or not reading fails.
    fz_drop_stream(ctx, stm);
    return whole ? buf.release() : nullptr;
}

} // namespace kestrum::pdf

#include "core/dates.h"
#include "core/spool.h"

#include <algorithm>

namespace kestrum::pdf {

namespace {

// The root is depth 0, so nodes down to depth 32 are read and deeper ones ignored.
constexpr int kMaxTreeDepth = 32;
// Bytes an attachment may inflate to for each stored byte before it is taken as damaged.
constexpr uint64_t kMaxInflation = 1000;

// One key of the tree with its file specification. The place of an entry in the collected list
// matters too, since idOf builds ids from it.
struct TreeEntry {
    std::string key; // UTF-8
    // Held by the document's tree, so it must be kept before that tree is replaced, as writeNames
    // does.
    pdf_obj* value;  // borrowed
};

// Key and value pairs of a name tree in order, following Kids to a bounded depth and count.
void collectNames(fz_context* ctx, pdf_obj* node, int depth, int* nodes, std::vector<TreeEntry>* out)
{
    // A tree whose Kids loop back is cut by the depth and the number of nodes visited.
    if (!pdf_is_dict(ctx, node) || depth > kMaxTreeDepth || ++*nodes > kMaxAttachments
        || out->size() >= size_t(kMaxAttachments))
        return;
    pdf_obj* names = pdf_dict_get(ctx, node, PDF_NAME(Names));
    const int n = pdf_array_len(ctx, names);
    // Names alternates keys and values. The i + 1 test drops a last key without a value: five
    // items give two pairs.
    for (int i = 0; i + 1 < n && out->size() < size_t(kMaxAttachments); i += 2)
        out->push_back({pdf_to_text_string(ctx, pdf_array_get(ctx, names, i)), pdf_array_get(ctx, names, i + 1)});
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int k = pdf_array_len(ctx, kids);
    for (int i = 0; i < k; ++i)
        collectNames(ctx, pdf_array_get(ctx, kids, i), depth + 1, nodes, out);
}

// Reads the tree afresh on each call. The methods below find an attachment by walking this list,
// so they agree on order and index.
std::vector<TreeEntry> embeddedNames(fz_context* ctx, pdf_document* doc)
{
    std::vector<TreeEntry> entries;
    fzCall(ctx, [&] {
        pdf_obj* tree = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Names/EmbeddedFiles");
        int nodes = 0;
        collectNames(ctx, tree, 0, &nodes, &entries);
    });
    return entries;
}

// The id is the object number of an indirect file specification. A direct one has no number, so
// its index becomes a negative id: index 0 gives -1 and index 2 gives -3, which cannot clash with
// object numbers. Such an id holds only while the entry keeps its place in the list.
int64_t idOf(fz_context* ctx, pdf_obj* fileDict, size_t index)
{
    return pdf_is_indirect(ctx, fileDict) ? int64_t(pdf_to_num(ctx, fileDict)) : -int64_t(index) - 1;
}

// Returns the borrowed embedded stream, F before UF, or null when the specification only names a
// file.
pdf_obj* fileStream(fz_context* ctx, pdf_obj* fileDict)
{
    pdf_obj* ef = pdf_dict_get(ctx, fileDict, PDF_NAME(EF));
    pdf_obj* file = pdf_dict_get(ctx, ef, PDF_NAME(F));
    if (!pdf_is_stream(ctx, file))
        file = pdf_dict_get(ctx, ef, PDF_NAME(UF));
    return pdf_is_stream(ctx, file) ? file : nullptr;
}

// Gives UTF-8, or an empty string for an object of another type, so a wrong type reads like a
// missing entry.
std::string text(fz_context* ctx, pdf_obj* obj)
{
    return pdf_is_string(ctx, obj) ? std::string(pdf_to_text_string(ctx, obj)) : std::string();
}

// Builds a record without decoding the stream. The file name falls back from UF to F and then to
// the tree key.
AttachmentRecord recordOf(fz_context* ctx, const TreeEntry& entry, size_t index)
{
    AttachmentRecord r;
    pdf_obj* fileDict = entry.value;
    r.id = idOf(ctx, fileDict, index);
    r.name = entry.key;
    r.fileName = text(ctx, pdf_dict_get(ctx, fileDict, PDF_NAME(UF)));
    if (r.fileName.empty())
        r.fileName = text(ctx, pdf_dict_get(ctx, fileDict, PDF_NAME(F)));
    if (r.fileName.empty())
        r.fileName = entry.key;
    r.description = text(ctx, pdf_dict_get(ctx, fileDict, PDF_NAME(Desc)));
    pdf_obj* file = fileStream(ctx, fileDict);
    r.embedded = file != nullptr;
    if (file) {
        pdf_obj* params = pdf_dict_get(ctx, file, PDF_NAME(Params));
        const int64_t size = pdf_to_int64(ctx, pdf_dict_get(ctx, params, PDF_NAME(Size)));
        const int64_t dl = pdf_to_int64(ctx, pdf_dict_get(ctx, file, PDF_NAME(DL)));
        // Without a declared size an unfiltered stream's length is its size.
        const int64_t length = pdf_dict_get(ctx, file, PDF_NAME(Filter)) ? 0
                                                                          : pdf_to_int64(ctx, pdf_dict_get(ctx, file, PDF_NAME(Length)));
        // The first positive value wins: Size, then DL, then the length of an unfiltered stream. A
        // filtered stream with neither Size nor DL gets 0, which attachmentContent takes as
        // unknown and counts. The outer max keeps a negative length from turning into a huge
        // unsigned size.
        r.size = uint64_t(std::max<int64_t>(0, size > 0 ? size : dl > 0 ? dl : length));
        r.creationDate = normalizePdfDate(text(ctx, pdf_dict_get(ctx, params, PDF_NAME(CreationDate))));
        r.modDate = normalizePdfDate(text(ctx, pdf_dict_get(ctx, params, PDF_NAME(ModDate))));
    }
    return r;
}

// Writes the entries as a flat, sorted /EmbeddedFiles tree.
void writeNames(fz_context* ctx, pdf_document* doc, const std::vector<std::pair<std::string, pdf_obj*>>& named)
{
    // Sorted by the keys' bytes as stored (PDFDocEncoding or UTF-16), equal keys in list order.
    std::vector<std::pair<std::string, pdf_obj*>> entries;
    for (const auto& entry : named) {
        // The key is encoded once here to get the stored bytes. Sorting the UTF-8 text could give
        // another order, and readers search a name tree by the order of its stored keys.
        std::string bytes;
        fzCall(ctx, [&] {
            pdf_obj* key = pdf_new_text_string(ctx, entry.first.c_str());
            bytes.assign(pdf_to_str_buf(ctx, key), pdf_to_str_len(ctx, key));
            pdf_drop_obj(ctx, key);
        });
        entries.emplace_back(bytes, entry.second);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The values may be borrowed from the tree being replaced: held until the new one holds them.
    LocalObjs held(ctx);
    // With the room reserved, push_back cannot fail between taking a reference and storing it.
    held.objs.reserve(entries.size());
    for (const auto& entry : entries)
        held.objs.push_back(pdf_keep_obj(ctx, entry.second));
    fzCall(ctx, [&] {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
        // An existing Names dictionary is reused, because it may hold other trees besides
        // EmbeddedFiles.
        if (!pdf_is_dict(ctx, names))
            names = pdf_dict_put_dict(ctx, root, PDF_NAME(Names), 1);
        // Replaces the old tree as a whole, along with its Kids and anything else in it.
        pdf_obj* tree = pdf_dict_put_dict(ctx, names, PDF_NAME(EmbeddedFiles), 1);
        pdf_obj* array = pdf_dict_put_array(ctx, tree, PDF_NAME(Names), int(entries.size() * 2));
        for (const auto& entry : entries) {
            // The bytes are already encoded, so they go in as a raw string. pdf_new_text_string
            // would encode them a second time.
            pdf_array_push_drop(ctx, array, pdf_new_string(ctx, entry.first.data(), entry.first.size()));
            pdf_array_push(ctx, array, entry.second);
        }
    });
}

// The spooled bytes in one buffer: MuPDF keeps a changed stream's bytes in memory until saved.
fz_buffer* spooledBuffer(fz_context* ctx, const std::shared_ptr<SpoolFile>& content)
{
    const size_t size = content ? size_t(content->size()) : 0;
    LocalBuffer buf(ctx, fzCall(ctx, [&] { return fz_new_buffer(ctx, size + 1); }));
    // Null or empty content skips the read and gives an empty buffer. A short read throws, and buf
    // frees the memory on the way out.
    if (size > 0 && content->readAt(0, buf.get()->data, size) != size)
        throw std::runtime_error("attachment bytes cannot be read");
    // The bytes were written straight into the data, so the buffer has to be told its length.
    buf.get()->len = size;
    return buf.release();
}

// Writes size and dates into the stream's Params, creating it if needed. An empty date leaves the
// one already there, unlike an empty description in setFileFields, which removes the entry.
void setParams(fz_context* ctx, pdf_obj* file, const AttachmentRecord& record)
{
    fzCall(ctx, [&] {
        pdf_obj* params = pdf_dict_get(ctx, file, PDF_NAME(Params));
        if (!pdf_is_dict(ctx, params))
            params = pdf_dict_put_dict(ctx, file, PDF_NAME(Params), 4);
        pdf_dict_put_int(ctx, params, PDF_NAME(Size), int64_t(record.size));
        if (!record.creationDate.empty())
            pdf_dict_put_string(ctx, params, PDF_NAME(CreationDate), record.creationDate.c_str(), record.creationDate.size());
        if (!record.modDate.empty())
            pdf_dict_put_string(ctx, params, PDF_NAME(ModDate), record.modDate.c_str(), record.modDate.size());
    });
}

void setFileFields(fz_context* ctx, pdf_obj* fileDict, const AttachmentRecord& record)
{
    fzCall(ctx, [&] {
        pdf_dict_put(ctx, fileDict, PDF_NAME(Type), PDF_NAME(Filespec));
        // Both entries get the same name, so readers that know only F and those that prefer UF, as
        // recordOf does, agree.
        pdf_dict_put_drop(ctx, fileDict, PDF_NAME(F), pdf_new_text_string(ctx, record.fileName.c_str()));
        pdf_dict_put_drop(ctx, fileDict, PDF_NAME(UF), pdf_new_text_string(ctx, record.fileName.c_str()));
        if (record.description.empty())
            pdf_dict_del(ctx, fileDict, PDF_NAME(Desc));
        else
            pdf_dict_put_drop(ctx, fileDict, PDF_NAME(Desc), pdf_new_text_string(ctx, record.description.c_str()));
    });
}

// A new embedded-file stream holding the buffer; a new reference.
pdf_obj* newFileStream(fz_context* ctx, pdf_document* doc, fz_buffer* buf)
{
    LocalObj dict(ctx, fzCall(ctx, [&] { return pdf_new_dict(ctx, doc, 3); }));
    fzCall(ctx, [&] { pdf_dict_put(ctx, dict.get(), PDF_NAME(Type), PDF_NAME(EmbeddedFile)); });
    // The last argument marks the bytes as not compressed, so they are stored without a filter.
    return fzCall(ctx, [&] { return pdf_add_stream(ctx, doc, buf, dict.get(), 0); });
}

// Reads a stream's decoded bytes in order, stopping past the declared size or past
// kMaxInflation times the stored length.
class PdfContent final : public ContentReader {
public:
    PdfContent(fz_stream* stm, uint64_t declared, uint64_t stored) : m_stm(stm), m_declared(declared)
    {
        // A stream stored in 200 bytes may give up to 200000, and a stored length of 0 is treated
        // as 1. A declared size can only lower this limit, never raise it.
        m_limit = std::max<uint64_t>(stored, 1) * kMaxInflation;
        if (declared > 0)
            m_limit = std::min(m_limit, declared);
    }
    // Dropping a stream needs a context, which a destructor does not get, so the owner must call
    // close to release it.
    ~PdfContent() override { (void)m_stm; }
    uint64_t size() const override { return m_declared; }
    // Returns 0 at the end, after close and on failure alike, so a caller has to ask failed to
    // tell a complete read from a broken one.
    size_t read(fz_context* ctx, unsigned char* out, size_t n) override
    {
        if (m_failed || !m_stm)
            return 0;
        size_t got = 0;
        try {
            // Any exception, running out of memory included, ends up as the failed state and does
            // not reach the caller.
            got = fzCall(ctx, [&] { return fz_read(ctx, m_stm, out, n); });
        } catch (...) {
            m_failed = true;
            return 0;
        }
        m_done += got;
        // Reaching the limit is fine, passing it is not. With 5000 declared, reads of 4096 and 904
        // succeed, and one more byte makes the reader fail. The block that crosses the limit is
        // withheld, though earlier ones have already been handed out.
        if (m_done > m_limit) {
            m_failed = true;
            return 0;
        }
        return got;
    }
    bool failed() const override { return m_failed; }
    void close(fz_context* ctx) override
    {
        fz_drop_stream(ctx, m_stm);
        // Makes a second close harmless and lets read return 0 from then on.
        m_stm = nullptr;
    }

private:
    fz_stream* m_stm;
    uint64_t m_declared;
    uint64_t m_limit = 0;
    uint64_t m_done = 0;
    bool m_failed = false;
};

} // namespace

// Lists all entries that can be read, with or without an embedded stream. A tree that cannot be
// read gives an empty list, since entries is assigned only on success.
std::vector<AttachmentRecord> PdfBackend::attachmentRecords(fz_context* ctx)
{
    std::vector<AttachmentRecord> records;
    std::vector<TreeEntry> entries;
    try {
        entries = embeddedNames(ctx, m_doc);
    } catch (const FzError& e) {
        if (e.code() == FZ_ERROR_MEMORY)
            throw;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        try {
            // The index is the place in entries, not in records, so ids still match those of the
            // other methods when an earlier entry was skipped.
            records.push_back(recordOf(ctx, entries[i], i));
        } catch (const FzError& e) {
            if (e.code() == FZ_ERROR_MEMORY)
                throw;
        }
    }
    return records;
}

// Returns the new id. The name tree is rewritten last, so a failure while building the file
// objects leaves the old tree in place.
int64_t PdfBackend::addAttachment(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content)
{
    std::vector<std::pair<std::string, pdf_obj*>> names;
    for (const TreeEntry& entry : embeddedNames(ctx, m_doc))
        names.emplace_back(entry.key, entry.value);
    LocalObj fileDict(ctx, fzCall(ctx, [&] { return pdf_add_new_dict(ctx, m_doc, 6); }));
    setFileFields(ctx, fileDict.get(), record);
    if (record.embedded) {
        LocalBuffer buf(ctx, spooledBuffer(ctx, content));
        LocalObj file(ctx, newFileStream(ctx, m_doc, buf.get()));
        setParams(ctx, file.get(), record);
        fzCall(ctx, [&] {
            pdf_obj* ef = pdf_dict_put_dict(ctx, fileDict.get(), PDF_NAME(EF), 1);
            pdf_dict_put(ctx, ef, PDF_NAME(F), file.get());
        });
    }
    // The tree needs a key, so the file name serves when the record has no name. The value is an
    // indirect reference, which is why idOf later gives the number returned here.
    names.emplace_back(record.name.empty() ? record.fileName : record.name, fileDict.get());
    writeNames(ctx, m_doc, names);
    return pdf_to_num(ctx, fileDict.get());
}

// Takes the entry out of the name tree and returns false, with nothing written, when no entry has
// the id.
bool PdfBackend::removeAttachment(fz_context* ctx, int64_t id)
{
    const std::vector<TreeEntry> entries = embeddedNames(ctx, m_doc);
    std::vector<std::pair<std::string, pdf_obj*>> names;
    bool found = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Only the first match is left out. Where two keys share one file specification, the
        // second stays.
        if (!found && idOf(ctx, entries[i].value, i) == id)
            found = true;
        else
            names.emplace_back(entries[i].key, entries[i].value);
    }
    if (found)
        writeNames(ctx, m_doc, names);
    return found;
}

// Changes the first entry with the record's id in place, keeping its tree key and object number.
// Without content an existing stream keeps its bytes and only the fields change. An unknown id
// throws.
void PdfBackend::updateAttachment(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content)
{
    const std::vector<TreeEntry> entries = embeddedNames(ctx, m_doc);
    for (size_t i = 0; i < entries.size(); ++i) {
        pdf_obj* fileDict = entries[i].value;
        if (idOf(ctx, fileDict, i) != record.id)
            continue;
        setFileFields(ctx, fileDict, record);
        pdf_obj* file = fileStream(ctx, fileDict);
        // A record marked embedded gets a stream even without content, which is then empty.
        if (!file && (content || record.embedded)) {
            LocalBuffer buf(ctx, spooledBuffer(ctx, content));
            LocalObj made(ctx, newFileStream(ctx, m_doc, buf.get()));
            fzCall(ctx, [&] {
                pdf_obj* ef = pdf_dict_put_dict(ctx, fileDict, PDF_NAME(EF), 1);
                pdf_dict_put(ctx, ef, PDF_NAME(F), made.get());
            });
            // Fetched again from the dictionary, because made gives up its own reference at the
            // end of this block.
            file = fileStream(ctx, fileDict);
        } else if (file && content) {
            LocalBuffer buf(ctx, spooledBuffer(ctx, content));
            fzCall(ctx, [&] {
                pdf_update_stream(ctx, m_doc, file, buf.get(), 0);
                // DL gave the decoded length of the old bytes, and recordOf would fall back on it
                // when Size is 0.
                pdf_dict_del(ctx, file, PDF_NAME(DL));
            });
        }
        if (file)
            setParams(ctx, file, record);
        return;
    }
    throw std::invalid_argument("no such attachment");
}

// Returns a reader that the caller must close, or null when the id is unknown or the entry has no
// stream.
std::unique_ptr<ContentReader> PdfBackend::attachmentContent(fz_context* ctx, int64_t id)
{
    const std::vector<TreeEntry> entries = embeddedNames(ctx, m_doc);
    for (size_t i = 0; i < entries.size(); ++i) {
        pdf_obj* fileDict = entries[i].value;
        if (idOf(ctx, fileDict, i) != id)
            continue;
        pdf_obj* file = fileStream(ctx, fileDict);
        if (!file)
            return nullptr;
        const AttachmentRecord record = recordOf(ctx, entries[i], i);
        const int64_t stored = pdf_to_int64(ctx, pdf_dict_get(ctx, file, PDF_NAME(Length)));
        uint64_t size = record.size;
        // The reader reports its size before it is read, so an unknown one is found by decoding
        // the stream once in blocks of 64 KiB that are thrown away.
        if (size == 0) {
            // No size declared: counted in one pass, under the same limit as the reading.
            PdfContent counter(fzCall(ctx, [&] { return pdf_open_stream(ctx, file); }), 0,
                               uint64_t(std::max<int64_t>(stored, 0)));
            std::vector<unsigned char> chunk(1u << 16);
            for (size_t got; (got = counter.read(ctx, chunk.data(), chunk.size())) > 0;)
                size += got;
            const bool failed = counter.failed();
            counter.close(ctx);
            // A partial count would be a wrong size, so it goes back to unknown and only the
            // inflation limit applies to the reader.
            if (failed)
                size = 0;
        }
        // Opened anew, because a count has used up its own stream and reading must start at the
        // first byte.
        fz_stream* stm = fzCall(ctx, [&] { return pdf_open_stream(ctx, file); });
        return std::make_unique<PdfContent>(stm, size, uint64_t(std::max<int64_t>(stored, 0)));
    }
    return nullptr;
}

} // namespace kestrum::pdf
