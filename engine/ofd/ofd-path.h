// Path data of OFD (AbbreviatedData) turned into MuPDF paths.
#pragma once

#include <mupdf/fitz.h>

namespace kestrum::ofd {

// New path from AbbreviatedData ("M x y L x y Q … B … A rx ry angle large sweep x y C S x y");
// null when it draws nothing. Malformed parts end the path there. Throws FzError.
fz_path* parseAbbreviatedData(fz_context* ctx, const char* data);

} // namespace kestrum::ofd
