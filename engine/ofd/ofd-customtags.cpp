#include "ofd/ofd-customtags.h"

#include "core/strings.h"
#include "ofd/ofd-document.h"
#include "ofd/ofd-part-names.h"
#include "ofd/ofd-package.h"
#include "ofd/ofd-preferences.h"
#include "ofd/ofd-xml.h"

#include <kestrum/customtag-limits.h>

#include <cstdlib>
#include <map>

namespace kestrum::ofd {

namespace {

constexpr size_t kMaxNodes = 200000;

// The deepest tag lies above the deepest level a part keeps (a tag there may have lost its
// children), with room for its object references one level down.
static_assert(nsKestrum::kOFDCustomTagMaxDepth + 1 < kMaxXmlDepth, "tags deeper than a part keeps");

bool tagFits(int depth)
{
    return depth <= nsKestrum::kOFDCustomTagMaxDepth;
}

// Where the first tag tree lives: the index named by Document.xml and the tag file of its first
// CustomTag. A part may hold tags only inside the body's folder and never over OFD.xml,
// Document.xml or (for the tag file) the index itself.
struct TagLocation {
    bool named = false; // Document.xml names an index
    std::string index;
    std::string file;
    bool placed = false; // both paths lie where tag parts may
};

bool tagPartAllowed(Document& doc, const std::string& path, const std::string& other)
{
    const Part part = doc.partKey(path);
    return !part.empty() && Package::inFolder(part, Package::folderOf(doc.documentPath()))
           && part != doc.partKey(doc.documentPath()) && part != doc.partKey("OFD.xml")
           && (other.empty() || part != doc.partKey(other));
}

TagLocation locate(fz_context* ctx, Document& doc)
{
    TagLocation at;
    const std::string ref = childText(doc.documentXml().document_element(), "CustomTags");
    if (ref.empty())
        return at;
    at.named = true;
    at.index = Package::resolve(doc.documentPath(), ref);
    if (!tagPartAllowed(doc, at.index, std::string()))
        return at;
    pugi::xml_document scratch;
    const pugi::xml_document* xml = doc.readPart(ctx, at.index, &scratch);
    if (!xml)
        return at;
    const std::string loc = childText(child(xml->document_element(), "CustomTag"), "FileLoc");
    at.file = Package::resolve(at.index, loc);
    at.placed = tagPartAllowed(doc, at.file, at.index);
    return at;
}

bool isObjectRef(const pugi::xml_node& node)
{
    return isElement(node, "ObjectRef");
}

// A branch is an element with element children other than object references.
bool isBranch(const pugi::xml_node& node)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && !isObjectRef(c))
            return true;
    return false;
}

struct Reader {
    std::map<unsigned, int> pageIndexById;
    size_t count = 0;

    bool read(const pugi::xml_node& node, int depth, CustomTagEntry* out)
    {
        if (!tagFits(depth) || ++count > kMaxNodes)
            return false;
        out->name = node.name();
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
            out->attributes.emplace_back(a.name(), a.value());
        out->leaf = !isBranch(node);
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            if (out->leaf || isObjectRef(c)) {
                const std::string text = trimmed(c.child_value());
                char* end = nullptr;
                const long long id = std::strtoll(text.c_str(), &end, 10);
                if (text.empty() || *end || id < 0 || ++count > kMaxNodes)
                    continue;
                const auto page = pageIndexById.find(attrId(c, "PageRef"));
                out->objects.emplace_back(page == pageIndexById.end() ? -1 : page->second, id);
                continue;
            }
            out->children.emplace_back();
            if (!read(c, depth + 1, &out->children.back()))
                return false;
        }
        return true;
    }
};

// Whether every node of the tree can be written and read back whole.
bool fits(const CustomTagEntry& entry, int depth)
{
    if (!tagFits(depth))
        return false;
    for (const CustomTagEntry& c : entry.children)
        if (!fits(c, depth + 1))
            return false;
    return true;
}

void writeNode(Document& doc, pugi::xml_node parent, const CustomTagEntry& entry, const std::string& refName)
{
    pugi::xml_node node = parent.append_child(entry.name.empty() ? "Tag" : entry.name.c_str());
    for (const auto& attribute : entry.attributes)
        node.append_attribute(attribute.first.c_str()) = attribute.second.c_str();
    for (const auto& object : entry.objects) {
        pugi::xml_node ref = node.append_child(refName.c_str());
        if (object.first >= 0 && object.first < doc.pageCount())
            ref.append_attribute("PageRef") = doc.page(int(object.first)).ofdId;
        ref.text().set(std::to_string(object.second).c_str());
    }
    if (!entry.leaf)
        for (const CustomTagEntry& c : entry.children)
            writeNode(doc, node, c, refName);
}

