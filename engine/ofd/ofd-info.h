// Document information of an OFD body (DocInfo in OFD.xml) and date conversions.
#pragma once

#include "core/backend.h"

#include <pugixml.hpp>

#include <string>

namespace kestrum::ofd {

// xs:date / xs:dateTime (or PDF date text) → "D:yyyyMMddhhmmss+HH'mm'"; unchanged when it is no date.
std::string ofdDateToPdf(const std::string& text);
// PDF date text → xs:date ("yyyy-MM-dd"); unchanged when it is no date.
std::string pdfDateToOfd(const std::string& text);

// Reads a field of a DocInfo element (null element: empty).
std::string readInfo(const pugi::xml_node& info, InfoField field);
// Writes a field into a DocInfo element; an empty value removes it.
void writeInfo(pugi::xml_node info, InfoField field, const std::string& value);

int customDataCount(const pugi::xml_node& info);
std::string customDataName(const pugi::xml_node& info, int index);
std::string customDataValue(const pugi::xml_node& info, int index);
// index == count appends.
void setCustomData(pugi::xml_node info, int index, const std::string& value, const std::string& name);
void removeCustomData(pugi::xml_node info, int index);

} // namespace kestrum::ofd
