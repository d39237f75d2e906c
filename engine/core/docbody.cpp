/*
 * Gives callers objects for the bodies and versions of an OFD package. A body object keeps its
 * name and the package's core, and looks its position up in the model again when it is used.
 * Opening a body or a version asks the backend for a separate model, which gets a core of its own
 * that shares the package's lock and its map of open bodies. Through that map a second request for
 * an open body reaches the same core. The manager lists, imports and removes bodies, and a removal
 * also takes the body out of the map.
 */
#include "docbody.h"

#include "document.h"
#include "strings.h"
#include "messages.h"
#include "byte-source.h"
#include "fz-holders.h"

#include <new>
#include <vector>

namespace kestrum {

namespace {

using BodyList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>,
                                                       std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>>,
                                                       nsKestrum::IPDFActionGUID>;
using VersionList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDVersion*>,
                                                          std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDVersion>>,
                                                          nsKestrum::IPDFActionGUID>;

// Largest OFD file taken in by an import.
constexpr int64_t kMaxImport = int64_t(1) << 31;

// Position of the named body in the package; -1 when it is not listed. Lock held.
int bodyPosition(DocumentBackend& model, fz_context* ctx, const std::string& name)
{
    // The index holds only as long as the body list stays unchanged, so it is looked up and used
    // under one lock. With names "A", "B", "C", looking up "B" gives 1; if a name occurs twice,
    // the first one is found.
    const std::vector<std::string> names = model.docBodyNames(ctx);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

// The package's registry of open bodies, made with the core's own body in it. Lock held.
std::map<std::string, std::weak_ptr<DocCore>>& registryOf(const DocCorePtr& core, fz_context* ctx)
{
    // A reference to the pointer inside the core, so a map made below is stored there and found by
    // later calls.
    auto& registry = core->bodies;
    if (!registry) {
        // The map holds weak pointers: being listed does not keep a body's core alive, and an
        // entry simply expires when its last document goes.
        registry = std::make_shared<std::map<std::string, std::weak_ptr<DocCore>>>();
        const std::vector<std::string> names = core->backend->docBodyNames(ctx);
        const int own = core->backend->docBodyIndex(ctx);
        // An index of -1, or one past the end of the names, leaves the map empty instead of
        // reading out of bounds.
        if (own >= 0 && size_t(own) < names.size())
            (*registry)[names[size_t(own)]] = core;
    }
    return *registry;
}

// A document owning a new core over model, sharing the package's lock and registry.
nsKestrum::IPDFDocument* newSharingDocument(const DocCorePtr& from, std::unique_ptr<DocumentBackend> model,
                                            fz_context* ctx, const std::string& registerAs)
{
    // Must come before from->bodies is copied below, since this call may be the one that makes the
    // map. Otherwise the new core would get a null pointer and build a separate map later.
    auto& registry = registryOf(from, ctx);
    auto core = std::make_shared<DocCore>(from->factory, from->sharedMutex);
    core->backend = std::move(model);
    core->open = true;
    core->bodies = from->bodies;
    // An empty name leaves the new core out of the map, so no later body lookup returns it.
    if (!registerAs.empty())
        registry[registerAs] = core;
    return new Document(core, true);
}

} // namespace

nsKestrum::IPDFByteString* DocBody::GetName()
{
    return new ByteString(m_name);
}

nsKestrum::IPDFDocument* DocBody::GetDocument()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Reset before the early returns, so the flag describes the latest call and not an older one.
    m_tooLarge = false;
    fz_context* ctx = m_core->context();
    if (!m_core->isOpen() || !ctx)
        return nullptr;
    try {
        const int position = bodyPosition(*m_core->backend, ctx, m_name);
        if (position < 0)
            return nullptr;
        // The body the document was opened on is the document itself.
        if (position == m_core->backend->docBodyIndex(ctx))
            return new Document(m_core, false);
        // A body already open as a document gives that document again.
        auto& registry = registryOf(m_core, ctx);
        // An expired pointer or a closed core falls through to opening the body anew.
        // newSharingDocument then overwrites the stale entry under the same name.
        auto found = registry.find(m_name);
        if (found != registry.end()) {
            if (DocCorePtr open = found->second.lock()) {
                if (open->isOpen())
                    return new Document(open, false);
            }
        }
        // Starts as a format failure, so a missing model counts as too large only when the backend
        // says so.
        int code = OpenCodeFormat;
        std::unique_ptr<DocumentBackend> model = m_core->backend->openDocBody(ctx, position, &code);
        m_tooLarge = !model && code == OpenCodeTooLarge;
        return model ? newSharingDocument(m_core, std::move(model), ctx, m_name) : nullptr;
    } catch (...) {
        reportCaught("DocBody::GetDocument");
        return nullptr;
    }
}

nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDVersion*>* DocBody::GetVersions()
{
    std::vector<VersionEntry> entries;
    bool listed = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        const int position = bodyPosition(model, ctx, m_name);
        listed = position >= 0;
        if (listed)
            entries = model.docBodyVersions(ctx, position);
    });
    // Null means the body was not found; a listed body without versions gives an empty list.
    if (!listed)
        return nullptr;
    auto* list = new VersionList();
    for (VersionEntry& entry : entries)
        list->items().emplace_back(new DocVersion(m_core, m_name, std::move(entry)));
    return list;
}

