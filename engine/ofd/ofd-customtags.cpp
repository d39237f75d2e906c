#include "ofd/ofd-customtags.h"

#include "ofd/ofd-document.h"
#include "ofd/ofd-xml.h"

#include <cstdlib>
#include <map>

namespace kestrum::ofd {

namespace {

constexpr size_t kMaxNodes = 200000;

// Whether a tag `depth` levels below the top lies above the deepest level a part keeps (a tag
// there may have lost its children), with room for its object references one level down.
bool tagFits(int depth)
{
    return depth + 1 < kMaxXmlDepth;
}

// The package path of the tag file; empty when the body names none.
std::string tagFilePath(fz_context* ctx, Document& doc)
{
    const std::string index = Package::resolve(doc.documentPath(), childText(doc.documentXml().document_element(), "CustomTags"));
    if (index.empty())
        return std::string();
    pugi::xml_document scratch;
    const pugi::xml_document* xml = doc.readPart(ctx, index, &scratch);
    if (!xml)
        return std::string();
    const pugi::xml_node tag = child(xml->document_element(), "CustomTag");
    return Package::resolve(index, childText(tag, "FileLoc"));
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
            if (out->leaf) {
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
    if (!entry.leaf) {
        for (const CustomTagEntry& c : entry.children)
            writeNode(doc, node, c, refName);
        return;
    }
    for (const auto& object : entry.objects) {
        pugi::xml_node ref = node.append_child(refName.c_str());
        if (object.first >= 0 && object.first < doc.pageCount())
            ref.append_attribute("PageRef") = doc.page(int(object.first)).ofdId;
        ref.text().set(std::to_string(object.second).c_str());
    }
}

// The element name object references have in the tag file (prefix kept).
std::string objectRefName(const pugi::xml_document& xml)
{
    return xml.find_node([](const pugi::xml_node& n) { return isObjectRef(n); }).name();
}

} // namespace

bool readCustomTags(fz_context* ctx, Document& doc, CustomTagEntry* root)
{
    const std::string path = tagFilePath(ctx, doc);
    if (path.empty())
        return false;
    pugi::xml_document scratch;
    const pugi::xml_document* xml = doc.readPart(ctx, path, &scratch);
    const pugi::xml_node top = xml ? xml->document_element() : pugi::xml_node();
    if (!top)
        return false;
    Reader reader;
    for (int i = 0; i < doc.pageCount(); ++i)
        reader.pageIndexById.emplace(doc.page(i).ofdId, i);
    return reader.read(top, 0, root);
}

bool writeCustomTags(fz_context* ctx, Document& doc, const CustomTagEntry& root)
{
    const std::string path = tagFilePath(ctx, doc);
    pugi::xml_document* xml = path.empty() ? nullptr : doc.editablePart(ctx, path, true);
    if (!xml || !fits(root, 0))
        return false;
    std::string refName = objectRefName(*xml);
    if (refName.empty())
        refName = "ofd:ObjectRef";
    xml->reset();
    writeNode(doc, *xml, root, refName);
    doc.markModified(path);
    return true;
}

} // namespace kestrum::ofd
