/*
 * Opens, saves, converts and closes a document, and hands out the objects that work on its parts.
 * The state sits in a core shared by documents, pages and helper objects, and its recursive lock
 * guards the model. Open picks the format from the first bytes and installs a backend; closing
 * releases pages, backend and source in that order. Saving writes an update, a whole file or a
 * conversion, and touches the old content of the target as late as it can. Page objects are kept
 * one per page id, so repeated requests give the same object.
 */
#include "document.h"
#include "watermarks.h"

#include "actions.h"
#include "attachments.h"
#include "convert.h"
#include "docbody.h"
#include "signature-service.h"
#include "strings.h"
#include "docinfo.h"
#include "security.h"
#include "form-data.h"
#include "fz-holders.h"
#include "object-factory.h"
#include "page.h"
#include "messages.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kestrum {

DocCore::~DocCore()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        closeModel();
    }
    // The budget goes last, after the model that was opened under it has been released.
    budget->drop();
}

// Also runs on a core that is not open: Open and InitNew use it to clear a model that stayed after
// a password request. With nothing to clear it has no effect.
void DocCore::closeModel()
{
    // Page objects that outlive the model answer from their last geometry.
    for (auto& entry : pages)
        entry.second->keepGeometry();
    // Set before the pages are released, so code reached from those releases finds the document
    // closed.
    open = false;
    // The map is emptied into a local first. Releasing a page may run code that looks at pages,
    // and the loop must not walk a map that changes under it.
    std::map<uint64_t, Page*> held;
    held.swap(pages);
    for (auto& entry : held)
        entry.second->Release();
    if (backend) {
        if (fz_context* ctx = context()) {
            try {
                // A failure is reported and goes no further, because this also runs from the
                // destructor. The backend object is destroyed either way.
                backend->release(ctx);
            } catch (...) {
                reportCaught("DocCore::closeModel");
            }
        }
        backend.reset();
    }
    // Comes after the backend, which reads through the source while it lives.
    source.reset();
}

// Reads the stream from its start into a new buffer that the caller must drop. Gives null for a
// missing context or stream, a size below 0 or above limit, or any failure while reading; an empty
// stream gives an empty buffer.
fz_buffer* readWholeStream(fz_context* ctx, nsKestrum::IPDFStream* stream, int64_t limit)
{
    if (!ctx || !stream)
        return nullptr;
    stream->Seek(0, 0);
    const int64_t declared = stream->GetSize();
    // The declared size is a first check only. The loop counts the bytes that really arrive, since
    // a stream may deliver more than it declared.
    if (declared < 0 || declared > limit)
        return nullptr;
    try {
        // The extra byte keeps the capacity above 0 when the stream is empty. The holder frees the
        // buffer on the early return and on exceptions.
        LocalBuffer buffer(ctx, fzCall(ctx, [&] { return fz_new_buffer(ctx, static_cast<size_t>(declared) + 1); }));
        fz_buffer* b = buffer.get();
        std::vector<unsigned char> chunk(65536);
        int64_t total = 0;
        for (;;) {
            const uint64_t got = stream->Read(chunk.data(), chunk.size());
            if (got == 0)
                break;
            // Comparing with limit - total cannot overflow, as total never passes limit. With a
            // limit of 100 and 90 bytes read, 10 more are taken and 11 are refused. A count above
            // the chunk size is refused before it is used as a length.
            if (got > chunk.size() || int64_t(got) > limit - total)
                return nullptr;
            total += int64_t(got);
            fzCall(ctx, [&] { fz_append_data(ctx, b, chunk.data(), static_cast<size_t>(got)); });
        }
        return buffer.release();
    } catch (...) {
        reportCaught("readWholeStream");
        return nullptr;
    }
}

