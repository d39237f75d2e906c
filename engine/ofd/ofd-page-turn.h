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
// they use and their annotation files, each turned in place or, when anything else reaches it
// (another page, template use, body or annotation list entry, any other part), as a copy that
// Document.xml or the annotation list then names. Throws.
void turnRotatedPages(fz_context* ctx, Document& doc, WrittenParts* parts);

} // namespace kestrum::ofd
