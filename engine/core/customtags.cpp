// OFD custom tags at the document boundary: the model's tree as node objects callers edit in
// place, and any caller's tree read back through the interfaces.
#include "document.h"

#include "backend.h"
#include "strings.h"
#include "messages.h"

#include <kestrum/customtag-limits.h>

#include <algorithm>
#include <new>

namespace kestrum {

namespace {

using nsKestrum::IOFDCustomTagBranch;
using nsKestrum::IOFDCustomTagData;
using nsKestrum::IOFDCustomTagLeaf;
using nsKestrum::IOFDCustomTagNode;
using nsKestrum::PdfAutoPtr;

// Trees deeper or larger than this are refused (they can come from any file or caller).
constexpr size_t kMaxNodes = 200000;

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Objects = std::vector<std::pair<int64_t, int64_t>>;

// An empty list becomes a null pointer rather than an empty list object; readObjects takes null as
// no objects, so the two agree.
PdfAutoPtr<nsPdfProtocol::OFDCustomTagDatas> buildDatas(const Objects& objects)
{
    if (objects.empty())
        return nullptr;
    PdfAutoPtr<nsPdfProtocol::OFDCustomTagDatas> datas(new nsPdfProtocol::OFDCustomTagDatas);
    for (const auto& object : objects)
        datas->items().emplace_back(new nsPdfProtocol::OFDCustomTagDataRealize(object.first, object.second));
    return datas;
}

PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary> buildAttributes(const Pairs& pairs)
{
    if (pairs.empty())
        return nullptr;
    PdfAutoPtr<nsPdfProtocol::CPdfDictionary<>> dictionary(new nsPdfProtocol::CPdfDictionary<>);
    // Values are stored under type 4, the one type readAttributes keeps when the tree is read
    // back.
    for (const auto& pair : pairs)
        dictionary->insert(PdfAutoPtr<nsKestrum::IPDFByteString>(newByteString(pair.first)), newByteString(pair.second), 4);
    // The local pointer lets go of its reference on return, so the result holds one of its own.
    return PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary>(dictionary.get(), true);
}

// Builds the node objects depth first from the model's entry. Objects listed on a leaf become its
// datas, while those on a branch go into the branch's separate objects member.
PdfAutoPtr<IOFDCustomTagNode> buildNode(const CustomTagEntry& entry)
{
    PdfAutoPtr<IOFDCustomTagNode> node;
    if (entry.leaf) {
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
        leaf->datas = buildDatas(entry.objects);
        node = leaf;
    } else {
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagBranchRealize> branch(new nsPdfProtocol::OFDCustomTagBranchRealize);
        // A branch gets a child list even when it has no children, so callers find a list they can
        // add to.
        branch->children.reset(new nsPdfProtocol::OFDCustomTagNodes);
        for (const CustomTagEntry& child : entry.children)
            branch->children->items().push_back(buildNode(child));
        branch->objects = buildDatas(entry.objects);
        node = branch;
    }
    node->SetName(PdfAutoPtr<nsKestrum::IPDFWideString>(newWideString(entry.name)).get());
    node->SetAttributes(buildAttributes(entry.attributes).get());
    return node;
}

// The cast is unchecked, so the value must be a byte string or null. Null, missing data and a
// negative length all give an empty string; the explicit length keeps zero bytes inside the text.
std::string readBytes(nsKestrum::IPDFUnknown* value)
{
    auto* text = static_cast<nsKestrum::IPDFByteString*>(value);
    return text && text->GetData() ? std::string(text->GetData(), size_t(std::max(0, text->GetLength()))) : std::string();
}

// The byte-string (type 4) attributes of a node in key order.
bool readAttributes(IOFDCustomTagNode* node, Pairs* out)
{
    const PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary> attributes(node->GetAttributes());
    const PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary::Iterator> it(attributes ? attributes->Begin() : nullptr);
    while (it && it->MoveNext()) {
        nsKestrum::IPDFByteString* key = nullptr;
        nsKestrum::IPDFUnknown* value = nullptr;
        const int type = it->GetEntry(&key, &value);
        const PdfAutoPtr<nsKestrum::IPDFByteString> heldKey(key);
        // For types 4 to 7 the value is an object whose reference is released here at the end of
        // each round; for other types the pointer is left alone. Such entries are stepped over,
        // not treated as errors.
        const PdfAutoPtr<nsKestrum::IPDFUnknown> heldValue(type >= 4 && type <= 7 ? value : nullptr);
        const std::string name = readBytes(key);
        if (type == 4 && !name.empty())
            out->emplace_back(name, readBytes(value));
        // Tested after adding, so 200000 pairs pass and one more fails. This limits one node's
        // list, while the count in readNode limits the nodes of the whole tree.
        if (out->size() > kMaxNodes)
            return false;
    }
    return true;
}

// A null list is a valid way to say there are no objects and succeeds. Null items are skipped, and
// the same limit as for attributes applies.
bool readObjects(nsKestrum::IOFDCustomTagDataList* datas, Objects* out)
{
    const PdfAutoPtr<nsKestrum::IPDFIterator<IOFDCustomTagData*>> it(datas ? datas->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IOFDCustomTagData> data(it->Current());
        if (data)
            out->emplace_back(data->GetPageId(), data->GetObjectId());
        if (out->size() > kMaxNodes)
            return false;
    }
    return true;
}

// Reads a caller's node; false when the tree is too deep or too large (a node that is its own
// descendant makes it endless).
bool readNode(IOFDCustomTagNode* node, int depth, size_t* count, CustomTagEntry* out)
{
    // The root has depth 0, so a node at exactly the maximum depth still passes. The counter is
    // shared by the whole recursion, so many small branches add up to the same limit as one wide
    // one. On failure the entry may be partly filled and must be discarded.
    if (!node || depth > nsKestrum::kOFDCustomTagMaxDepth || ++*count > kMaxNodes)
        return false;
    out->name = readWide(PdfAutoPtr<nsKestrum::IPDFWideString>(node->GetName()).get());
    if (!readAttributes(node, &out->attributes))
        return false;
    const int type = node->GetNodeType();
    out->leaf = type == 2;
    if (type == 2)
        return readObjects(PdfAutoPtr<nsKestrum::IOFDCustomTagDataList>(static_cast<IOFDCustomTagLeaf*>(node)->GetDatas()).get(),
                           &out->objects);
    if (type != 1)
        return false;
    // A branch's own objects are reached through the engine's concrete class. A caller's own
    // implementation of the branch interface fails this cast and is read without them, which is
    // not an error.
    if (auto* own = dynamic_cast<nsPdfProtocol::OFDCustomTagBranchRealize*>(node))
        if (!readObjects(own->objects.get(), &out->objects))
            return false;
    const PdfAutoPtr<nsKestrum::IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(node)->GetChildren());
    const PdfAutoPtr<nsKestrum::IPDFIterator<IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IOFDCustomTagNode> child(it->Current());
        if (!child)
            continue;
        // The entry is added first and filled in place. The recursion adds only to the new entry's
        // own lists, so the pointer to it stays valid until the call returns.
        out->children.emplace_back();
        if (!readNode(child.get(), depth + 1, count, &out->children.back()))
            return false;
    }
    return true;
}

} // namespace