namespace {

bool writeAll(nsKestrum::IPDFStream* stream, const unsigned char* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        // A stream may take less than it is offered: 10 bytes can go as 4 and then 6. Taking 0, or
        // claiming more than was offered, is a failure, so the loop cannot spin forever.
        const uint64_t wrote = stream->Write(data + done, length - done);
        if (wrote == 0 || wrote > length - done)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The stream an output writes into where it stands, and how much it took.
struct StreamSink {
    nsKestrum::IPDFStream* stream;
    uint64_t written = 0;
};

void sinkWrite(fz_context* ctx, void* state, const void* data, size_t n)
{
    auto* sink = static_cast<StreamSink*>(state);
    // The callback has no return value, so a refused write is passed on as a MuPDF error.
    if (!writeAll(sink->stream, static_cast<const unsigned char*>(data), n))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the stream takes no more bytes");
    sink->written += n;
}

// Counts from where this output began, not from the start of the stream. Offsets recorded in the
// written file thus fit its final place at 0, even while it is being written behind older content.
int64_t sinkTell(fz_context*, void* state)
{
    return int64_t(static_cast<StreamSink*>(state)->written);
}

// Moves length bytes at from to the start of the stream, a chunk at a time.
bool moveToStart(nsKestrum::IPDFStream* stream, int64_t from, uint64_t length)
{
    // The output already stands at the start, as it does when the target stream was empty.
    if (from == 0)
        return true;
    std::vector<unsigned char> chunk(size_t(std::min<uint64_t>(length, 1u << 20)));
    // Goes front to back, because the target lies before the data. With from = 1 MiB and length =
    // 3 MiB, the first step reads bytes 1 to 2 MiB and writes 0 to 1 MiB, so a write never reaches
    // bytes that are still to be read.
    for (uint64_t at = 0; at < length;) {
        const size_t n = size_t(std::min<uint64_t>(chunk.size(), length - at));
        size_t got = 0;
        if (stream->Seek(from + int64_t(at), 0) != from + int64_t(at))
            return false;
        while (got < n) {
            const uint64_t read = stream->Read(chunk.data() + got, n - got);
            if (read == 0 || read > n - got)
                return false;
            got += size_t(read);
        }
        if (stream->Seek(int64_t(at), 0) != int64_t(at) || !writeAll(stream, chunk.data(), n))
            return false;
        at += n;
    }
    return true;
}

// An output over the sink (borrowed). Throws as MuPDF does.
fz_output* newSinkOutput(fz_context* ctx, StreamSink* sink)
{
    // No close or drop callback is given, so the sink and its stream stay with the caller. Up to
    // 64 KiB wait in the output before sinkWrite sees them.
    fz_output* out = fz_new_output(ctx, 1 << 16, sink, sinkWrite, nullptr, nullptr);
    // Set by hand, since fz_new_output has no parameter for it.
    out->tell = sinkTell;
    return out;
}

} // namespace

// Replaces the whole content of the stream with data, which must not be backed by the stream
// itself. False means that the stream is missing, not writable, or refused a step.
bool writeWholeStream(nsKestrum::IPDFStream* stream, const unsigned char* data, size_t length)
{
    if (!stream || !stream->IsWritable())
        return false;
    const int64_t old = stream->GetSize();
    if (old < 0)
        return false;
    // The bytes past the old end go first: when the medium cannot take them, the old content is
    // still whole and the stream is cut back to it. Overwriting the rest needs no new space.
    if (static_cast<uint64_t>(old) < length) {
        // With 100 old bytes and 250 new ones, bytes 100 to 249 are written here, and the flush
        // makes a full medium show up before bytes 0 to 99 are touched.
        if (stream->Seek(old, 0) != old
            || !writeAll(stream, data + old, length - static_cast<size_t>(old)) || !stream->Flush()) {
            stream->SetSize(old);
            stream->Flush();
            return false;
        }
    }
    // The part that lies over old content: 100 bytes in the case of 100 old and 250 new. With 300
    // old and 250 new it is all 250, and SetSize at the end cuts off the last 50.
    const size_t kept = static_cast<uint64_t>(old) < length ? static_cast<size_t>(old) : length;
    if (stream->Seek(0, 0) != 0 || stream->Tell() != 0)
        return false;
    if (!writeAll(stream, data, kept))
        return false;
    return stream->SetSize(static_cast<int64_t>(length)) && stream->Flush();
}

namespace {

bool isZip(ByteSource& source)
{
    // A zip with entries starts with PK 3 4, an empty one with PK 5 6. A source shorter than four
    // bytes is no zip.
    unsigned char head[4] = {};
    return source.readAt(0, head, sizeof head) == sizeof head && head[0] == 'P' && head[1] == 'K'
        && ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

} // namespace

Document::Document(std::shared_ptr<FactoryCore> factory) : m_core(std::make_shared<DocCore>(std::move(factory)))
{
    m_core->messages.owner = this;
}

Document::Document(DocCorePtr core, bool ownsCore) : m_core(std::move(core)), m_ownsCore(ownsCore)
{
    // A further document over the same core leaves the message owner as it is.
    if (ownsCore)
        m_core->messages.owner = this;
}

Document::~Document()
{
    // The core is a member and is let go after this body ends, so the mutex still exists when the
    // guard unlocks it.
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // A document over a shared core must leave pages and owner alone, as the owning document may
    // still use them.
    if (!m_ownsCore)
        return;
    m_core->messages.owner = nullptr;
    // Page wrappers hold the core; drop the core's references to them so nothing keeps itself alive.
    std::map<uint64_t, Page*> held;
    held.swap(m_core->pages);
    for (auto& entry : held)
        entry.second->Release();
}

nsKestrum::IPDFDocument::OpenResultEnum Document::Open(nsKestrum::IPDFStream* stream, const char* password,
                                                       int passwordLength)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (m_core->isOpen())
        return OpenFailed;
    fz_context* ctx = m_core->context();
    if (!ctx || !stream)
        return OpenFailed;
    MessageScope messageScope(&m_core->messages, -1);
    // Clears what an earlier attempt left behind, such as a model that asked for a password, so
    // Open can be called again with another one.
    m_core->closeModel();
    // Read through the stream as the model needs it, never copied whole.
    const std::shared_ptr<ByteSource> source = ByteSource::fromStream(stream);
    if (!source)
        return OpenFailed;
    int code = OpenCodeFailed;
    std::unique_ptr<DocumentBackend> backend;
    // Opening runs under the document's memory budget. Running out arrives as FZ_ERROR_MEMORY or
    // std::bad_alloc, and both end as OpenCodeFormat.
    const BudgetScope scope(m_core->budget);
    try {
        // A negative length means the password ends at its null character; a null password then
        // counts as length 0.
        if (passwordLength < 0)
            passwordLength = password ? static_cast<int>(std::strlen(password)) : 0;
        // Content decides the format: a zip header goes to the OFD backend, anything else to the
        // PDF backend, which then accepts or refuses it.
        if (isZip(*source))
            backend = openOfdBackend(ctx, source, password, passwordLength, &code);
        else
            backend = openPdfBackend(ctx, source, password, passwordLength, &code);
    } catch (const FzError& e) {
        // A file that takes more memory than a document may have is taken as damaged.
        backend.reset();
        code = e.code() == FZ_ERROR_MEMORY ? OpenCodeFormat : OpenCodeFailed;
    } catch (const std::bad_alloc&) {
        backend.reset();
        code = OpenCodeFormat;
    } catch (...) {
        reportCaught("opening the document");
        backend.reset();
        code = OpenCodeFailed;
    }
    // Success without a model would mark the document open with nothing behind it.
    if (code == OpenCodeOk && !backend)
        code = OpenCodeFailed;
    // A model that asked for a password stays, so its security can still be read.
    m_core->backend = std::move(backend);
    if (m_core->backend)
        m_core->source = source;
    // After a password request the core holds a backend but is not open. Code that needs a
    // readable document must therefore test isOpen(), not just the backend pointer.
    m_core->open = code == OpenCodeOk;
    // Codes outside the known range become a plain failure. The cast below relies on the internal
    // codes having the same values as OpenResultEnum.
    if (code < OpenCodeFailed || code > OpenCodeTooLarge)
        code = OpenCodeFailed;
    return static_cast<OpenResultEnum>(code);
}

bool Document::InitNew()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Refused on a document that shares a core, since a new blank model would replace the one the
    // owner works with.
    if (m_core->isOpen() || !m_ownsCore)
        return false;
    m_core->closeModel();
    try {
        m_core->backend = newBlankBackend();
    } catch (...) {
        reportCaught("Document::InitNew");
        return false;
    }
    m_core->open = true;
    return true;
}

