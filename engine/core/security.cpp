/*
 * Answers questions about a document's rights and encryption by running a lambda on its model
 * through m_core->withModel and returning what the lambda left in a local. Each such local starts
 * at a plain default (0, false, empty or null), which the caller receives if the lambda does not
 * run. PdfSecurity reads only, while OfdSecurity also changes permissions and validity dates. For
 * OFD encryption the model hands out a shared Crypt, which EncryptionInfo wraps and then calls
 * directly.
 */
#include "security.h"

#include "strings.h"

#include "ofd/ofd-crypto.h"

#include <vector>

namespace kestrum {

namespace {

using EncryptionList = nsKestrum::CPdfReadOnlyCollectionImpl<
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDEncryptionInfo*>,
    std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDEncryptionInfo>>, nsKestrum::IPDFActionGUID>;
using UserList = nsKestrum::CPdfReadOnlyCollectionImpl<nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDUserInfo*>,
                                                       std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDUserInfo>>,
                                                       nsKestrum::IPDFActionGUID>;

// A user as the entry listed it when asked.
class UserInfo final : public EngineObject<nsKestrum::IOFDUserInfo> {
public:
    explicit UserInfo(ofd::Crypt::User user) : m_user(std::move(user)) {}
    bool IsOwner() override { return m_user.owner; }
    nsKestrum::IPDFByteString* GetPassword() override { return new ByteString(m_user.typed); }

private:
    ofd::Crypt::User m_user;
};

// Forwards to one Crypt, so two of these objects made from the same Crypt see each other's
// changes.
class EncryptionInfo final : public EngineObject<nsKestrum::IOFDEncryptionInfo> {
public:
    explicit EncryptionInfo(std::shared_ptr<ofd::Crypt> crypt) : m_crypt(std::move(crypt)) {}

    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDUserInfo*>* GetUserInfos() override
    {
        // Built anew on each call from copies of the users: a user added later appears in the next
        // list, not in one already handed out.
        auto* list = new UserList();
        for (const ofd::Crypt::User& user : m_crypt->users())
            list->items().emplace_back(new UserInfo(user));
        return list;
    }
    bool IsDecrypted() override { return m_crypt->known(); }
    bool Decrypt(nsKestrum::IPDFByteString* user, nsKestrum::IPDFByteString* password, int owner) override
    {
        // The interface passes owner as an int; any value other than 0 means true. False covers
        // both a refused unlock and an exception.
        return guarded(false, [&] { return m_crypt->unlock(readBytes(user), readBytes(password), owner != 0); });
    }
    void AddUser(nsKestrum::IPDFByteString* user, nsKestrum::IPDFByteString* password, int owner) override
    {
        // The interface returns nothing here, so the result of addUser is dropped, as is an
        // exception.
        guarded(false, [&] { return m_crypt->addUser(readBytes(user), readBytes(password), owner != 0); });
    }
    void ChangePassword(nsKestrum::IPDFByteString* user, nsKestrum::IPDFByteString* oldPassword,
                        nsKestrum::IPDFByteString* newPassword, int owner) override
    {
        guarded(false, [&] {
            return m_crypt->changePassword(readBytes(user), readBytes(oldPassword), readBytes(newPassword), owner != 0);
        });
    }

private:
    // Runs f and turns any exception into the value given as failed, so none passes through the
    // interface to the caller.
    template <class F>
    static bool guarded(bool failed, F&& f)
    {
        try {
            return f();
        } catch (...) {
            return failed;
        }
    }

    // Shared ownership keeps the Crypt alive for as long as the caller holds this object, even if
    // the model lets go of it.
    std::shared_ptr<ofd::Crypt> m_crypt;
};

} // namespace

int32_t PdfSecurity::GetPermissions()
{
    int32_t permissions = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { permissions = model.permissions(ctx); });
    return permissions;
}

// Tests the owner password alone: a non-null user answers false at once, whatever owner holds, and
// the last parameter is ignored. With user null, a document without a permission password answers
// true even for a null or wrong owner; otherwise owner must be given and accepted by the model.
bool PdfSecurity::CheckPassword(nsKestrum::IPDFByteString* owner, nsKestrum::IPDFByteString* user, bool)
{
    bool open = false;
    if (user)
        return false;
    // Null and empty both read as empty text here, so the test on owner below is what keeps a null
    // from being tried as an empty password.
    const std::string password = owner ? readBytes(owner) : std::string();
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        open = !model.hasPermissionPassword(ctx) || (owner && model.checkOwnerPassword(ctx, password));
    });
    return open;
}

nsKestrum::IPDFByteString* PdfSecurity::GetEncryptionMethod()
{
    // The caller gets a string object in each case, empty when the model supplied no method.
    std::string method;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { method = model.encryptionMethod(ctx); });
    return new ByteString(method);
}

int32_t PdfSecurity::GetEncryptionKeyLength()
{
    int32_t bits = 0;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { bits = model.encryptionKeyLength(ctx); });
    return bits;
}

nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDEncryptionInfo*>* OfdSecurity::GetEncryptions()
{
    std::shared_ptr<ofd::Crypt> crypt;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { crypt = model.encryption(ctx, false); }, true);
    // The list has one entry or none; a document for which the model returns no Crypt gives an
    // empty list, not null.
    auto* list = new EncryptionList();
    if (crypt)
        list->items().emplace_back(new EncryptionInfo(crypt));
    return list;
}

// Asks the model with true where GetEncryptions asks with false. Null when the model still returns
// no Crypt; the int is not used.
nsKestrum::IOFDEncryptionInfo* OfdSecurity::CreateEncryption(int)
{
    std::shared_ptr<ofd::Crypt> crypt;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { crypt = model.encryption(ctx, true); }, true);
    return crypt ? new EncryptionInfo(crypt) : nullptr;
}

bool OfdSecurity::IsPermitted(int kind)
{
    // Starts as false, so a right counts as refused unless the model grants it.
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
    // The text goes to the model as given; its date format is not checked at this level.
    const std::string text = readBytes(date);
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setValidFrom(ctx, text); }, true);
}

void OfdSecurity::SetEndDate(nsKestrum::IPDFByteString* date)
{
    const std::string text = readBytes(date);
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { model.setValidTo(ctx, text); }, true);
}

} // namespace kestrum
