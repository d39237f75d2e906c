// Writing OFD page geometry: graphic units carried by an affine map of the block they lie in,
// the text of boxes and matrices, and elements made in place.
#pragma once

#include <mupdf/fitz.h>
#include <pugixml.hpp>

#include <initializer_list>
#include <string>

namespace kestrum::ofd {

// "x y w h" of a rect; "a b c d e f" of a matrix.
std::string boxText(const fz_rect& r);
std::string matrixText(const fz_matrix& m);
// The element of parent with that local name, made (as prefix + name) before the first child
// named in `before` when missing, else at the end.
pugi::xml_node ensureChildBefore(pugi::xml_node parent, const std::string& prefix, const char* name,
                                 std::initializer_list<const char*> before);
// Sets an attribute, adding it when missing.
void setAttribute(pugi::xml_node node, const char* name, const std::string& value);

// Carries a PathObject, TextObject, ImageObject or CompositeObject by m, a map of its block's
// millimetres that keeps boxes upright (scales, quarter turns): its Boundary becomes the box m
// makes of it, and its CTM and the clip areas in its boundary's space follow.
void mapUnit(pugi::xml_node unit, const fz_matrix& m);
// Carries every graphic unit of a block (Layer, PageBlock, Appearance), nested blocks included.
void mapBlock(pugi::xml_node block, const fz_matrix& m);
// The map the contents of a box get when m carries the box: from the box's own space (origin at
// its top-left) to that of the box m makes of it.
fz_matrix boxSpaceMap(const fz_rect& box, const fz_matrix& m);

} // namespace kestrum::ofd