bool Document::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return false;
    // Acts on the core, so other Document objects over the same core are closed too.
    m_core->closeModel();
    return true;
}

bool Document::Save(nsKestrum::IPDFStream* stream, nsKestrum::IPDFProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return false;
    return saveAs(m_core->backend->format(), stream, progress, true);
}

bool Document::SavesUpdate()
{
    bool update = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { update = model.canWriteUpdate(ctx); });
    return update;
}

bool Document::IsTooLargeToConvert()
{
    return m_tooLargeToConvert;
}

bool Document::IsNameLostOnSave()
{
    return m_nameLost;
}

nsKestrum::IPDFWideString* Document::GetAmbiguousPart()
{
    std::string name;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { name = model.ambiguousPart(ctx); });
    // Null stands for no ambiguous part and also for a model that could not be asked.
    return name.empty() ? nullptr : newWideString(name);
}

bool Document::IsDamaged()
{
    bool damaged = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { damaged = model.damaged(ctx); });
    return damaged;
}

nsKestrum::IPDFWatermarks* Document::GetWatermarks()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    if (!m_watermarks)
        m_watermarks.reset(new (std::nothrow) Watermarks(m_core));
    return addRefed(m_watermarks.get());
}

bool Document::SaveAsOfd(nsKestrum::IPDFStream* stream, int flags, nsKestrum::IPDFProgress* progress)
{
    // Not in place, so an OFD document is written whole here and not as an update.
    return saveAs(DocFormat::Ofd, stream, progress, false, flags);
}

