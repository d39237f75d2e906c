// One OFD page drawn onto a device: templates, layers and annotation appearances.
#pragma once

#include <mupdf/fitz.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace kestrum::ofd {

class Document;

// Draws page index; ctm maps the page's millimetres (y down) onto the device. flags are the
// engine's RunFlags. Parts that cannot be read are left out; stops early when the cookie asks.
// Throws FzError on memory failure.
void runPage(fz_context* ctx, Document& doc, int index, fz_device* dev, const fz_matrix& ctm, int flags,
             fz_cookie* cookie);

// The layers of page index and of its templates in drawing order, named by type ("Background",
// "Body", "Foreground"; repeats of a type get " 2", " 3", ...). Empty when the page cannot be read.
std::vector<std::string> layerNames(fz_context* ctx, Document& doc, int index);

// The shown layers of the page itself (not of its templates) in drawing order; page is the
// document element of the page's Content.xml.
std::vector<pugi::xml_node> shownPageLayers(fz_context* ctx, Document& doc, int index, const pugi::xml_node& page);

} // namespace kestrum::ofd
