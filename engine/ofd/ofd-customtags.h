// The custom-tag tree of an OFD document body: Document.xml names the CustomTags index, whose
// first CustomTag names the tag file; the tag file's elements are the nodes, and the
// ObjectRef elements of a leaf name page objects (PageRef: the page's ID; text: the object's).
#pragma once

#include "core/backend.h"

namespace kestrum::ofd {

class Document;

// False when the body has no readable tag file.
bool readCustomTags(fz_context* ctx, Document& doc, CustomTagEntry* root);
// Rewrites the tag file from root; false when the body has none to rewrite.
bool writeCustomTags(fz_context* ctx, Document& doc, const CustomTagEntry& root);

} // namespace kestrum::ofd