bool Document::SaveAsPdf(nsKestrum::IPDFStream* stream, int, nsKestrum::IPDFProgress* progress)
{
    return saveAs(DocFormat::Pdf, stream, progress);
}

// Takes one of three ways. A different format is converted page by page; the same format is
// streamed out directly when the model supports it and no update is due; otherwise the file is
// built in memory and then copied to the stream. Exceptions end here: they become a false result
// plus the two flags that tell why a save failed.
bool Document::saveAs(DocFormat format, nsKestrum::IPDFStream* stream, nsKestrum::IPDFProgress* progress,
                      bool inPlace, int flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen() || !stream)
        return false;
    fz_context* ctx = m_core->context();
    if (!ctx)
        return false;
    MessageScope messageScope(&m_core->messages, -1);
    DocumentBackend& model = *m_core->backend;
    const BudgetScope scope(m_core->budget);
    const bool convert = format != model.format();
    if (progress) {
        progress->SetRange(0, 100);
        progress->SetAction(nsKestrum::IPDFProgress::BeginArchive);
        progress->SetProgress(0);
    }
    LocalBuffer held(ctx);
    bool written = false;
    m_tooLargeToConvert = false;
    m_nameLost = false;
    try {
        // An update needs both inPlace and a model that can write one. It goes through the memory
        // buffer even when the model could stream, because writeUpdate fills a buffer.
        if (convert) {
            written = convertInto(format, stream, progress);
        } else if (!(inPlace && model.canWriteUpdate(ctx)) && model.streamsDocument()) {
            const bool underNewName = (flags & nsKestrum::IPDFDocument::SaveUnderNewName) != 0;
            written = writeInto(stream, progress,
                                [&](fz_output* out) { model.writeDocumentTo(ctx, out, underNewName); });
        } else {
            held.reset(fzCall(ctx, [&] { return fz_new_buffer(ctx, 65536); }));
            fz_buffer* buffer = held.get();
            if (inPlace && model.canWriteUpdate(ctx))
                model.writeUpdate(ctx, buffer);
            else if (flags & nsKestrum::IPDFDocument::SaveUnderNewName)
                model.writeDocumentAs(ctx, buffer);
            else
                model.writeDocument(ctx, buffer);
            if (progress) {
                progress->SetAction(nsKestrum::IPDFProgress::ArchiveIndirectObjects);
                progress->SetProgress(90);
            }
            unsigned char* bytes = nullptr;
            const size_t length = fz_buffer_storage(ctx, buffer, &bytes);
            // The order matters: the source is detached from this stream first, then a cancel is
            // honoured, and only then is the target written. A cancel that comes later has no
            // effect on this path.
            written = readableWhileWriting(stream) && !(progress && progress->IsCancelled())
                && writeWholeStream(stream, bytes, length);
        }
    } catch (const PartNameLost&) {
        reportCaught("saving the document");
        m_nameLost = true;
        written = false;
    } catch (const SourceTooLarge&) {
        reportError("converting the document failed: a page passes what the document may parse");
        m_tooLargeToConvert = true;
        written = false;
    } catch (const FzError& e) {
        // Memory the document's budget refused (or the system) for a conversion: too large.
        reportCaught("saving the document");
        // Running out of memory counts as too large only for a conversion; on a normal save it is
        // a plain failure.
        m_tooLargeToConvert = convert && e.code() == FZ_ERROR_MEMORY;
        written = false;
    } catch (const std::bad_alloc&) {
        reportCaught("saving the document");
        m_tooLargeToConvert = convert;
        written = false;
    } catch (...) {
        reportCaught("saving the document");
        written = false;
    }
    // Frees the built file before keepWritten runs, so both do not need memory at once.
    held.reset();
    // After a conversion the open model still has its old format, so it is not told about the
    // written file. If keepWritten fails, the save still counts as done, because the bytes are
    // already in the stream.
    if (written && !convert) {
        try {
            model.keepWritten(ctx);
        } catch (...) {
            reportCaught("keeping the written document");
        }
    }
    if (written)
        fixBlankFormat(model, format);
    // Sent on success alone, so a failed or cancelled save never reports 100 or ArchiveDone.
    if (progress && written) {
        progress->SetProgress(100);
        progress->SetAction(nsKestrum::IPDFProgress::ArchiveDone);
    }
    return written;
}

