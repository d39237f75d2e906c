// Appearance programs as PDF form XObjects, and the drawing of annotation appearances.
#pragma once

#include "core/appearance-program.h"

#include <mupdf/pdf.h>

namespace kestrum::pdf {

// A new form XObject (an indirect reference for the caller) drawing the program: BBox the
// program's box, identity matrix, text in Type 0 fonts holding only the glyphs shown. Throws.
pdf_obj* newPdfForm(fz_context* ctx, pdf_document* doc, const AppearanceProgram& program);

// Draws an appearance stream fitted to the annotation rectangle as readers do (BBox through
// Matrix onto Rect, clipped to BBox); ctm maps page space onto the device. Throws.
void runPdfForm(fz_context* ctx, pdf_document* doc, pdf_obj* form, const fz_rect& rect, fz_device* dev, fz_matrix ctm);

} // namespace kestrum::pdf
