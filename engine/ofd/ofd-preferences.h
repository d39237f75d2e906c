// Document.xml permissions, validity period and viewer preferences.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace kestrum::ofd {

// Kinds 0 edit, 1 export, 2 print, 3 annotate, 4 sign, 5 watermark; an absent entry permits.
bool isPermitted(const pugi::xml_node& document, int kind);
// False when nothing changed.
bool setPermitted(pugi::xml_node document, int kind, bool permitted);
// Denies what a PDF permission word (-1: unrestricted) denies: print, edit (and watermark),
// annotate, and export for copying.
void restrictLikePdf(pugi::xml_node document, int32_t pdfPermissions);

// Validity bounds as "yyyy/MM/dd hh:mm:ss" local time; empty when unbounded or unreadable.
std::string validDate(const pugi::xml_node& document, bool start);
// Empty removes the bound; false when the text is not a date (nothing changes).
bool setValidDate(pugi::xml_node document, bool start, const std::string& date);

// Page mode 1 none, 2 outlines, 3 thumbnails, 4 full screen; page layout 1 default … 7.
int pageMode(const pugi::xml_node& document);
void setPageMode(pugi::xml_node document, int mode);
int pageLayout(const pugi::xml_node& document);
void setPageLayout(pugi::xml_node document, int layout);

// The child of the Document element with that local name, created in schema order when missing.
pugi::xml_node ensureDocumentChild(pugi::xml_node document, const char* name);
// The prefix of an element's name with its colon, or "".
std::string prefixOf(const pugi::xml_node& node);

} // namespace kestrum::ofd
