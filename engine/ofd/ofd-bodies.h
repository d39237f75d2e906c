// The body list of an OFD package: versions of a body, bodies imported from another package,
// bodies taken out.
#pragma once

#include "core/backend.h"
#include "ofd/ofd-document.h"

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

namespace kestrum {
class ByteSource;
}

namespace kestrum::ofd {

// The root document a body shows: that of its current version when it can be read, else its
// DocRoot.
std::string shownRoot(fz_context* ctx, Package& package, const pugi::xml_node& body);

// The versions of a body in package order, keyed by their position; a version whose file cannot
// be read is listed with what its entry in OFD.xml tells.
std::vector<VersionEntry> bodyVersions(fz_context* ctx, Package& package, const pugi::xml_node& body);
// The root document of a body's version; empty when the version or its document cannot be read.
std::string versionRoot(fz_context* ctx, Package& package, const pugi::xml_node& body, const std::string& key);
// Marks the version current and the body's others not (empty key: none); false when the key
// names none.
bool setCurrentVersion(PackageShare& share, const pugi::xml_node& body, const std::string& key);

// Copies the readable bodies of the OFD package in bytes into the package, each under a folder
// of its own (parts moved as stored where they need no change), and lists them after the others;
// answers their DocBody elements. *why tells why a body, or the package, was left out. Throws
// FzError on memory failure only.
std::vector<pugi::xml_node> importBodies(fz_context* ctx, PackageShare& share, const std::shared_ptr<ByteSource>& bytes,
                                         std::string* why);
// Takes a listed body out of the package; its folder is left out of the next save unless a
// part kept names it. False when the body is not listed.
bool removeBody(fz_context* ctx, Document& any, const pugi::xml_node& body);

// OFD.xml without the bodies taken out; null when none was.
std::unique_ptr<pugi::xml_document> listedOfdXml(const PackageShare& share);
// Folders of removed bodies that no listed body uses, with their trailing '/'.
std::vector<std::string> droppedFolders(const Document& any);

} // namespace kestrum::ofd
