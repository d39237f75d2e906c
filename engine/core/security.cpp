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
    int32_t permissions = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { permissions = model.permissions(ctx); });
    return permissions;
}

bool PdfSecurity::CheckPassword(nsKestrum::IPDFByteString* owner, nsKestrum::IPDFByteString* user, bool)
{
    bool open = false;
    if (user)
        return false;
    const std::string password = owner ? readBytes(owner) : std::string();
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        open = !model.hasPermissionPassword(ctx) || (owner && model.checkOwnerPassword(ctx, password));
    });
    return open;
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
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { permitted = model.isPermitted(ctx, kind); }, true);
    return permitted;
}

void OfdSecurity::SetPermitted(int kind, bool permitted)
{
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setPermitted(ctx, kind, permitted); }, true);
}

nsKestrum::IPDFByteString* OfdSecurity::GetStartDate()
{
    std::string date;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { date = model.validFrom(ctx); }, true);
    return new ByteString(date);
}

nsKestrum::IPDFByteString* OfdSecurity::GetEndDate()
{
    std::string date;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { date = model.validTo(ctx); }, true);
    return new ByteString(date);
}

void OfdSecurity::SetStartDate(nsKestrum::IPDFByteString* date)
{
    const std::string text = readBytes(date);
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setValidFrom(ctx, text); }, true);
}

void OfdSecurity::SetEndDate(nsKestrum::IPDFByteString* date)
{
    const std::string text = readBytes(date);
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setValidTo(ctx, text); }, true);
}

} // namespace kestrum
