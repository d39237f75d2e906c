// Verification of PDF signatures: the value of each signature over the bytes its byte ranges
// name (as signers write them, hashed as they are read), its signer bound to the seal the field
// names, and the revisions saved after it, whose added signatures must verify in turn.
#pragma once

#include "core/signing.h"

#include <mupdf/pdf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrum::pdf {

// "签名 <id>：", the start of every text about one signature.
std::string signatureTag(int id);

// What the check of one signature's value found.
struct PdfSignatureValue {
    std::string signer;       // DER of the signer's certificate, once the value checked
    std::string method;       // how it signed, as reports name it
    int64_t signedLength = 0; // where the revision the signature covers ends
};

// Checks the value of the signature field in doc: its byte ranges run from the first byte to the
// end of a revision and leave out exactly the hex string of its /Contents; the detached CMS of
// /Contents holds over those bytes, which are hashed as they are read (at most room bytes); the
// signer holds the seal the field names or, without a seal, no stamp shows it as one
// (shownAsSeal). False with a text for the user that does not name the signature; a check that
// watch (may be null) cancelled answers kVerifyCancelledText. Throws FzError for memory only.
bool checkPdfSignatureValue(fz_context* ctx, pdf_document* doc, pdf_obj* field, bool shownAsSeal, uint64_t room,
                            VerifyWatch* watch, PdfSignatureValue* out, std::string* why);

struct PdfVerdict {
    bool ok = false;
    std::string why;
    // The most revisions saved after a checked signature, the signatures they added, and what
    // else they did (GetLaterChanges's bits).
    int laterRevisions = 0;
    std::vector<LaterSignature> laterSignatures;
    int laterChanges = 0;
};

// Checks the signatures of doc, signId -1: all of them, and every stamp shown as a seal has its
// field. At most a bound of fields, one per id and per value (a value object, or the bytes a
// value's byte ranges leave out); a field signed elsewhere goes by a number after every id in use.
// Each field is checked once, a signature followed by revisions only when the document was read
// through their own cross-reference sections, not rebuilt, and only with the signatures that
// those added, which must verify too; each signed revision is compared once. password unlocked
// doc; watch takes the progress and tells when to stop.
PdfVerdict verifyPdfSignatures(fz_context* ctx, pdf_document* doc, int signId, const std::string& password,
                               VerifyWatch& watch);

} // namespace kestrum::pdf
