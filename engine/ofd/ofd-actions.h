// Document open actions (Document.xml Actions, Event "DO") and page open actions (the page's
// Actions, Event "PO") of an OFD document body.
#pragma once

#include "core/backend.h"

#include <vector>

namespace kestrum::ofd {

class Document;

std::vector<ActionEntry> openActions(fz_context* ctx, Document& doc);
// Replaces every "DO" action of the document by the entries, in order; others stay.
void setOpenActions(fz_context* ctx, Document& doc, const std::vector<ActionEntry>& entries);
std::vector<ActionEntry> pageOpenActions(fz_context* ctx, Document& doc, int pageIndex);

} // namespace kestrum::ofd
