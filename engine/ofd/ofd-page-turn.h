// Pages with a rotation of their own written turned: their boxes, content, templates and
// annotation appearances carry the rotation, so that the written package shows each page as
// the model does, without a rotation of its own.
#pragma once

#include "ofd/ofd-package.h"

#include <mupdf/fitz.h>
#include <pugixml.hpp>

#include <map>
#include <memory>
#include <string>

namespace kestrum::ofd {

class Document;

// Parts written in place of the stored or changed ones; parts the package lacks are new.
using WrittenParts = std::map<Part, std::unique_ptr<pugi::xml_document>>;

// The map of page index's millimetres onto those of the page written turned, the layout a page
// drawn as shown gets (identity for a page without rotation).
fz_matrix pageTurn(fz_context* ctx, Document& doc, int index);

// Adds to parts what writing doc's rotated pages turned changes: their contents, the templates
// they use, their annotation files and, when a template or content part that pages turned
// otherwise share is copied for a turn, Document.xml. Throws.
void turnRotatedPages(fz_context* ctx, Document& doc, WrittenParts* parts);

} // namespace kestrum::ofd