// Detaches only if the source reads from this very stream. A blank document has no source and
// passes at once; false means the detach failed and the stream must not be written.
bool Document::readableWhileWriting(nsKestrum::IPDFStream* stream)
{
    // Writing over the stream the model reads from: the model keeps its bytes first.
    return !m_core->source || !m_core->source->readsFrom(stream) || m_core->source->detach();
}

// The document drawn page by page into the stream, each page let go once written. Lock held.
// Throws.
bool Document::convertInto(DocFormat format, nsKestrum::IPDFStream* stream, nsKestrum::IPDFProgress* progress)
{
    fz_context* ctx = m_core->context();
    DocumentBackend& model = *m_core->backend;
    // Pages take the range up to 90; a cancel stops between pages.
    const PageProgress pages = [progress](int done, int total) {
        if (!progress)
            return true;
        progress->SetAction(nsKestrum::IPDFProgress::ArchivePageContent);
        // Page 3 of 4 gives 90 * 3 / 4 = 67.5. A total of 0 reports 90 and avoids a division by
        // zero.
        progress->SetProgress(total > 0 ? 90.0f * float(done) / float(total) : 90.0f);
        return !progress->IsCancelled();
    };
    return writeInto(stream, progress, [&](fz_output* out) {
        if (format == DocFormat::Pdf)
            writePdfFrom(ctx, model, out, pages);
        else
            writeOfdFrom(ctx, model, out, pages);
    });
}

// Writes the new file behind the old content, then moves it to the front. With 100 old bytes and
// 250 new ones the stream grows to 350, the 250 bytes move to 0, and the stream is cut to 250. An
// error while writing leaves the first 100 bytes as they were.
bool Document::writeInto(nsKestrum::IPDFStream* stream, nsKestrum::IPDFProgress* progress,
                         const std::function<void(fz_output*)>& write)
{
    fz_context* ctx = m_core->context();
    // A stream that is not writable, cannot be detached from or has no size ends up as -1, so one
    // test below covers all three.
    const int64_t old = stream->IsWritable() && readableWhileWriting(stream) ? stream->GetSize() : -1;
    if (old < 0 || stream->Seek(old, 0) != old)
        return false;
    StreamSink sink{stream};
    try {
        LocalOutput output(ctx, fzCall(ctx, [&] { return newSinkOutput(ctx, &sink); }));
        write(output.get());
        fz_output* out = output.get();
        // Closing pushes the last buffered bytes into the sink. It must come before sink.written
        // is used, and inside the try, because the stream can still refuse those bytes.
        fzCall(ctx, [&] { fz_close_output(ctx, out); });
    } catch (...) {
        // Cuts the stream back to its old content before saveAs sorts out the exception.
        stream->SetSize(old);
        stream->Flush();
        throw;
    }
    if (progress) {
        progress->SetAction(nsKestrum::IPDFProgress::ArchiveIndirectObjects);
        progress->SetProgress(90);
    }
    // The last chance to cancel, as the move overwrites the old content.
    if ((progress && progress->IsCancelled()) || !moveToStart(stream, old, sink.written)) {
        stream->SetSize(old);
        stream->Flush();
        return false;
    }
    return stream->SetSize(int64_t(sink.written)) && stream->Flush();
}

