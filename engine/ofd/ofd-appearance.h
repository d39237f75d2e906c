// Appearance programs as OFD objects: an Appearance element in the page's millimetres (y down)
// holding PathObjects, TextObjects and ImageObjects placed from its Boundary.
#pragma once

#include "core/appearance-program.h"

#include <pugixml.hpp>

namespace kestrum::ofd {

class OfdAnnotStore;

// Replaces the Appearance elements of annot (of page index) by the program; fonts and images
// become resources of the document. Throws; annot is unchanged then.
void writeOfdAppearance(fz_context* ctx, OfdAnnotStore& store, pugi::xml_node annot, int pageIndex,
                        const AppearanceProgram& program);

// Decimal text with at most six decimals.
std::string decimal(double v);

} // namespace kestrum::ofd
