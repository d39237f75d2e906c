// The engine's own entry in an OFD Extensions part: values OFD has no element for.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kestrum::ofd {

// Name of the Extensions part made for a document that has none, beside its Document.xml.
constexpr const char* kExtensionsFile = "Extensions.xml";

// A Property of the engine's Extension; empty when absent.
std::string readExtensionProperty(const pugi::xml_document& extensions, const char* name);
// Sets or (empty value) removes a Property of the engine's Extension, making the part's root
// element and the Extension when needed; an Extension left empty goes too.
void writeExtensionProperty(pugi::xml_document& extensions, const char* name, const std::string& value);

// Every Property of the engine's Extension whose name starts with prefix: (name, value), in order.
std::vector<std::pair<std::string, std::string>> readExtensionProperties(const pugi::xml_document& extensions,
                                                                         const std::string& prefix);

} // namespace kestrum::ofd
