// Signatures of PDF documents: a stamp annotation showing the seal and an invisible signature
// field whose value is a detached CMS signature (SM2 with SM3) over the file's byte ranges,
// made and checked through MuPDF's signer and verifier hooks.
#pragma once

#include "core/signing.h"
#include "pdf/pdf-signature-check.h"

#include <mupdf/pdf.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrum::pdf {

class PdfBackend;

class PdfSignatures final : public SignatureModel {
public:
    explicit PdfSignatures(PdfBackend& backend) : m_backend(backend) {}
    bool sign(fz_context* ctx, const SignRequest& request, std::string* why) override;
    bool verify(fz_context* ctx, int signId, std::string* why) override;
    std::unique_ptr<VerifyJob> prepareVerify(fz_context* ctx, int signId, std::string* why) override;
    std::unique_ptr<VerifyJob> prepareVerify(fz_context* ctx, int signId, VerifyWatch& watch,
                                             std::string* why) override;
    bool report(fz_context* ctx, int signId, SealReport* out, std::string* why) override;
    bool remove(fz_context* ctx, int signId) override;
    // A file that takes no update (a repaired one) is written whole, which moves the bytes every
    // signature covers: then the signatures that verify now.
    std::vector<std::string> brokenBySigning(fz_context* ctx) override;

    // After the document was written into out: when that completed signatures made here, the
    // written bytes are the signed file, which verification checks until the next write.
    void written(fz_context* ctx, fz_buffer* out, size_t start);
    // The file written last when it completed a signature; empty otherwise.
    const std::string& signedFile(fz_context* ctx);
    // The signed file became the document's own.
    void signedFileKept() { m_signedFile.clear(); }

private:
    // Runs check on the document a check reads: the signed file written last when there is one
    // (null when it cannot be read), else the document.
    template <class Check>
    auto withCheckedDocument(fz_context* ctx, Check check) -> decltype(check(nullptr));
    // The verdict of verify, with the revisions saved after the checked signatures.
    PdfVerdict check(fz_context* ctx, int signId, VerifyWatch& watch);

    PdfBackend& m_backend;
    std::string m_signedFile;
    // Set by the signer once it made a signature value during a write.
    bool m_completed = false;
    friend struct SignerAccess;
};

// The signed fields of the document with the engine's signature ids (0 for fields signed
// elsewhere), borrowed: each field once, in the form's order, a field whose kids are its widgets
// as well as a terminal one.
std::vector<std::pair<int, pdf_obj*>> pdfSignatureFields(fz_context* ctx, pdf_document* doc);
// A signed field with the number the user knows it by.
struct NumberedSignature {
    int number = 0;
    bool engineId = false; // the number is the engine's id the field names
    pdf_obj* field = nullptr;
};
// The signed fields as pdfSignatureFields lists them, numbered: by the engine's id, or, for a field
// signed elsewhere, after every id the fields and the seal stamps (stampIds) use, in the form's
// order, so that it never takes a seal's number. False when those numbers would pass INT_MAX.
bool pdfNumberedSignatures(fz_context* ctx, pdf_document* doc, const std::set<int>& stampIds,
                           std::vector<NumberedSignature>* out);
// Calls f(page index, annotation) for every annotation the pages list; a page that cannot be
// found lists none. Throws FzError.
void eachPageAnnot(fz_context* ctx, pdf_document* doc, const std::function<void(int, pdf_obj*)>& f);
// The signature ids the stamps of the pages show as seals.
std::set<int> pdfSealStampIds(fz_context* ctx, pdf_document* doc);
// DER of the seal the signature field names; empty for a signature without a seal.
std::string pdfSealOf(fz_context* ctx, pdf_obj* field);

} // namespace kestrum::pdf
