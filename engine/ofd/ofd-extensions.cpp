/*
 * Keeps name/value pairs in the one Extension element whose AppName is the engine's, leaving
 * entries with other AppNames alone. Reads and writes share two lookups, first the Extension, then
 * its Property by Name, and the first match wins at both. A read treats an absent element as an
 * empty string. A write creates only what is missing, and an empty value means removal.
 */
#include "ofd/ofd-extensions.h"

#include "ofd/ofd-preferences.h"
#include "ofd/ofd-xml.h"

#include <cstring>

namespace kestrum::ofd {

namespace {

constexpr const char* kAppName = "Kestrum";

pugi::xml_node engineExtension(const pugi::xml_node& root)
{
    for (pugi::xml_node e = root.first_child(); e; e = e.next_sibling())
        if (isElement(e, "Extension") && std::strcmp(e.attribute("AppName").value(), kAppName) == 0)
            return e;
    return pugi::xml_node();
}

pugi::xml_node property(const pugi::xml_node& extension, const char* name)
{
    for (pugi::xml_node p = extension.first_child(); p; p = p.next_sibling())
        if (isElement(p, "Property") && std::strcmp(p.attribute("Name").value(), name) == 0)
            return p;
    return pugi::xml_node();
}

} // namespace

std::string readExtensionProperty(const pugi::xml_document& extensions, const char* name)
{
    // A null pugixml node can be queried, so a missing root, Extension or Property yields "" here
    // without separate checks.
    return property(engineExtension(extensions.document_element()), name).text().get();
}

std::vector<std::pair<std::string, std::string>> readExtensionProperties(const pugi::xml_document& extensions,
                                                                         const std::string& prefix)
{
    std::vector<std::pair<std::string, std::string>> found;
    const pugi::xml_node extension = engineExtension(extensions.document_element());
    for (pugi::xml_node p = extension.first_child(); p; p = p.next_sibling()) {
        const char* name = p.attribute("Name").value();
        // Only the prefix's length is compared: "Key" finds "Key" and "Key1", and an empty prefix
        // finds every Property.
        if (isElement(p, "Property") && std::strncmp(name, prefix.c_str(), prefix.size()) == 0)
            found.emplace_back(name, p.text().get());
    }
    return found;
}

void writeExtensionProperty(pugi::xml_document& extensions, const char* name, const std::string& value)
{
    pugi::xml_node root = extensions.document_element();
    if (!root) {
        // Removing from an empty document must not leave a new root behind.
        if (value.empty())
            return;
        root = extensions.append_child("ofd:Extensions");
        root.append_attribute("xmlns:ofd") = "http://www.ofdspec.org/2016";
    }
    pugi::xml_node extension = engineExtension(root);
    pugi::xml_node node = property(extension, name);
    if (value.empty()) {
        if (node)
            extension.remove_child(node);
        // Tested after the removal above. Only element children keep the Extension; leftover text
        // or comments do not.
        if (extension && !extension.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; }))
            root.remove_child(extension);
        return;
    }
    const std::string prefix = prefixOf(root);
    if (!extension) {
        extension = root.append_child((prefix + "Extension").c_str());
        extension.append_attribute("AppName") = kAppName;
    }
    if (!node) {
        node = extension.append_child((prefix + "Property").c_str());
        node.append_attribute("Name") = name;
    }
    node.text().set(value.c_str());
}

} // namespace kestrum::ofd
