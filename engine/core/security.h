// Rights of a document: PDF permissions and OFD permissions with validity.
#pragma once

#include <kestrum/security.h>

#include "doc-core.h"
#include "object.h"


namespace kestrum {

// Keeps no copy of rights or encryption data: each method asks the model again, so an answer
// reflects the document at the time of the call.
class PdfSecurity final : public EngineObject<nsKestrum::IPDFSecurity> {
public:
    explicit PdfSecurity(DocCorePtr core) : m_core(std::move(core)) {}
    int32_t GetPermissions() override;
    bool CheckPassword(nsKestrum::IPDFByteString* owner, nsKestrum::IPDFByteString* user, bool reserved) override;
    nsKestrum::IPDFByteString* GetEncryptionMethod() override;
    int32_t GetEncryptionKeyLength() override;

private:
    // Must not be null, as each method calls through it at once.
    DocCorePtr m_core;
};

// The OFD counterpart, which can also write. Permission kinds and date texts pass to the model
// uninterpreted, and the setters return no result, so a caller reads the value back to learn
// whether it took.
class OfdSecurity final : public EngineObject<nsKestrum::IOFDSecurity> {
public:
    explicit OfdSecurity(DocCorePtr core) : m_core(std::move(core)) {}
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDEncryptionInfo*>* GetEncryptions() override;
    nsKestrum::IOFDEncryptionInfo* CreateEncryption(int reserved) override;
    bool IsPermitted(int kind) override;
    void SetPermitted(int kind, bool permitted) override;
    nsKestrum::IPDFByteString* GetStartDate() override;
    nsKestrum::IPDFByteString* GetEndDate() override;
    void SetStartDate(nsKestrum::IPDFByteString* date) override;
    void SetEndDate(nsKestrum::IPDFByteString* date) override;

private:
    DocCorePtr m_core;
};

} // namespace kestrum
