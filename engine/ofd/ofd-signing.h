// Signatures of an OFD document body: signing with a seal (Signatures.xml, Signature.xml with
// SM3 check values of the parts, SignedValue.dat as a version 4 seal signature), checking them
// offline (ofd-verify.h), their reports and their removal.
#pragma once

#include "core/signing.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrum::ofd {

class Document;
class Part;
class SavedParts;
struct SignatureEntry;

class OfdSignatures final : public SignatureModel {
public:
    // changed runs after a signature was added or removed.
    OfdSignatures(Document& doc, std::function<void(fz_context*)> changed)
        : m_doc(doc), m_changed(std::move(changed))
    {
    }
    bool sign(fz_context* ctx, const SignRequest& request, std::string* why) override;
    bool verify(fz_context* ctx, int signId, std::string* why) override;
    std::unique_ptr<VerifyJob> prepareVerify(fz_context* ctx, int signId, std::string* why) override;
    bool report(fz_context* ctx, int signId, SealReport* out, std::string* why) override;
    bool remove(fz_context* ctx, int signId) override;
    bool coversDocumentInfo(fz_context* ctx) override;
    std::vector<std::string> brokenBySigning(fz_context* ctx) override;

private:
    // Leaves the files of a removed signature out of the next save, unless the document's
    // structure or a signature still listed in any body uses them, or a kept part names them.
    void dropFilesOf(fz_context* ctx, const Part& signature);
    // The signatures listed by every body of the package, each file once (no numbers given).
    std::vector<SignatureEntry> packageEntries(SavedParts& parts);

    Document& m_doc;
    std::function<void(fz_context*)> m_changed;
};

} // namespace kestrum::ofd
