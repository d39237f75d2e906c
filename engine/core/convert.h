// Writing a document of any model in the other format: every page is drawn through the model's
// runPage into a writer of the target format.
#pragma once

#include "backend.h"

#include <functional>
#include <memory>

namespace kestrum {

// Told after each page (done of total); answering false stops the conversion.
using PageProgress = std::function<bool(int done, int total)>;

// Appends the document as PDF to out: page content, annotation appearances, boxes, document
// information and the outline. Throws C++ exceptions (nothing usable is left in out then).
// With embedAllFonts, faces standing in for fonts the source did not embed are embedded too.
void writePdfFrom(fz_context* ctx, DocumentBackend& source, fz_buffer* out, const PageProgress& progress,
                  bool embedAllFonts = false);
// Appends the document as an OFD package to out: page content as OFD graphic units, fonts and
// images as package resources, boxes, document information and the outline. Throws likewise.
void writeOfdFrom(fz_context* ctx, DocumentBackend& source, fz_buffer* out, const PageProgress& progress);

// A model with no format of its own: pages with boxes and document information only. Its format
// is fixed by the first save in a chosen format; it then saves in that format.
std::unique_ptr<DocumentBackend> newBlankBackend();
// Fixes the format of a blank model; no effect on other models.
void fixBlankFormat(DocumentBackend& model, DocFormat format);

} // namespace kestrum
