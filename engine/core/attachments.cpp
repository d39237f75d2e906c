/*
 * Gives callers objects for a document's attachments, and hands the attached files' bytes to
 * conversions. Each attachment object keeps its own copy of the record: before it is added, edits
 * stay in that copy and content waits in a spool file, and afterwards each edit is also written to
 * the model. The list keeps one object per model id, refreshes it from the model on each lookup
 * and cuts it loose on removal. Content comes back as a forward-only stream, from the model or
 * from the waiting spool. The document's recursive mutex guards the records, and callers' strings
 * and streams are read before it is taken.
 */
#include "attachments.h"

#include "convert.h"
#include "fz-holders.h"
#include "messages.h"
#include "spool.h"
#include "strings.h"

#include <kestrum/stream.h>

#include <algorithm>
#include <map>
#include <new>
#include <stdexcept>
#include <vector>

namespace kestrum {

namespace {

// Reads spooled bytes not yet in the document.
class SpoolContent final : public ContentReader {
public:
    explicit SpoolContent(const std::shared_ptr<SpoolFile>& file) : m_size(file->size()), m_reader(file) {}
    uint64_t size() const override { return m_size; }
    size_t read(fz_context*, unsigned char* out, size_t n) override { return m_reader.read(out, n); }
    bool failed() const override { return false; }

private:
    uint64_t m_size;
    SpoolReader m_reader;
};

// A sequential, read-only stream over an attachment's bytes.
class ContentStream final : public nsKestrum::CPdfUnknown<nsKestrum::IPDFStream> {
public:
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    ContentStream(DocCorePtr core, std::unique_ptr<ContentReader> reader)
        : m_core(std::move(core)), m_reader(std::move(reader))
    {
    }
    ~ContentStream() override
    {
        // Closing the reader needs the document's context, so it happens under the document lock.
        // The held core keeps the mutex alive until then.
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        if (fz_context* ctx = m_core->context())
            m_reader->close(ctx);
    }
    bool IsReadable() override { return true; }
    bool IsWritable() override { return false; }
    bool Flush() override { return true; }
    int64_t GetSize() override { return int64_t(m_reader->size()); }
    bool SetSize(int64_t) override { return false; }
    uint64_t Read(void* buffer, uint64_t length) override
    {
        // Zero is returned for bad arguments, a failed reader, a missing context and an exception
        // alike, so a caller cannot tell these from the end of the data.
        if (!buffer || length == 0 || m_reader->failed())
            return 0;
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        fz_context* ctx = m_core->context();
        if (!ctx)
            return 0;
        try {
            const size_t got = m_reader->read(ctx, static_cast<unsigned char*>(buffer), size_t(length));
            // Advances by the bytes delivered, not those asked for, so that Seek and Tell stay
            // right after a short read.
            m_position += got;
            return got;
        } catch (...) {
            reportCaught("reading an attachment");
            return 0;
        }
    }
    // Only the current position can be asked for: the bytes are read once, in order.
    int64_t Seek(int64_t offset, int origin) override
    {
        // After 100 bytes, Seek(100, 0) and Seek(0, 1) both return 100, while Seek(0, 0) returns
        // -1. A negative offset turns into a huge unsigned value and is refused too.
        if ((origin == 1 && offset == 0) || (origin == 0 && uint64_t(offset) == m_position))
            return int64_t(m_position);
        return -1;
    }
    int64_t Tell() override { return int64_t(m_position); }
    uint64_t Write(const void*, uint64_t) override { return 0; }

private:
    DocCorePtr m_core;
    std::unique_ptr<ContentReader> m_reader;
    uint64_t m_position = 0;
};

// The file of one attachment; the attachment keeps the data.
class EmbeddedFile final : public EngineObject<nsKestrum::IPDFEmbeddedFile> {
public:
    // The reference taken here keeps the attachment alive even if it is removed from the list
    // while a caller still holds this file.
    explicit EmbeddedFile(AttachmentObject* attachment) : m_attachment(attachment) { attachment->AddRef(); }
    ~EmbeddedFile() override { m_attachment->Release(); }

    void SetContent(nsKestrum::IPDFStream* stream) override
    {
        // Copied before the lock: the caller's stream is read as it is now.
        std::shared_ptr<SpoolFile> content = SpoolFile::fromStream(stream);
        if (!content) {
            reportCaught("copying attachment bytes");
            return;
        }
        std::lock_guard<std::recursive_mutex> lock(mutex());
        m_attachment->commit(content);
    }

    nsKestrum::IPDFStream* GetContent() override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        std::unique_ptr<ContentReader> reader;
        // Once attached, the bytes come from the model, since attach() drops the spool. Before
        // that the pending spool is read, so content can be read back ahead of Add. With neither
        // there is no stream.
        if (m_attachment->attached()) {
            const int64_t id = m_attachment->record().id;
            m_attachment->core()->withModel(
                [&](DocumentBackend& model, fz_context* ctx) { reader = model.attachmentContent(ctx, id); });
        } else if (m_attachment->pending()) {
            reader = spooledContent(m_attachment->pending());
        }
        if (!reader)
            return nullptr;
        return new (std::nothrow) ContentStream(m_attachment->core(), std::move(reader));
    }

