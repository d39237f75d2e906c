#include "docbody.h"

#include "document.h"
#include "strings.h"
#include "messages.h"

#include <new>
#include <vector>

namespace kestrum {

namespace {

using BodyList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>,
                                                       std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDDocBody>>,
                                                       nsKestrum::IPDFActionGUID>;

} // namespace

nsKestrum::IPDFByteString* DocBody::GetName()
{
    return new ByteString(m_name);
}

nsKestrum::IPDFDocument* DocBody::GetDocument()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    fz_context* ctx = m_core->context();
    if (!m_core->isOpen() || !ctx)
        return nullptr;
    try {
        // The body the document was opened on is the document itself.
        const int own = m_core->backend->docBodyIndex(ctx);
        if (m_position == own)
            return new Document(m_core, false);
        auto& registry = m_core->bodies;
        if (!registry) {
            registry = std::make_shared<std::map<int, std::weak_ptr<DocCore>>>();
            (*registry)[own] = m_core;
        }
        // A body already open as a document gives that document again.
        auto found = registry->find(m_position);
        if (found != registry->end()) {
            if (DocCorePtr open = found->second.lock()) {
                if (open->isOpen())
                    return new Document(open, false);
            }
        }
        auto core = std::make_shared<DocCore>(m_core->factory, m_core->sharedMutex);
        core->backend = m_core->backend->openDocBody(ctx, m_position);
        if (!core->backend)
            return nullptr;
        core->open = true;
        core->bodies = registry;
        (*registry)[m_position] = core;
        return new Document(core, true);
    } catch (...) {
        reportCaught("DocBody::GetDocument");
        return nullptr;
    }
}

nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDDocBody*>* DocBodyManager::GetDocBodies()
{
    std::vector<std::string> names;
    {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        if (m_core->isOpen()) {
            try {
                if (fz_context* ctx = m_core->context())
                    names = m_core->backend->docBodyNames(ctx);
            } catch (...) {
                reportCaught("DocBodyManager::GetDocBodies");
                names.clear();
            }
        }
    }
    auto* list = new BodyList();
    for (size_t i = 0; i < names.size(); ++i)
        list->items().emplace_back(new DocBody(m_core, names[i], static_cast<int>(i)));
    return list;
}

void SignatureService::Initialize(nsKestrum::IPDFWideString* installFolder)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_installFolder = readWide(installFolder);
}

bool SignatureService::HasSignatures()
{
    bool found = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { found = model.hasSignatures(ctx); });
    return found;
}

} // namespace kestrum