void DocBody::SetCurrentVersion(nsKestrum::IOFDVersion* version)
{
    // A null version is accepted and hands the model an empty key. A foreign object, or a version
    // whose body name differs, is ignored without any error.
    auto* own = dynamic_cast<DocVersion*>(version);
    if (version && (!own || own->body() != m_name))
        return;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        const int position = bodyPosition(model, ctx, m_name);
        if (position >= 0)
            model.setCurrentVersion(ctx, position, own ? own->key() : std::string());
    });
}

bool DocBody::IsSameBody(nsKestrum::IOFDDocBody* other)
{
    auto* own = dynamic_cast<DocBody*>(other);
    // The bodies of one package share its lock.
    if (!own || own->m_core->sharedMutex != m_core->sharedMutex)
        return false;
    // Rows are compared, not names. A body that is gone has row -1, so two removed bodies do not
    // count as the same one.
    const int64_t row = rootRow();
    return row >= 0 && row == own->rootRow();
}

int64_t DocBody::rootRow()
{
    int64_t row = -1;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        const int position = bodyPosition(model, ctx, m_name);
        if (position >= 0)
            row = model.docBodyRoot(ctx, position);
    });
    return row;
}

nsKestrum::IPDFByteString* DocVersion::GetVersionNumber()
{
    return new ByteString(m_entry.number);
}

nsKestrum::IPDFWideString* DocVersion::GetName()
{
    return newWideString(m_entry.name);
}

nsKestrum::IPDFByteString* DocVersion::GetCreationDate()
{
    return new ByteString(m_entry.creationDate);
}

nsKestrum::IPDFDocument* DocVersion::GetDocument()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_tooLarge = false;
    fz_context* ctx = m_core->context();
    if (!m_core->isOpen() || !ctx)
        return nullptr;
    try {
        const int position = bodyPosition(*m_core->backend, ctx, m_body);
        int code = OpenCodeFormat;
        // When the body is no longer listed the backend is not asked at all: the model stays null,
        // the code stays OpenCodeFormat, and m_tooLarge ends up false.
        std::unique_ptr<DocumentBackend> model =
            position < 0 ? nullptr : m_core->backend->openVersion(ctx, position, m_entry.key, &code);
        m_tooLarge = !model && code == OpenCodeTooLarge;
        // A version's document is no body's registered document.
        return model ? newSharingDocument(m_core, std::move(model), ctx, std::string()) : nullptr;
    } catch (...) {
        reportCaught("DocVersion::GetDocument");
        return nullptr;
    }
}

nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>* DocBodyManager::GetDocBodies()
{
    std::vector<std::string> names;
    // A failed call gives the caller an empty list, not null.
    if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { names = model.docBodyNames(ctx); }))
        names.clear();
    auto* list = new BodyList();
    for (std::string& name : names)
        list->items().emplace_back(new DocBody(m_core, std::move(name)));
    return list;
}

nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>* DocBodyManager::ImportDocBodies(nsKestrum::IPDFStream* ofd)
{
    std::vector<std::string> added;
    m_importError.clear();
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        // The buffer is null for a missing stream, one of more than 2147483648 bytes, or a failed
        // read. Nothing is added then and the caller gets null.
        LocalBuffer bytes(ctx, readWholeStream(ctx, ofd, kMaxImport));
        if (!bytes)
            return;
        const std::shared_ptr<ByteSource> source = ByteSource::fromBytes(bytes.get()->data, bytes.get()->len);
        // The source has to stand on its own from here, since the buffer it was made from is gone
        // before the import starts.
        bytes.reset(nullptr);
        const std::vector<int> positions = model.importDocBodies(ctx, source, &m_importError);
        // Names are read after the import, because the returned positions refer to the list with
        // the new bodies in it.
        const std::vector<std::string> names = model.docBodyNames(ctx);
        for (int position : positions)
            if (position >= 0 && size_t(position) < names.size())
                added.push_back(names[size_t(position)]);
    });
    if (added.empty())
        return nullptr;
    auto* list = new BodyList();
    for (std::string& name : added)
        list->items().emplace_back(new DocBody(m_core, std::move(name)));
    return list;
}

nsKestrum::IPDFWideString* DocBodyManager::GetImportError()
{
    return newWideString(m_importError);
}

int DocBodyManager::RemoveDocBody(nsKestrum::IOFDDocBody* body)
{
    auto* own = dynamic_cast<DocBody*>(body);
    if (!own)
        return 0;
    bool removed = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        const int position = bodyPosition(model, ctx, own->name());
        removed = position >= 0 && model.removeDocBody(ctx, position);
        // Without this, a later body of the same name could be answered with the removed body's
        // open document. That document is not closed here.
        if (removed && m_core->bodies)
            m_core->bodies->erase(own->name());
    });
    return removed ? 1 : 0;
}

} // namespace kestrum
