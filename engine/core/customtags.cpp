// OFD custom tags at the document boundary: the model's tree as node objects callers edit in
// place, and any caller's tree read back through the interfaces.
#include "document.h"

#include "backend.h"
#include "strings.h"
#include "messages.h"

#include <new>

namespace kestrum {

namespace {

using nsKestrum::IOFDCustomTagBranch;
using nsKestrum::IOFDCustomTagData;
using nsKestrum::IOFDCustomTagLeaf;
using nsKestrum::IOFDCustomTagNode;
using nsKestrum::PdfAutoPtr;

// Trees deeper or larger than this are refused (they can come from any file or caller).
constexpr int kMaxDepth = 256;
constexpr size_t kMaxNodes = 200000;

using AttributeTable =
    std::map<IOFDCustomTagNode*, std::pair<PdfAutoPtr<IOFDCustomTagNode>, std::vector<std::pair<std::string, std::string>>>>;

PdfAutoPtr<IOFDCustomTagNode> buildNode(const CustomTagEntry& entry, AttributeTable& attributes)
{
    PdfAutoPtr<IOFDCustomTagNode> node;
    if (entry.leaf) {
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
        if (!entry.objects.empty()) {
            leaf->datas.reset(new nsPdfProtocol::OFDCustomTagDatas);
            for (const auto& object : entry.objects)
                leaf->datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(object.first, object.second));
        }
        leaf->name.reset(newWideString(entry.name));
        node = leaf;
    } else {
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagBranchRealize> branch(new nsPdfProtocol::OFDCustomTagBranchRealize);
        branch->children.reset(new nsPdfProtocol::OFDCustomTagNodes);
        for (const CustomTagEntry& child : entry.children)
            branch->children->items().push_back(buildNode(child, attributes));
        branch->name.reset(newWideString(entry.name));
        node = branch;
    }
    if (!entry.attributes.empty())
        attributes[node.get()] = {node, entry.attributes};
    return node;
}

// Reads a caller's node; false when the tree is too deep or too large.
bool readNode(IOFDCustomTagNode* node, const AttributeTable& attributes, int depth, size_t* count, CustomTagEntry* out)
{
    if (!node || depth > kMaxDepth || ++*count > kMaxNodes)
        return false;
    out->name = readWide(PdfAutoPtr<nsKestrum::IPDFWideString>(node->GetName()).get());
    const auto known = attributes.find(node);
    if (known != attributes.end())
        out->attributes = known->second.second;
    const int type = node->GetNodeType();
    out->leaf = type == 2;
    if (type == 2) {
        const PdfAutoPtr<nsKestrum::IOFDCustomTagDataList> datas(static_cast<IOFDCustomTagLeaf*>(node)->GetDatas());
        const PdfAutoPtr<nsKestrum::IPDFIterator<IOFDCustomTagData*>> it(datas ? datas->Begin() : nullptr);
        while (it && it->MoveNext()) {
            const PdfAutoPtr<IOFDCustomTagData> data(it->Current());
            if (data)
                out->objects.emplace_back(data->GetPageId(), data->GetObjectId());
            if (out->objects.size() > kMaxNodes)
                return false;
        }
        return true;
    }
    if (type != 1)
        return false;
    const PdfAutoPtr<nsKestrum::IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(node)->GetChildren());
    const PdfAutoPtr<nsKestrum::IPDFIterator<IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IOFDCustomTagNode> child(it->Current());
        if (!child)
            continue;
        out->children.emplace_back();
        if (!readNode(child.get(), attributes, depth + 1, count, &out->children.back()))
            return false;
    }
    return true;
}

} // namespace

nsKestrum::IOFDCustomTagNode* Document::GetCustomTags()
{
    try {
        if (!m_customTags) {
            CustomTagEntry root;
            bool has = false;
            if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { has = model.customTags(ctx, &root); })
                || !has)
                return nullptr;
            m_tagAttributes.clear();
            m_customTags = buildNode(root, m_tagAttributes);
        }
        m_customTags->AddRef();
        return m_customTags.get();
    } catch (...) {
        reportCaught("Document::GetCustomTags");
        return nullptr;
    }
}

int Document::SetCustomTags(nsKestrum::IOFDCustomTagNode* root)
{
    try {
        // The caller's tree is read before the lock: its objects may call back into the engine.
        CustomTagEntry entry;
        size_t count = 0;
        if (!root || !readNode(root, m_tagAttributes, 0, &count, &entry))
            return 0;
        bool written = false;
        if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { written = model.setCustomTags(ctx, entry); })
            || !written)
            return 0;
        m_customTags = PdfAutoPtr<IOFDCustomTagNode>(root, true);
        return 1;
    } catch (...) {
        reportCaught("Document::SetCustomTags");
        return 0;
    }
}

} // namespace kestrum
