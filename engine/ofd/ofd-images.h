// Images placed on OFD pages: ImageObjects over MultiMedia resources.
#pragma once

#include "core/backend.h"

#include <vector>

namespace kestrum::ofd {

class Document;

// Adds the images on top of the Body layer of page index: each image file goes into the
// package, a MultiMedia into the document's resource file and an ImageObject into the page,
// with new unit IDs above MaxUnitID. The changed parts are written by the next save. Throws
// C++ exceptions; the model is unchanged when it does.
void addImages(fz_context* ctx, Document& doc, int index, const std::vector<PlacedImage>& images);

} // namespace kestrum::ofd