nsKestrum::IPDFAttachments* Document::GetAttachments()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    // Made on first use and kept, so later calls return the same object with another reference.
    // The other getters of this kind work the same way.
    if (!m_attachments)
        m_attachments.reset(new Attachments(m_core));
    return addRefed(m_attachments.get());
}

nsKestrum::IPDFDocPages* Document::GetPages()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    if (!m_pages)
        m_pages.reset(new PageCollection(m_core));
    return addRefed(m_pages.get());
}

nsKestrum::IPDFDocInfo* Document::GetDocInfo()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    if (!m_info)
        m_info.reset(new DocInfo(m_core));
    return addRefed(m_info.get());
}

int Document::GetPageMode()
{
    int mode = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { mode = model.pageMode(ctx); });
    return mode;
}

void Document::SetPageMode(int mode)
{
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setPageMode(ctx, mode); });
}

int Document::GetPageLayout()
{
    int layout = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { layout = model.pageLayout(ctx); });
    return layout;
}

void Document::SetPageLayout(int layout)
{
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setPageLayout(ctx, layout); });
}

nsKestrum::IPDFActionList* Document::GetOpenAction()
{
    std::vector<ActionEntry> entries;
    if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { entries = model.openActions(ctx); }))
        return nullptr;
    return newActionList(m_core, entries);
}

void Document::SetOpenAction(nsKestrum::IPDFActionList* actions)
{
    // The caller's list is read before the lock: its objects may call back into the engine.
    const std::vector<ActionEntry> entries = readActionList(m_core, actions);
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setOpenActions(ctx, entries); });
}

nsKestrum::IPDFActionList* Document::GetPageAction(int64_t pageIndex)
{
    std::vector<ActionEntry> entries;
    // The model takes an int, so larger indexes are refused before the cast could change them.
    if (pageIndex < 0 || pageIndex > INT32_MAX)
        return nullptr;
    if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
            const uint64_t id = model.pageId(ctx, int(pageIndex));
            // Id 0 means there is no such page. The caller then gets a list made from no entries,
            // not null.
            if (id != 0)
                entries = model.pageActions(ctx, id);
        }))
        return nullptr;
    return newActionList(m_core, entries);
}

nsKestrum::IOFDSignatureService* Document::GetSignatureService()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    if (!m_signatures)
        m_signatures.reset(new SignatureService(m_core));
    return addRefed(m_signatures.get());
}

nsKestrum::IOFDSecurity* Document::GetOfdSecurity()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Also before decryption: the model of an encrypted package stays after a password request.
    if (!m_core->backend || m_core->backend->format() != DocFormat::Ofd)
        return nullptr;
    if (!m_ofdSecurity)
        m_ofdSecurity.reset(new OfdSecurity(m_core));
    return addRefed(m_ofdSecurity.get());
}

nsKestrum::IPDFSecurity* Document::GetPdfSecurity()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Unlike the OFD case, a PDF still waiting for its password gives null here.
    if (!m_core->isOpen() || m_core->backend->format() != DocFormat::Pdf)
        return nullptr;
    if (!m_pdfSecurity)
        m_pdfSecurity.reset(new PdfSecurity(m_core));
    return addRefed(m_pdfSecurity.get());
}

nsKestrum::IOFDDocBodyManager* Document::GetDocBodyManager()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen() || m_core->backend->format() != DocFormat::Ofd)
        return nullptr;
    if (!m_bodies)
        m_bodies.reset(new DocBodyManager(m_core));
    return addRefed(m_bodies.get());
}

nsKestrum::IPDFFormData* Document::GetFormData()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen() || !m_core->backend->hasFdf())
        return nullptr;
    if (!m_formData)
        m_formData.reset(new (std::nothrow) FormData(m_core));
    return addRefed(m_formData.get());
}

nsKestrum::IPDFObjectFactory* Document::GetObjectFactory()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    if (!m_objects)
        m_objects.reset(new (std::nothrow) ObjectFactory(m_core));
    return addRefed(m_objects.get());
}

