/*
 * Builds custom-tag trees out of the program's own leaf and branch classes, copies existing trees
 * into those classes and puts a copy's content back into a node. Branches are filled by callbacks
 * that append children to a vector, which then becomes the branch's collection. Node type 2 is
 * handled as a leaf and type 1 as a branch throughout. Copying and restoring work as a pair: a
 * caller copies a tree before editing it in place and restores from that copy if the edit is
 * refused.
 */
#include "ofd/OFDCustomTagNodes.h"

#include "document/PdfConversions.h"

#include <kestrum/content.h>
#include <kestrum/customtag-limits.h>

using nsKestrum::IOFDCustomTagNode;
using nsKestrum::PdfAutoPtr;

namespace {

// Set as an attribute on the root of the default tree only; the inner branches get an empty
// attribute dictionary.
const char kNamespace[] = "http://www.ofdspec.org/2016/customtags/official-document";

void addLeaves(OFDCustomTagNodeVector& nodes, const QStringList& names)
{
    for (const QString& name : names)
        nodes.emplace_back(CreateOFDCustomTagLeaf(name).get(), true);
}

// Passing true takes a further reference. The result needs it because the temporary that made the
// branch releases its own at the end of the statement.
PdfAutoPtr<IOFDCustomTagNode> branch(const QString& name, const std::function<void(OFDCustomTagNodeVector&)>& builder)
{
    return PdfAutoPtr<IOFDCustomTagNode>(CreateOFDCustomTagBranch(name, builder, {}).get(), true);
}

} // namespace

PdfAutoPtr<nsKestrum::IOFDCustomTagLeaf> CreateOFDCustomTagLeaf(const QString& name)
{
    PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
    leaf->SetName(toPdfWideString(name).get());
    return PdfAutoPtr<nsKestrum::IOFDCustomTagLeaf>(leaf.get(), true);
}

PdfAutoPtr<nsKestrum::IOFDCustomTagBranch> CreateOFDCustomTagBranch(
    const QString& name, const std::function<void(OFDCustomTagNodeVector&)>& childBuilder,
    const OFDCustomTagAttributePairs& attributes)
{
    PdfAutoPtr<nsPdfProtocol::OFDCustomTagBranchRealize> node(new nsPdfProtocol::OFDCustomTagBranchRealize);
    node->SetName(toPdfWideString(name).get());
    node->SetAttributes(CreateTagAttributes(attributes).get());
    // The builder runs here and returns before the node is finished, so nested builders complete
    // depth first and may refer to locals of their callers.
    OFDCustomTagNodeVector children;
    childBuilder(children);
    node->children = CreateOFDCustomTagNodes(children);
    return PdfAutoPtr<nsKestrum::IOFDCustomTagBranch>(node.get(), true);
}

PdfAutoPtr<nsPdfProtocol::OFDCustomTagNodes> CreateOFDCustomTagNodes(const OFDCustomTagNodeVector& nodes)
{
    return PdfAutoPtr<nsPdfProtocol::OFDCustomTagNodes>(new nsPdfProtocol::OFDCustomTagNodes(nodes));
}

PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary> CreateTagAttributes(const OFDCustomTagAttributePairs& attributes)
{
    PdfAutoPtr<nsPdfProtocol::CPdfDictionary<>> dictionary(new nsPdfProtocol::CPdfDictionary<>);
    for (const auto& pair : attributes) {
        auto key = toPdfByteString(QString::fromUtf8(pair.first.c_str()));
        auto value = toPdfByteString(QString::fromUtf8(pair.second.c_str()));
        // The key goes in with a further reference, while detach() gives up the value's own, so
        // value must not be used after this line.
        dictionary->insert(PdfAutoPtr<nsKestrum::IPDFByteString>(key.get(), true), value.detach(), 4);
    }
    return PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary>(dictionary.get(), true);
}

