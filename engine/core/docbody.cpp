#include "docbody.h"

#include "document.h"
#include "strings.h"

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
    // The body the package was opened on is the document itself.
    if (!m_core->isOpen() || m_position != 0)
        return nullptr;
    return new Document(m_core);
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