nsKestrum::IPDFDocPage* PageCollection::AppendPage()
{
    // Held across the append and the GetPage call, so no other thread can change which page is
    // last in between. GetPage locks again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return nullptr;
    int count = 0;
    if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
            // Leaves the model call by an exception, so that a refused page takes the failure path
            // and GetPage is not reached with a stale count.
            if (!model.appendPage(ctx))
                throw std::runtime_error("no page added");
            count = model.pageCount(ctx);
        }))
        return nullptr;
    return GetPage(count - 1);
}

int PageCollection::GetCount()
{
    int count = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { count = model.pageCount(ctx); });
    return count;
}

nsKestrum::IPDFDocPage* PageCollection::GetPage(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen() || index < 0)
        return nullptr;
    try {
        fz_context* ctx = m_core->context();
        if (!ctx || index >= m_core->backend->pageCount(ctx))
            return nullptr;
        return wrapper(m_core->backend->pageId(ctx, index));
    } catch (...) {
        reportCaught("PageCollection::GetPage");
        return nullptr;
    }
}

// Call with the lock held. The map keeps one Page per id with a reference of its own, and the
// caller gets another, so a page object stays the same until the core lets its pages go.
nsKestrum::IPDFDocPage* PageCollection::wrapper(uint64_t id)
{
    if (id == 0)
        return nullptr;
    auto found = m_core->pages.find(id);
    if (found == m_core->pages.end())
        found = m_core->pages.emplace(id, new Page(m_core, id)).first;
    return addRefed(found->second);
}

nsKestrum::IPDFDocPage* PageCollection::InsertPage(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    uint64_t id = 0;
    if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { id = model.insertPage(ctx, index); }))
        return nullptr;
    try {
        return wrapper(id);
    } catch (...) {
        reportCaught("PageCollection::InsertPage");
        return nullptr;
    }
}

// Gives the id a page has in this document. A page of this core gives its own id, a page imported
// from another document gives the id of its copy, and anything else, null included, gives 0.
uint64_t PageCollection::ownId(nsKestrum::IPDFDocPage* page) const
{
    auto* own = dynamic_cast<Page*>(page);
    if (!own)
        return 0;
    if (own->core() == m_core)
        return own->id();
    // The key is an address, which a later Page could reuse, so the source core and source id must
    // match the record too.
    auto found = m_core->imports.find(own);
    if (found == m_core->imports.end() || found->second.source.lock() != own->core() || found->second.sourceId != own->id())
        return 0;
    return found->second.copyId;
}

bool PageCollection::ImportPage(int index, nsKestrum::IPDFDocPage* src)
{
    auto* page = dynamic_cast<Page*>(src);
    if (!page)
        return false;
    const DocCorePtr source = page->core();
    // Engine objects of one factory share its contexts; a page is copied within one.
    if (!source || source == m_core || source->factory != m_core->factory)
        return false;
    std::unique_lock<std::recursive_mutex> own(m_core->mutex, std::defer_lock);
    std::unique_lock<std::recursive_mutex> other(source->mutex, std::defer_lock);
    // Cores of one package share one mutex, which is locked once. For two mutexes std::lock avoids
    // a deadlock when two threads import in opposite directions.
    if (&source->mutex == &m_core->mutex)
        own.lock();
    else
        std::lock(own, other);
    if (!source->isOpen())
        return false;
    uint64_t copy = 0;
    if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
            copy = model.importPage(ctx, index, *source->backend, page->id());
        }) || copy == 0)
        return false;
    try {
        // Lets RemovePage and MovePage accept the source page in place of its copy. A second
        // import of the same page replaces the record, so it then stands for the newer copy. If
        // storing fails, the page is still imported and the result stays true.
        m_core->imports[page] = DocCore::ImportedPage{source, page->id(), copy};
    } catch (...) {
        reportCaught("PageCollection::ImportPage");
    }
    return true;
}

bool PageCollection::RemovePage(nsKestrum::IPDFDocPage* page)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const uint64_t id = ownId(page);
    bool removed = false;
    // Id 0 stops the expression before the model is asked, so an unknown page gives false.
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { removed = id && model.removePage(ctx, id); });
    return removed;
}

bool PageCollection::MovePage(int index, nsKestrum::IPDFDocPage* page)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const uint64_t id = ownId(page);
    bool moved = false;
    // The index goes to the model as given; no range check is made here.
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { moved = id && model.movePage(ctx, id, index); });
    return moved;
}

} // namespace kestrum
