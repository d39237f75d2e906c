// The signature service of a document: the user's seal store, signing, verification, removal.
#pragma once

#include <kestrum/security.h>

#include "doc-core.h"
#include "object.h"
#include "signing.h"

#include <map>
#include <string>
#include <vector>

namespace kestrum {

class SignatureService final : public EngineObject<nsKestrum::IOFDSignatureService> {
public:
    explicit SignatureService(DocCorePtr core) : m_core(std::move(core)) {}
    void Initialize(nsKestrum::IPDFWideString* storeFolder) override;
    bool IsOnline() override { return false; }
    bool HasSignatures() override;
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IOFDSeal*>* GetSeals() override;
    void SetSealPassword(nsKestrum::IPDFByteString* sealId, nsKestrum::IPDFByteString* password) override;
    bool Sign(int pageIndex, const float rect[4], nsKestrum::IPDFByteString* sealId) override;
    nsKestrum::IPDFWideString* GetSignError(nsKestrum::IPDFByteString* sealId) override;
    nsKestrum::IOFDCrossPageSeal* CreateCrossPageSeal() override;
    bool SignCrossPage(nsKestrum::IOFDCrossPageSeal* seal) override;
    bool Verify(bool online, int signId) override;
    void SetVerifyProgress(nsKestrum::IPDFProgress* progress) override;
    nsKestrum::IPDFWideString* GetVerifyError(int signId) override;
    nsKestrum::IPDFWideString* GetUncoveredParts(int signId) override;
    nsKestrum::IOFDSealInfo* GetSealInfo(int signId) override;
    bool RemoveSignature(int signId) override;
    bool CoversDocInfo() override;
    nsKestrum::IPDFWideString* GetSignaturesBrokenBySigning() override;
    int GetLaterRevisions(int signId) override;
    nsKestrum::IPDFWideString* GetLaterSignatures(int signId) override;
    int GetLaterChanges(int signId) override;

    std::string storeFolder() const { return m_storeFolder; }

private:
    // Signs with the seal (its password taken and forgotten); fitSeal: each place gets the
    // seal's size at its corner.
    bool signWith(const std::string& sealId, std::vector<StampPlace> stamps, bool fitSeal);

    DocCorePtr m_core;
    std::string m_storeFolder;
    std::map<std::string, std::string> m_passwords; // by seal id, for one signing
    std::map<std::string, std::string> m_signErrors;
    std::map<int, std::string> m_verifyErrors;
    std::map<int, std::string> m_uncovered; // after a verification that succeeded
    std::map<int, int> m_laterRevisions;    // the same
    std::map<int, int> m_laterChanges;      // the same, GetLaterChanges's bits
    std::map<int, std::string> m_laterSignatures; // the same, GetLaterSignatures's lines
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFProgress> m_verifyProgress; // for the next Verify
};

} // namespace kestrum
