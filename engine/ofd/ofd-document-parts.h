// Parts of an OFD document read for conversion: the outline.
#pragma once

#include "core/backend.h"

#include <vector>

namespace kestrum::ofd {

class Document;

// Outline items in document order with their page and point (page space) when they go to one.
std::vector<OutlineEntry> outline(fz_context* ctx, Document& doc);

} // namespace kestrum::ofd
