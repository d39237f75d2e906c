#include "ofd/OFDCustomTagsModel.h"

#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"

using nsKestrum::IOFDCustomTagBranch;
using nsKestrum::IOFDCustomTagNode;
using nsKestrum::PdfAutoPtr;

namespace {

// Deeper trees are cut off here rather than walked without end.
constexpr int kMaxDepth = 256;

void build(OFDCustomTagsNode* parent, IOFDCustomTagNode* node, int depth)
{
    if (!node || node->GetNodeType() != 1 || depth > kMaxDepth)
        return;
    const PdfAutoPtr<nsKestrum::IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(node)->GetChildren());
    const PdfAutoPtr<nsKestrum::IPDFIterator<IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IOFDCustomTagNode> child(it->Current());
        build(new OFDCustomTagsNode(child, parent), child.get(), depth + 1);
    }
}

} // namespace

OFDCustomTagsNode::OFDCustomTagsNode(const PdfAutoPtr<IOFDCustomTagNode>& node, OFDCustomTagsNode* parent)
    : TreeNode<OFDCustomTagsNode>(parent), m_node(node)
{
    m_name = m_node ? toQString(PdfAutoPtr<nsKestrum::IPDFWideString>(m_node->GetName())) : QString();
}

void OFDCustomTagsNode::setRealize(const PdfAutoPtr<IOFDCustomTagNode>& node)
{
    if (node == m_node)
        return;
    m_node = node;
    m_name = m_node ? toQString(PdfAutoPtr<nsKestrum::IPDFWideString>(m_node->GetName())) : QString();
}

OFDCustomTagsModel::OFDCustomTagsModel(const PdfAutoPtr<IOFDCustomTagNode>& root, DocumentDetail* document,
                                       QObject* parent)
    : QAbstractItemModel(parent), m_root(new OFDCustomTagsNode(nullptr, nullptr)), m_document(document)
{
    setCustomTagsTree(root);
}

OFDCustomTagsModel::~OFDCustomTagsModel()
{
    delete m_root;
}

void OFDCustomTagsModel::setCustomTagsTree(const PdfAutoPtr<IOFDCustomTagNode>& root)
{
    beginResetModel();
    OFDCustomTagsNode* top = m_root;
    DocumentWorker::instance()->sync<void>([top, root] {
        while (top->childCount() > 0)
            delete top->removeChild(0);
        build(top, root.get(), 0);
        top->setRealize(root);
    });
    endResetModel();
}

OFDCustomTagsNode* OFDCustomTagsModel::nodeFromIndex(const QModelIndex& index) const
{
    auto* node = index.isValid() ? static_cast<OFDCustomTagsNode*>(index.internalPointer()) : nullptr;
    return node ? node : m_root;
}

QModelIndex OFDCustomTagsModel::index(int row, int column, const QModelIndex& parent) const
{
    OFDCustomTagsNode* node = nodeFromIndex(parent);
    if (column != 0 || row < 0 || row >= node->childCount())
        return QModelIndex();
    return createIndex(row, 0, node->child(row));
}

QModelIndex OFDCustomTagsModel::parent(const QModelIndex& child) const
{
    OFDCustomTagsNode* node = child.isValid() ? nodeFromIndex(child) : nullptr;
    OFDCustomTagsNode* up = node ? node->parent() : nullptr;
    if (!up || up == m_root)
        return QModelIndex();
    return createIndex(up->row(), 0, up);
}

int OFDCustomTagsModel::rowCount(const QModelIndex& parent) const
{
    return parent.column() > 0 ? 0 : nodeFromIndex(parent)->childCount();
}

int OFDCustomTagsModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant OFDCustomTagsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return nodeFromIndex(index)->name();
}

Qt::ItemFlags OFDCustomTagsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