// Zero is also the answer when the model cannot be reached or throws, so callers cannot tell these
// cases from a model state of 0.
int Document::GetCustomTagsState()
{
    try {
        int state = 0;
        if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { state = model.customTagsState(ctx); }))
            return 0;
        return state;
    } catch (...) {
        reportCaught("Document::GetCustomTagsState");
        return 0;
    }
}

// The tree is built on the first call and kept, so later calls return the same objects with any
// edits made to them. Edits reach the model when the tree is passed to SetCustomTags. When there
// are no tags nothing is kept, and the next call asks the model again.
nsKestrum::IOFDCustomTagNode* Document::GetCustomTags()
{
    try {
        if (!m_customTags) {
            CustomTagEntry root;
            bool has = false;
            if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) { has = model.customTags(ctx, &root); })
                || !has)
                return nullptr;
            m_customTags = buildNode(root);
        }
        // This reference is the caller's to release; m_customTags keeps its own.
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
        if (root && !readNode(root, 0, &count, &entry))
            return 0;
        bool written = false;
        if (!m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
                // A null root reaches the model as a null entry, not as an empty one.
                written = model.setCustomTags(ctx, root ? &entry : nullptr);
            })
            || !written)
            return 0;
        // Replaced only once the model has accepted the tree, so a refused tree leaves the kept
        // one in place. GetCustomTags then returns the caller's own object. After a null root it
        // is empty, and GetCustomTags asks the model again.
        m_customTags = PdfAutoPtr<IOFDCustomTagNode>(root, true);
        return 1;
    } catch (...) {
        reportCaught("Document::SetCustomTags");
        return 0;
    }
}

} // namespace kestrum
