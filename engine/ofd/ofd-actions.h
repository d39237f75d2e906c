// Document open actions (Document.xml Actions, Event "DO") and page open actions (the page's
// Actions, Event "PO") of an OFD document body.
#pragma once

#include "core/backend.h"

#include <pugixml.hpp>

#include <vector>

namespace kestrum::ofd {

class Document;

std::vector<ActionEntry> openActions(fz_context* ctx, Document& doc);
// Replaces every "DO" action of the document by the entries, in order; others stay.
void setOpenActions(fz_context* ctx, Document& doc, const std::vector<ActionEntry>& entries);
std::vector<ActionEntry> pageOpenActions(fz_context* ctx, Document& doc, int pageIndex);

// The Action elements of an Actions element with the event, and a new "DO" action appended to
// one (false when the entry cannot be written).
std::vector<ActionEntry> readActionList(fz_context* ctx, Document& doc, const pugi::xml_node& actions, const char* event);
bool appendAction(fz_context* ctx, Document& doc, pugi::xml_node actions, const ActionEntry& entry);

// A Dest element in page space; writing fills an empty Dest element and answers false (writing
// nothing) when the page is not in the document.
DestinationEntry readDestination(fz_context* ctx, Document& doc, const pugi::xml_node& dest);
bool writeDestination(fz_context* ctx, Document& doc, pugi::xml_node dest, const DestinationEntry& destination);

} // namespace kestrum::ofd
