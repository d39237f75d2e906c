// Makers of the program's own custom-tag node objects, the official-document tree, and the
// tag id a page object carries.
#pragma once

#include <kestrum/customtags.h>

#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nsKestrum {
class IPDFPageObject;
}

using OFDCustomTagNodeVector = std::vector<nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>>;
using OFDCustomTagAttributePairs = std::vector<std::pair<std::string, std::string>>;

// A leaf of that name, without attributes and data.
nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagLeaf> CreateOFDCustomTagLeaf(const QString& name);
// A branch of that name whose children the builder appends (an empty builder throws
// std::bad_function_call); it always has an attribute dictionary and a children collection.
nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagBranch> CreateOFDCustomTagBranch(
    const QString& name, const std::function<void(OFDCustomTagNodeVector&)>& childBuilder,
    const OFDCustomTagAttributePairs& attributes);
nsKestrum::PdfAutoPtr<nsPdfProtocol::OFDCustomTagNodes> CreateOFDCustomTagNodes(const OFDCustomTagNodeVector& nodes);
// Byte-string (type 4) entries; a repeated key keeps its first value.
nsKestrum::PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary> CreateTagAttributes(const OFDCustomTagAttributePairs& attributes);
// The official-document tree: root 电子公文 with 25 nodes below it.
nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagBranch> CreateDefaultOFDCustomTag();
// A copy of the tree in the program's own node classes: new nodes and collections, the names,
// attributes and data records shared. Levels below the engine's deepest are left out.
nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode> CopyOFDCustomTagTree(nsKestrum::IOFDCustomTagNode* root);
// Gives node the name, attributes and (for the program's own classes) the children or data of
// its copy, in place.
void RestoreOFDCustomTagNode(nsKestrum::IOFDCustomTagNode* node, nsKestrum::IOFDCustomTagNode* copy);
// The object's integer "OFDCustom" entry; -1 when it has none.
int GetOFDCustomObjectId(nsKestrum::IPDFPageObject* object);