    uint64_t GetSize() override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        return m_attachment->record().size;
    }
    void SetSize(uint32_t size) override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        m_attachment->record().size = size;
        // A null content means only the fields are written; the stored bytes are not replaced.
        m_attachment->commit(nullptr);
    }
    nsKestrum::IPDFWideString* GetCreationDate() override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        return newWideString(m_attachment->record().creationDate);
    }
    void SetCreationDate(nsKestrum::IPDFWideString* date) override
    {
        const std::string text = readWide(date);
        std::lock_guard<std::recursive_mutex> lock(mutex());
        m_attachment->record().creationDate = text;
        m_attachment->commit(nullptr);
    }
    nsKestrum::IPDFWideString* GetModDate() override
    {
        std::lock_guard<std::recursive_mutex> lock(mutex());
        return newWideString(m_attachment->record().modDate);
    }
    void SetModDate(nsKestrum::IPDFWideString* date) override
    {
        const std::string text = readWide(date);
        std::lock_guard<std::recursive_mutex> lock(mutex());
        m_attachment->record().modDate = text;
        m_attachment->commit(nullptr);
    }

private:
    std::recursive_mutex& mutex() { return m_attachment->core()->mutex; }

    AttachmentObject* m_attachment; // held
};

} // namespace

std::unique_ptr<ContentReader> spooledContent(const std::shared_ptr<SpoolFile>& file)
{
    if (!file)
        return nullptr;
    return std::make_unique<SpoolContent>(file);
}

// Calls back once per distinct file, however many entries name it. The entry pointers lead into a
// local list, so a callback must copy what it wants to keep.
void eachAttachedFile(fz_context* ctx, DocumentBackend& source, const AttachedFile& each)
{
    const std::vector<AttachmentEntry> entries = source.attachments(ctx);
    // Files in the order they are first named, each with the entries naming it.
    std::vector<std::pair<uint64_t, std::vector<const AttachmentEntry*>>> files;
    std::map<uint64_t, size_t> at;
    uint64_t declared = 0;
    for (const AttachmentEntry& entry : entries) {
        // The index offered is the slot the file would get if new; for a known file emplace
        // returns the existing slot. Entries naming files 7, 9, 7 give slot 0 with the first and
        // third entries, and slot 1 with the second.
        auto found = at.emplace(entry.file, files.size());
        if (found.second) {
            files.emplace_back(entry.file, std::vector<const AttachmentEntry*>());
            // The size counts once per file, from the first entry naming it. Capping it at one
            // over the limit still trips the check below, but keeps one huge declared size from
            // overflowing the sum.
            declared += std::min(entry.size, kMaxConvertedAttachments + 1);
        }
        files[found.first->second].second.push_back(&entry);
    }
    // Checked before any bytes are read, so an oversized set fails without a single callback.
    if (declared > kMaxConvertedAttachments)
        throw std::runtime_error("the attached files hold more than " + std::to_string(kMaxConvertedAttachments >> 20)
                                 + " MB, more than a conversion reads");
    uint64_t read = 0;
    for (const auto& file : files) {
        // Declared sizes need not match the real ones, so each file is given only what the earlier
        // files' actual bytes have left of the limit. A file that yields no buffer is skipped
        // without a callback.
        LocalBuffer data(ctx, source.attachmentBytes(ctx, file.first, size_t(kMaxConvertedAttachments - read)));
        if (!data)
            continue;
        read += data.get()->len;
        each(data.get(), file.second);
    }
}

// Also runs on each lookup, replacing the local fields with the model's. The model has the content
// by now, so the pending spool is let go.
void AttachmentObject::attach(const AttachmentRecord& record)
{
    m_record = record;
    m_attached = true;
    m_pending.reset();
}

void AttachmentObject::commit(const std::shared_ptr<SpoolFile>& content)
{
    // Content implies an embedded file, so the flag is set before the record is written or kept.
    if (content)
        m_record.embedded = true;
    // The caller has already changed the record, so before the add only the content needs keeping.
    // A call with null content then does nothing more and leaves earlier pending content in place.
    if (!m_attached) {
        if (content)
            m_pending = content;
        return;
    }
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.updateAttachment(ctx, m_record, content); });
}

// Edits the record and writes it out under one lock, so no other thread holding that lock sees a
// change the model has not been given.
template <class F>
void AttachmentObject::change(F&& f)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    f(m_record);
    commit(nullptr);
}

int AttachmentObject::GetId()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Zero stands for not in the document, which covers both a new attachment and a removed one.
    return m_attached ? int(m_record.id) : 0;
}

nsKestrum::IPDFWideString* AttachmentObject::GetFileName()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return newWideString(m_record.fileName);
}

void AttachmentObject::SetFileName(nsKestrum::IPDFWideString* name)
{
    const std::string text = readWide(name);
    change([&](AttachmentRecord& r) { r.fileName = text; });
}

