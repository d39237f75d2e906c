// The XMP metadata of a PDF/A-2b copy, written in step with its document information.
#pragma once

#include <mupdf/pdf.h>

#include <string>

namespace kestrum::exporting {

// A PDF date ("D:YYYYMMDDHHmmSSOHH'mm'", parts after the year optional) as XMP writes dates;
// empty when it is not a date.
std::string xmpDate(const std::string& pdfDate);

// Completes the document information (creation date kept when it is one, modification date and
// producer set) and puts the matching XMP packet into the catalogue as /Metadata. Throws.
void putPdfaMetadata(fz_context* ctx, pdf_document* doc);

} // namespace kestrum::exporting
