// A device for writers without tiling: every tiled pattern reaching it is passed on as its
// cells, one copy per repetition over the filled area.
#pragma once

#include <mupdf/fitz.h>

namespace kestrum {

// Passes everything to target (borrowed). Throws FzError.
fz_device* newTileExpander(fz_context* ctx, fz_device* target);

} // namespace kestrum
