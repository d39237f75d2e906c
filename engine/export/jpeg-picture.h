// Pages drawn as JPEG pictures, for the slides of presentations.
#pragma once

#include <mupdf/fitz.h>

#include <string>

namespace kestrum::exporting {

// The page drawn at the resolution on white as JPEG bytes of the quality (1-100). Throws.
std::string pageJpeg(fz_context* ctx, fz_display_list* list, float dpi, int quality);

} // namespace kestrum::exporting
