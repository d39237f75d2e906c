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

// Replaces the Appearance elements of annot by copies of those held by kept (the Appearance
// elements as they were first fitted), scaled and moved from their joint box onto target (in the
// page's millimetres) and drawn at the opacity; the copied objects get new IDs. The copies go
// before kept, a child of annot. Throws; annot is unchanged then.
void fitOfdAppearance(fz_context* ctx, OfdAnnotStore& store, pugi::xml_node annot, const pugi::xml_node& kept,
                      const fz_rect& target, float opacity);

// Decimal text with at most six decimals.
std::string decimal(double v);

} // namespace kestrum::ofd
