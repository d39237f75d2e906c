// Text as the outlines of its glyphs.
#pragma once

#include <mupdf/fitz.h>

namespace kestrum {

// A new path of the outlines of every glyph of the text, in text space; glyphs without an
// outline are left out. MuPDF calls only (throws fz errors).
fz_path* textOutlines(fz_context* ctx, const fz_text* text);

} // namespace kestrum
