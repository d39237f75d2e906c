// The document a PDF signature covers against the document as it is now. Revisions saved after
// the signature may add other signatures (their fields, the fields' own widgets, seal stamps of
// ids the signed document does not use, and their appearances), take such later signatures out
// again and stamp the save's date in the document information; anything else they change is a
// change to what the signature covers. A signature whose permissions allow no change (DocMDP 1)
// allows no later revision at all.
#pragma once

#include <mupdf/pdf.h>

#include <string>
#include <vector>

namespace kestrum {
class VerifyWatch;
}

namespace kestrum::pdf {

// What the revisions after a signature did.
struct LaterRevisions {
    // How many came after the signature (unsaved changes count as one), when they changed only
    // what the above allows; -1 when they changed more, when the field was not part of the
    // document it signed, or when that document cannot be read again.
    int count = -1;
    bool cancelled = false;
    // The signature fields they added that are still listed, borrowed from the document: the
    // signature holds only when each of them verifies.
    std::vector<pdf_obj*> added;
};

// The revisions after the signature of field in doc. password unlocks the signed document as it
// unlocked doc; watch (may be null) tells when to stop. Throws FzError.
LaterRevisions pdfRevisionsAddingSignatures(fz_context* ctx, pdf_document* doc, pdf_obj* field,
                                            const std::string& password, VerifyWatch* watch);

} // namespace kestrum::pdf