nsKestrum::IPDFWideString* AttachmentObject::GetName()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // The file name stands in for an empty name; the record itself stays empty, so a later change
    // of file name shows here too.
    return newWideString(m_record.name.empty() ? m_record.fileName : m_record.name);
}

void AttachmentObject::SetName(nsKestrum::IPDFWideString* name)
{
    const std::string text = readWide(name);
    change([&](AttachmentRecord& r) { r.name = text; });
}

nsKestrum::IPDFWideString* AttachmentObject::GetDescription()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return newWideString(m_record.description);
}

void AttachmentObject::SetDescription(nsKestrum::IPDFWideString* description)
{
    const std::string text = readWide(description);
    change([&](AttachmentRecord& r) { r.description = text; });
}

nsKestrum::IPDFEmbeddedFile* AttachmentObject::GetEmbeddedFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_record.embedded)
        return nullptr;
    return new (std::nothrow) EmbeddedFile(this);
}

nsKestrum::IPDFEmbeddedFile* AttachmentObject::CreateEmbeddedFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Only the first call sets the flag and writes it out. Later calls just return another object
    // over the same attachment, with its content untouched.
    if (!m_record.embedded) {
        m_record.embedded = true;
        commit(nullptr);
    }
    return new (std::nothrow) EmbeddedFile(this);
}

// Keeping one object per id means repeated lookups return the same object, and a caller's edits go
// through the one the list knows. The model's record overwrites the object's fields each time.
AttachmentObject* Attachments::objectFor(const AttachmentRecord& record)
{
    auto it = m_objects.find(record.id);
    if (it == m_objects.end()) {
        nsKestrum::PdfAutoPtr<AttachmentObject> attachment(new AttachmentObject(m_core));
        it = m_objects.emplace(record.id, attachment).first;
    }
    it->second->attach(record);
    return it->second.get();
}

int Attachments::GetCount()
{
    int count = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { count = int(model.attachmentRecords(ctx).size()); });
    return count;
}

nsKestrum::IPDFAttachedFile* Attachments::GetAt(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Stays null for an index outside the list. Indexes are positions in the current list, so they
    // can shift after a removal.
    AttachmentObject* found = nullptr;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        const std::vector<AttachmentRecord> records = model.attachmentRecords(ctx);
        if (index >= 0 && size_t(index) < records.size())
            found = objectFor(records[size_t(index)]);
    });
    // The caller gets a reference of its own, taken while the lock still keeps the list's object
    // from being removed.
    return addRefed(found);
}

nsKestrum::IPDFAttachedFile* Attachments::Find(nsKestrum::IPDFWideString* name)
{
    const std::string key = readWide(name);
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    AttachmentObject* found = nullptr;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        for (const AttachmentRecord& record : model.attachmentRecords(ctx)) {
            // Compares the file name, not the display name that GetName returns. The match is
            // exact and the first one wins.
            if (record.fileName == key) {
                found = objectFor(record);
                break;
            }
        }
    });
    return addRefed(found);
}

bool Attachments::Remove(nsKestrum::IPDFWideString* name)
{
    const std::string key = readWide(name);
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    bool removed = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        for (const AttachmentRecord& record : model.attachmentRecords(ctx)) {
            if (record.fileName != key)
                continue;
            removed = model.removeAttachment(ctx, record.id);
            if (removed) {
                auto it = m_objects.find(record.id);
                if (it != m_objects.end()) {
                    // An object a caller still holds must stop writing to an id that is gone.
                    // Detaching comes before the erase, which may release the last reference.
                    it->second->detach();
                    m_objects.erase(it);
                }
            }
            // Ends at the first match even if the model refused it, so with two attachments of the
            // same file name one call removes at most one.
            break;
        }
    });
    return removed;
}

bool Attachments::Add(nsKestrum::IPDFWideString* name, nsKestrum::IPDFAttachedFile* file)
{
    auto* attachment = dynamic_cast<AttachmentObject*>(file);
    // Only the engine's own objects made for this same document are accepted.
    if (!attachment || attachment->core() != m_core)
        return false;
    const std::string listed = readWide(name);
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (attachment->attached())
        return false;
    // Works on a copy, so a refused or failed add leaves the caller's object as it was, pending
    // content included.
    AttachmentRecord record = attachment->record();
    // The given name fills in a missing file name and becomes the display name. Adding report.pdf
    // as Q1 keeps the file name and lists it as Q1; without a file name both become Q1. With
    // neither name the add is refused.
    if (record.fileName.empty())
        record.fileName = listed;
    if (!listed.empty())
        record.name = listed;
    if (record.fileName.empty())
        return false;
    bool added = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        record.id = model.addAttachment(ctx, record, attachment->pending());
        // Set only after the model has returned an id, so if the call is not completed the object
        // stays unattached.
        added = true;
    });
    if (!added)
        return false;
    attachment->attach(record);
    // Registers the caller's own object under the new id, so later lookups return it instead of
    // making a second one.
    m_objects[record.id] = nsKestrum::PdfAutoPtr<AttachmentObject>(attachment, true);
    return true;
}

} // namespace kestrum