PdfAutoPtr<nsKestrum::IOFDCustomTagBranch> CreateDefaultOFDCustomTag()
{
    // Calls inside one builder are in sibling order, which is why single leaves and branches
    // alternate in 版头. The count below the root is 1 for 公文体, 13 for 版头 with its content, 6 for 主体
    // and 5 for 版记, which makes 25; the deepest leaves, such as 密级, lie four levels below the
    // root.
    return CreateOFDCustomTagBranch(
        QStringLiteral("电子公文"),
        [](OFDCustomTagNodeVector& top) {
            top.push_back(branch(QStringLiteral("公文体"), [](OFDCustomTagNodeVector& body) {
                body.push_back(branch(QStringLiteral("版头"), [](OFDCustomTagNodeVector& head) {
                    addLeaves(head, {QStringLiteral("份号")});
                    head.push_back(branch(QStringLiteral("密级和保密期限"), [](OFDCustomTagNodeVector& n) {
                        addLeaves(n, {QStringLiteral("密级"), QStringLiteral("保密期限")});
                    }));
                    addLeaves(head, {QStringLiteral("紧急程度")});
                    head.push_back(branch(QStringLiteral("发文机关标志"), [](OFDCustomTagNodeVector& n) {
                        addLeaves(n, {QStringLiteral("发文机关名称"), QStringLiteral("标志")});
                    }));
                    head.push_back(branch(QStringLiteral("发文字号"), [](OFDCustomTagNodeVector& n) {
                        addLeaves(n, {QStringLiteral("发文机关代字"), QStringLiteral("年份"), QStringLiteral("发文顺序号")});
                    }));
                }));
                body.push_back(branch(QStringLiteral("主体"), [](OFDCustomTagNodeVector& main) {
                    addLeaves(main, {QStringLiteral("标题"), QStringLiteral("主送机关"), QStringLiteral("正文"),
                                     QStringLiteral("成文日期"), QStringLiteral("附注")});
                }));
                body.push_back(branch(QStringLiteral("版记"), [](OFDCustomTagNodeVector& record) {
                    addLeaves(record, {QStringLiteral("抄送机关")});
                    record.push_back(branch(QStringLiteral("印发机关和印发日期"), [](OFDCustomTagNodeVector& n) {
                        addLeaves(n, {QStringLiteral("印发机关"), QStringLiteral("印发日期")});
                    }));
                }));
            }));
        },
        {{"xmlns:od", kNamespace}});
}

