// Appearance programs as PDF form XObjects, and the drawing of annotation appearances.
#pragma once

#include "core/appearance-program.h"

#include <mupdf/pdf.h>

namespace kestrum::pdf {

// A new form XObject (an indirect reference for the caller) drawing the program: BBox the
// program's box, identity matrix, text in Type 0 fonts holding only the glyphs shown. Throws.
pdf_obj* newPdfForm(fz_context* ctx, pdf_document* doc, const AppearanceProgram& program);

// The form whose drawing a form shows (borrowed) and the opacity it shows it at: the one a form
// made by newPdfOpacityForm draws, else the form itself at 1.
pdf_obj* pdfKeptForm(fz_context* ctx, pdf_obj* form, float* opacity);
// A new form XObject drawing kept at the opacity, over the box kept fills (its BBox through its
// Matrix), so that readers fit it to a rectangle as they fit kept; pdfKeptForm finds kept in
// it. An indirect reference for the caller. Throws.
pdf_obj* newPdfOpacityForm(fz_context* ctx, pdf_document* doc, pdf_obj* kept, float opacity);

// Draws an appearance stream fitted to the annotation rectangle as readers do (BBox through
// Matrix onto Rect, clipped to BBox); ctm maps page space onto the device; an aborted cookie
// (may be null) stops it. Throws.
void runPdfForm(fz_context* ctx, pdf_document* doc, pdf_obj* form, const fz_rect& rect, fz_device* dev, fz_matrix ctm,
                fz_cookie* cookie);

} // namespace kestrum::pdf
