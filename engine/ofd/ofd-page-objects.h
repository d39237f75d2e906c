// The content objects of an OFD page with their identifiers and click actions.
#pragma once

#include "core/backend.h"

#include <vector>

namespace kestrum::ofd {

class Document;

// The graphic units of the page's shown layers in content order (page blocks flattened), with
// their boundaries, IDs and CLICK actions in page space. An action without a region takes the
// unit's boundary as its region. Empty when the page cannot be read.
std::vector<ContentObjectEntry> pageContentObjects(fz_context* ctx, Document& doc, int index);

} // namespace kestrum::ofd
