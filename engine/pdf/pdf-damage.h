// What a repair of a PDF could not bring back, and that a save would make lasting.
#pragma once

#include <mupdf/pdf.h>

namespace kestrum::pdf {

// Whether the repaired document doc lost what its file holds: the file has a trailer or
// cross-reference stream dictionary naming /Encrypt while doc has no encryption (its streams
// stay enciphered), or the content of a page does not decode. A lost /ID array that such a
// fragment still holds is put back into doc's trailer, so that what doc writes keeps it (the
// key of an encryption is made from it). False for a document that was not repaired. Throws
// FzError for memory only.
bool lostInRepair(fz_context* ctx, pdf_document* doc);

} // namespace kestrum::pdf
