// The document a PDF signature covers against the document as it is now. Revisions saved after
// the signature may add other signatures (their fields, widgets, seal stamps and appearances),
// take such later signatures out again and stamp the save's date in the document information;
// anything else they change is a change to what the signature covers. A signature whose
// permissions allow no change (DocMDP 1) allows no later revision at all.
#pragma once

#include <mupdf/pdf.h>

#include <string>

namespace kestrum::pdf {

// How many revisions came after the signature of field in doc (unsaved changes count as one),
// when they changed only what the above allows; -1 when they changed more, when field was not
// part of the document it signed, or when that document cannot be read again. password
// unlocks the signed document as it unlocked doc. Throws FzError.
int pdfRevisionsAddingSignatures(fz_context* ctx, pdf_document* doc, pdf_obj* field, const std::string& password);

} // namespace kestrum::pdf
