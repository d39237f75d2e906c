// The custom-tag tree of an OFD document body: Document.xml names the CustomTags index, whose
// first CustomTag names the tag file; the tag file's elements are the nodes, and the
// ObjectRef elements of a leaf name page objects (PageRef: the page's ID; text: the object's).
// Later CustomTag entries and their files are left as they are.
#pragma once

#include "core/backend.h"

namespace kestrum::ofd {

class Document;

// False when the body has no readable tag file.
bool readCustomTags(fz_context* ctx, Document& doc, CustomTagEntry* root);
// 0 the body names no custom tags, 1 they read, 2 they are named but cannot be read.
int customTagsState(fz_context* ctx, Document& doc);
// Rewrites the tag file from root, making the index, the tag file and the Document.xml
// reference when the body has none; a null root removes the first entry and its file (the
// index and the reference with the last entry). False when the index or the tag file lies
// where no tag part may (outside the body, over another part of the package's structure).
bool writeCustomTags(fz_context* ctx, Document& doc, const CustomTagEntry* root);

} // namespace kestrum::ofd
