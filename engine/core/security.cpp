#include "security.h"

#include "strings.h"

#include <vector>

namespace kestrum {

namespace {

using EncryptionList = nsKestrum::CPdfReadOnlyCollectionImpl<
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDEncryptionInfo*>,
    std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDEncryptionInfo>>, nsKestrum::IPDFActionGUID>;

} // namespace

int32_t PdfSecurity::GetPermissions()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return 0;
    try {
        fz_context* ctx = m_core->context();
        return ctx ? m_core->backend->permissions(ctx) : 0;
    } catch (...) {
        return 0;
    }
}

bool PdfSecurity::CheckPassword(nsKestrum::IPDFByteString* owner, nsKestrum::IPDFByteString* user, bool)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen() || owner || user)
        return false;
    try {
        fz_context* ctx = m_core->context();
        return ctx && !m_core->backend->hasPermissionPassword(ctx);
    } catch (...) {
        return false;
    }
}

bool OfdSecurity::withModel(const std::function<void(DocumentBackend&, fz_context*)>& f)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->backend)
        return false;
    fz_context* ctx = m_core->context();
    if (!ctx)
        return false;
    try {
        f(*m_core->backend, ctx);
        return true;
    } catch (...) {
        return false;
    }
}

nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDEncryptionInfo*>* OfdSecurity::GetEncryptions()
{
    return new EncryptionList();
}

nsKestrum::IOFDEncryptionInfo* OfdSecurity::CreateEncryption(int)
{
    return nullptr;
}

bool OfdSecurity::IsPermitted(int kind)
{
    bool permitted = false;
    withModel([&](DocumentBackend& model, fz_context* ctx) { permitted = model.isPermitted(ctx, kind); });
    return permitted;
}

void OfdSecurity::SetPermitted(int kind, bool permitted)
{
    withModel([&](DocumentBackend& model, fz_context* ctx) { model.setPermitted(ctx, kind, permitted); });
}

nsKestrum::IPDFByteString* OfdSecurity::GetStartDate()
{
    std::string date;
    withModel([&](DocumentBackend& model, fz_context* ctx) { date = model.validFrom(ctx); });
    return new ByteString(date);
}

nsKestrum::IPDFByteString* OfdSecurity::GetEndDate()
{
    std::string date;
    withModel([&](DocumentBackend& model, fz_context* ctx) { date = model.validTo(ctx); });
    return new ByteString(date);
}

void OfdSecurity::SetStartDate(nsKestrum::IPDFByteString* date)
{
    const std::string text = readBytes(date);
    withModel([&](DocumentBackend& model, fz_context* ctx) { model.setValidFrom(ctx, text); });
}

void OfdSecurity::SetEndDate(nsKestrum::IPDFByteString* date)
{
    const std::string text = readBytes(date);
    withModel([&](DocumentBackend& model, fz_context* ctx) { model.setValidTo(ctx, text); });
}

} // namespace kestrum
