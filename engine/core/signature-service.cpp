#include "signature-service.h"

#include "strings.h"

#include <kestrum/collection.h>

#include <vector>

namespace kestrum {

namespace {

using SealList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDSeal*>,
                                                       std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDSeal>>,
                                                       nsKestrum::IPDFActionGUID>;

const char* const kNotReady = "签章服务不可用";

} // namespace

void SignatureService::Initialize(nsKestrum::IPDFWideString* storeFolder)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_storeFolder = readWide(storeFolder);
}

bool SignatureService::HasSignatures()
{
    bool found = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { found = model.hasSignatures(ctx); });
    return found;
}

nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDSeal*>* SignatureService::GetSeals() { return new SealList(); }

void SignatureService::SetSealPassword(nsKestrum::IPDFByteString* sealId, nsKestrum::IPDFByteString* password)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_passwords[readBytes(sealId)] = readBytes(password);
}

bool SignatureService::Sign(int, const float*, nsKestrum::IPDFByteString* sealId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const std::string id = readBytes(sealId);
    m_passwords.erase(id);
    m_signErrors[id] = kNotReady;
    return false;
}

nsKestrum::IPDFWideString* SignatureService::GetSignError(nsKestrum::IPDFByteString* sealId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const auto it = m_signErrors.find(readBytes(sealId));
    return it == m_signErrors.end() ? nullptr : newWideString(it->second);
}

nsKestrum::IOFDCrossPageSeal* SignatureService::CreateCrossPageSeal() { return nullptr; }

bool SignatureService::SignCrossPage(nsKestrum::IOFDCrossPageSeal*) { return false; }

bool SignatureService::Verify(bool, int signId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_verifyErrors[signId] = kNotReady;
    return false;
}

nsKestrum::IPDFWideString* SignatureService::GetVerifyError(int signId)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const auto it = m_verifyErrors.find(signId);
    return it == m_verifyErrors.end() ? nullptr : newWideString(it->second);
}

nsKestrum::IOFDSealInfo* SignatureService::GetSealInfo(int) { return nullptr; }

bool SignatureService::RemoveSignature(int) { return false; }

} // namespace kestrum
