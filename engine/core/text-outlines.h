// Text as the outlines of its glyphs.
#pragma once

#include <mupdf/fitz.h>

namespace kestrum {

// Appends src, mapped by m, to dst, by walking it (so that the packed paths of display lists are
// read right). MuPDF calls only (throws fz errors).
void appendPath(fz_context* ctx, fz_path* dst, const fz_path* src, fz_matrix m);

// A new path of the outlines of every glyph of the text, in text space; glyphs without an
// outline are left out. MuPDF calls only (throws fz errors).
fz_path* textOutlines(fz_context* ctx, const fz_text* text);

} // namespace kestrum