namespace {

// Makes a new collection over the same elements, so adding to or removing from one side leaves the
// other alone. A null source gives an empty collection.
template <class Element, class Collection>
PdfAutoPtr<Collection> copiedCollection(nsKestrum::IPDFReadOnlyCollection<Element*>* from)
{
    std::vector<PdfAutoPtr<Element>> elements;
    const PdfAutoPtr<nsKestrum::IPDFIterator<Element*>> it(from ? from->Begin() : nullptr);
    while (it && it->MoveNext())
        elements.emplace_back(it->Current());
    return PdfAutoPtr<Collection>(new Collection(elements));
}

// Copies node and, for a branch, its children down to the depth limit; depth is 0 at the root.
// With a limit of 3, nodes at depths 0 to 3 would be copied, and a branch at depth 3 would get an
// empty children collection.
PdfAutoPtr<IOFDCustomTagNode> copyNode(IOFDCustomTagNode* node, int depth)
{
    if (!node)
        return nullptr;
    const PdfAutoPtr<nsKestrum::IPDFWideString> name(node->GetName());
    const PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary> attributes(node->GetAttributes());
    if (node->GetNodeType() == 2) {
        PdfAutoPtr<nsPdfProtocol::OFDCustomTagLeafRealize> leaf(new nsPdfProtocol::OFDCustomTagLeafRealize);
        leaf->SetName(name.get());
        leaf->SetAttributes(attributes.get());
        const PdfAutoPtr<nsKestrum::IOFDCustomTagDataList> datas(static_cast<nsKestrum::IOFDCustomTagLeaf*>(node)->GetDatas());
        if (datas)
            leaf->datas = copiedCollection<nsKestrum::IOFDCustomTagData, nsPdfProtocol::OFDCustomTagDatas>(datas.get());
        return PdfAutoPtr<IOFDCustomTagNode>(leaf.get(), true);
    }
    // A node that is neither leaf nor branch is shared with the source tree instead of copied.
    if (node->GetNodeType() != 1)
        return PdfAutoPtr<IOFDCustomTagNode>(node, true);
    PdfAutoPtr<nsPdfProtocol::OFDCustomTagBranchRealize> branch(new nsPdfProtocol::OFDCustomTagBranchRealize);
    branch->SetName(name.get());
    branch->SetAttributes(attributes.get());
    // The objects collection is reached through the program's own class, so a branch of any other
    // class gives a copy without it.
    if (auto* own = dynamic_cast<nsPdfProtocol::OFDCustomTagBranchRealize*>(node); own && own->objects)
        branch->objects = copiedCollection<nsKestrum::IOFDCustomTagData, nsPdfProtocol::OFDCustomTagDatas>(own->objects.get());
    const PdfAutoPtr<nsKestrum::IOFDCustomTagNodeList> children(static_cast<nsKestrum::IOFDCustomTagBranch*>(node)->GetChildren());
    if (children) {
        OFDCustomTagNodeVector copies;
        const PdfAutoPtr<nsKestrum::IPDFIterator<IOFDCustomTagNode*>> it(children->Begin());
        while (depth < nsKestrum::kOFDCustomTagMaxDepth && it && it->MoveNext())
            copies.push_back(copyNode(PdfAutoPtr<IOFDCustomTagNode>(it->Current()).get(), depth + 1));
        branch->children = CreateOFDCustomTagNodes(copies);
    }
    return PdfAutoPtr<IOFDCustomTagNode>(branch.get(), true);
}

} // namespace

PdfAutoPtr<IOFDCustomTagNode> CopyOFDCustomTagTree(IOFDCustomTagNode* root)
{
    return copyNode(root, 0);
}

// Changes this one node and does not descend. The children collection is taken over from the copy,
// so after a restore the nodes below are the copied ones, while node itself stays the same object
// for whoever holds it. If one side is a leaf and the other a branch, only name and attributes
// come across.
void RestoreOFDCustomTagNode(IOFDCustomTagNode* node, IOFDCustomTagNode* copy)
{
    if (!node || !copy)
        return;
    node->SetName(PdfAutoPtr<nsKestrum::IPDFWideString>(copy->GetName()).get());
    node->SetAttributes(PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary>(copy->GetAttributes()).get());
    auto* branch = dynamic_cast<nsPdfProtocol::OFDCustomTagBranchRealize*>(node);
    auto* branchCopy = dynamic_cast<nsPdfProtocol::OFDCustomTagBranchRealize*>(copy);
    if (branch && branchCopy) {
        branch->children = branchCopy->children;
        branch->objects = branchCopy->objects;
    }
    auto* leaf = dynamic_cast<nsPdfProtocol::OFDCustomTagLeafRealize*>(node);
    auto* leafCopy = dynamic_cast<nsPdfProtocol::OFDCustomTagLeafRealize*>(copy);
    if (leaf && leafCopy)
        leaf->datas = leafCopy->datas;
}

int GetOFDCustomObjectId(nsKestrum::IPDFPageObject* object)
{
    if (!object)
        return -1;
    const PdfAutoPtr<nsKestrum::IPDFObjectData> data(object->GetCustomData());
    const PdfAutoPtr<nsKestrum::IPDFObjectValue> value(
        data ? data->GetValue(toPdfByteString(QStringLiteral("OFDCustom")).get()) : nullptr);
    // Type 2 is the one read as an integer here. An entry that holds -1 looks the same to callers
    // as no entry at all.
    if (!value || value->GetType() != 2)
        return -1;
    return int(value->GetInteger());
}
