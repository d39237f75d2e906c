// What a repair of a PDF could not bring back, and that a save would make lasting.
#pragma once

#include <mupdf/pdf.h>

namespace kestrum::pdf {

// Whether doc lost what its file holds, so that writing doc would make the loss lasting. Doc has
// no encryption (its streams stay enciphered) while its trailer names an /Encrypt that does not
// read, or while the file holds a security handler's dictionary and doc was repaired or its
// trailer shows a damaged /Encrypt, or, repaired, a trailer or cross-reference stream dictionary
// naming /Encrypt; or, repaired, the content of a page does not decode. A lost /ID array that
// such a trailer fragment still holds is put back into doc's trailer, so that what doc writes
// keeps it (the key of an encryption is made from it). Throws FzError for memory only.
bool damagedBeyondRepair(fz_context* ctx, pdf_document* doc);

} // namespace kestrum::pdf