// The element name object references have in the tag file (prefix kept).
std::string objectRefName(const pugi::xml_document& xml)
{
    return xml.find_node([](const pugi::xml_node& n) { return isObjectRef(n); }).name();
}

} // namespace

bool readCustomTags(fz_context* ctx, Document& doc, CustomTagEntry* root)
{
    const TagLocation at = locate(ctx, doc);
    if (!at.placed)
        return false;
    pugi::xml_document scratch;
    const pugi::xml_document* xml = doc.readPart(ctx, at.file, &scratch);
    const pugi::xml_node top = xml ? xml->document_element() : pugi::xml_node();
    if (!top)
        return false;
    Reader reader;
    for (int i = 0; i < doc.pageCount(); ++i)
        reader.pageIndexById.emplace(doc.page(i).ofdId, i);
    return reader.read(top, 0, root);
}

int customTagsState(fz_context* ctx, Document& doc)
{
    if (!locate(ctx, doc).named)
        return 0;
    CustomTagEntry root;
    return readCustomTags(ctx, doc, &root) ? 1 : 2;
}

namespace {

// A new index beside Document.xml naming one tag file in a folder of its own.
TagLocation makeIndex(fz_context* ctx, Document& doc)
{
    pugi::xml_node document = doc.documentXml().document_element();
    const std::string prefix = prefixOf(document);
    std::string name = "CustomTags.xml";
    for (int n = 2; doc.package()->has(Package::resolve(doc.documentPath(), name)); ++n)
        name = "CustomTags_" + std::to_string(n) + ".xml";
    TagLocation at;
    at.named = at.placed = true;
    at.index = Package::resolve(doc.documentPath(), name);
    at.file = Package::resolve(doc.documentPath(), "Tags/CustomTag.xml");
    for (int n = 2; doc.package()->has(at.file); ++n)
        at.file = Package::resolve(doc.documentPath(), "Tags/CustomTag_" + std::to_string(n) + ".xml");
    pugi::xml_document* xml = doc.editablePart(ctx, at.index, true);
    xml->reset();
    pugi::xml_node top = xml->append_child((prefix + "CustomTags").c_str());
    const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
    top.append_attribute(ns.c_str()) = "http://www.ofdspec.org/2016";
    pugi::xml_node entry = top.append_child((prefix + "CustomTag").c_str());
    entry.append_child((prefix + "FileLoc").c_str()).text().set(at.file.substr(Package::folderOf(at.index).size()).c_str());
    doc.markModified(at.index);
    ensureDocumentChild(document, "CustomTags").text().set(name.c_str());
    doc.markDocumentXmlModified();
    return at;
}

// Takes the first CustomTag entry and its file away; the index and Document.xml's reference go
// with the last entry.
void removeFirstTree(fz_context* ctx, Document& doc, const TagLocation& at)
{
    pugi::xml_document* xml = doc.editablePart(ctx, at.index, false);
    pugi::xml_node top = xml ? xml->document_element() : pugi::xml_node();
    top.remove_child(child(top, "CustomTag"));
    // A tag file another part still names (a later entry, say) stays.
    doc.markModified(at.index);
    if (!nameIndex(ctx, doc)->names(doc.partKey(at.file), {}))
        doc.dropPart(at.file);
    if (child(top, "CustomTag"))
        return;
    doc.dropPart(at.index);
    pugi::xml_node document = doc.documentXml().document_element();
    document.remove_child(child(document, "CustomTags"));
    doc.markDocumentXmlModified();
}

} // namespace

bool writeCustomTags(fz_context* ctx, Document& doc, const CustomTagEntry* root)
{
    TagLocation at = locate(ctx, doc);
    if (at.named && !at.placed)
        return false;
    if (!root) {
        if (at.named)
            removeFirstTree(ctx, doc, at);
        return at.named;
    }
    if (!fits(*root, 0))
        return false;
    if (!at.named)
        at = makeIndex(ctx, doc);
    pugi::xml_document* xml = doc.editablePart(ctx, at.file, true);
    if (!xml)
        return false;
    std::string refName = objectRefName(*xml);
    // A name of our choosing gets its prefix declared; a file's own naming is kept as it is.
    const bool ownName = refName.empty();
    if (ownName)
        refName = prefixOf(doc.documentXml().document_element()) + "ObjectRef";
    xml->reset();
    writeNode(doc, *xml, *root, refName);
    const size_t colon = ownName ? refName.find(':') : std::string::npos;
    pugi::xml_node top = xml->document_element();
    const std::string declaration = "xmlns:" + refName.substr(0, colon);
    if (colon != std::string::npos && !top.attribute(declaration.c_str()) && xml->find_node(isObjectRef))
        top.append_attribute(declaration.c_str()) = "http://www.ofdspec.org/2016";
    doc.markModified(at.file);
    return true;
}

} // namespace kestrum::ofd
