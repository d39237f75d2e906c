/*
 * Presents an engine tag tree to item views through a parallel tree of model nodes, each holding a
 * reference to its engine node. An edit checks canEdit(), changes the model node and the engine
 * node together, then has writeTree() store the whole tree. Inserting and removing rows first take
 * a copy of the engine tree, since the engine nodes change in place; if the write is refused,
 * commitEdit() restores from that copy and rebuilds the model. Renaming only has to put the old
 * name back. Rebuilding and writing run on the document worker while the caller waits.
 */
#include "ofd/OFDCustomTagsModel.h"

#include "document/DocumentDetail.h"
#include "document/DocumentPermission.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "ofd/OFDCustomTagNodes.h"

#include <kestrum/customtag-limits.h>

#include <QIcon>
#include <QRegularExpression>

#include <algorithm>

using nsKestrum::IOFDCustomTagBranch;
using nsKestrum::IOFDCustomTagNode;
using nsKestrum::PdfAutoPtr;
using nsPdfProtocol::OFDCustomTagBranchRealize;

namespace {

// The document keeps no deeper node: deeper trees are cut off here rather than walked without
// end, and no node is added below that level.
constexpr int kMaxDepth = nsKestrum::kOFDCustomTagMaxDepth;

// Adds a model node under parent for every child of node and recurses; parent already stands for
// node itself. Depth is 0 for the root, so nodes at level kMaxDepth still get a model node but
// their children do not.
void build(OFDCustomTagsNode* parent, IOFDCustomTagNode* node, int depth)
{
    if (!node || node->GetNodeType() != 1 || depth >= kMaxDepth)
        return;
    const PdfAutoPtr<nsKestrum::IOFDCustomTagNodeList> children(static_cast<IOFDCustomTagBranch*>(node)->GetChildren());
    const PdfAutoPtr<nsKestrum::IPDFIterator<IOFDCustomTagNode*>> it(children ? children->Begin() : nullptr);
    while (it && it->MoveNext()) {
        const PdfAutoPtr<IOFDCustomTagNode> child(it->Current());
        // The new node hooks itself into parent, so its pointer is not kept here. A null child
        // still takes a row, with an empty name, and the recursive call returns at once.
        build(new OFDCustomTagsNode(child, parent), child.get(), depth + 1);
    }
}

QString engineName(IOFDCustomTagNode* node)
{
    return node ? toQString(PdfAutoPtr<nsKestrum::IPDFWideString>(node->GetName())) : QString();
}

// The children vector of one of the program's own branches; null for any other node.
std::vector<PdfAutoPtr<IOFDCustomTagNode>>* childVector(IOFDCustomTagNode* node)
{
    auto* branch = dynamic_cast<OFDCustomTagBranchRealize*>(node);
    if (!branch)
        return nullptr;
    // A branch without a collection gets an empty one, so callers can append straight away; the
    // result is null for a branch only when this allocation fails.
    if (!branch->children)
        branch->children.reset(new (std::nothrow) nsPdfProtocol::OFDCustomTagNodes);
    return branch->children ? &branch->children->items() : nullptr;
}

// A node of the other kind with the same name and attributes, without children or data.
template <class Kind>
PdfAutoPtr<IOFDCustomTagNode> convertedNode(IOFDCustomTagNode* from)
{
    PdfAutoPtr<Kind> node(new Kind);
    node->SetName(PdfAutoPtr<nsKestrum::IPDFWideString>(from->GetName()).get());
    node->SetAttributes(PdfAutoPtr<nsKestrum::IPDFReadOnlyDictionary>(from->GetAttributes()).get());
    return PdfAutoPtr<IOFDCustomTagNode>(node.get(), true);
}

} // namespace

OFDCustomTagsNode::OFDCustomTagsNode(OFDCustomTagsNode* parent)
    : TreeNode<OFDCustomTagsNode>(parent), m_name(QObject::tr("新建语义树"))
{
}

OFDCustomTagsNode::OFDCustomTagsNode(const PdfAutoPtr<IOFDCustomTagNode>& node, OFDCustomTagsNode* parent)
    : TreeNode<OFDCustomTagsNode>(parent), m_name(engineName(node.get())), m_node(node)
{
}

bool OFDCustomTagsNode::setName(const QString& name)
{
    if (name == m_name)
        return false;
    m_name = name;
    if (m_node)
        m_node->SetName(toPdfWideString(name).get());
    return true;
}

void OFDCustomTagsNode::setRealize(const PdfAutoPtr<IOFDCustomTagNode>& node)
{
    if (node == m_node)
        return;
    // The swap in the parent's vector looks for the old pointer, so it has to come before m_node
    // is overwritten. A first binding has no old pointer and leaves the vector alone, which is why
    // appendEngineLeaf() adds the leaf to it separately.
    if (node && m_node && parent()) {
        if (auto* siblings = childVector(parent()->realize())) {
            auto at = std::find(siblings->begin(), siblings->end(), m_node);
            if (at != siblings->end())
                *at = node;
        }
    }
    m_node = node;
    m_name = engineName(node.get());
}

int OFDCustomTagsNode::depth() const
{
    int levels = 0;
    for (const OFDCustomTagsNode* up = parent(); up; up = up->parent())
        ++levels;
    return levels;
}

OFDCustomTagsModel::OFDCustomTagsModel(const PdfAutoPtr<IOFDCustomTagNode>& root, DocumentDetail* document,
                                       QObject* parent)
    : QAbstractItemModel(parent), m_root(new OFDCustomTagsNode(nullptr)), m_document(document)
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
    // The lambda copies root, so the worker holds its own reference. The reset signals enclose the
    // whole swap because every node that existing indexes point to is deleted here.
    DocumentWorker::instance()->sync<void>([top, root] {
        while (top->childCount() > 0)
            delete top->removeChild(0);
        build(top, root.get(), 0);
        top->setRealize(root);
    });
    endResetModel();
}

void OFDCustomTagsModel::clear()
{
    beginResetModel();
    m_root->setRealize(nullptr);
    while (m_root->childCount() > 0)
        delete m_root->removeChild(0);
    endResetModel();
}

void OFDCustomTagsModel::removeIndex(const QModelIndex& index)
{
    OFDCustomTagsNode* node = index.isValid() ? nodeFromIndex(index) : nullptr;
    // An invalid index gives row -1, which removeRows() refuses.
    removeRows(node ? node->row() : -1, 1, index.parent());
}

bool OFDCustomTagsModel::canEdit() const
{
    if (!m_document || m_document->isSaving())
        return false;
    const DocumentPermission* permission = m_document->permission();
    // A document without a permission object counts as editable.
    return !permission || permission->isEditable();
}

bool OFDCustomTagsModel::writeTree(IOFDCustomTagNode* root)
{
    const PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document ? m_document->pdfDocument() : nullptr;
    // Takes a reference of its own, so the tree stays alive while the worker writes it, whatever
    // the caller holds.
    const PdfAutoPtr<IOFDCustomTagNode> held(root, true);
    int written = 0;
    if (engine)
        DocumentWorker::instance()->sync<int>([engine, held] { return engine->SetCustomTags(held.get()); },
                                              [&written](int result) { written = result; });
    // Without a document or engine document nothing is written either, so that case is reported in
    // the same way as a refused tree.
    if (!written) {
        emit sigMessage(tr("警告"), tr("语义树层级过深、节点过多或文档的语义树文件无法写入，修改未写入文档！"));
        return false;
    }
    // A nonzero result needs an engine document, which came from m_document, so the pointer is not
    // null here.
    m_document->markModifiedOutside();
    return true;
}

OFDCustomTagsNode* OFDCustomTagsModel::nodeFromIndex(const QModelIndex& index) const
{
    auto* node = index.isValid() ? static_cast<OFDCustomTagsNode*>(index.internalPointer()) : nullptr;
    return node ? node : m_root;
}

QModelIndex OFDCustomTagsModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    OFDCustomTagsNode* child = nodeFromIndex(parent)->child(row);
    // The node pointer travels in the index, and nodeFromIndex() reads it back; an index must
    // therefore not outlive its node.
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex OFDCustomTagsModel::parent(const QModelIndex& child) const
{
    OFDCustomTagsNode* node = child.isValid() ? nodeFromIndex(child) : nullptr;
    OFDCustomTagsNode* up = node ? node->parent() : nullptr;
    // Children of the hidden root are top-level rows, which Qt expects to have an invalid parent.
    if (!up || up == m_root)
        return QModelIndex();
    return createIndex(up->row(), 0, up);
}

int OFDCustomTagsModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    return parent.column() > 0 ? 0 : nodeFromIndex(parent)->childCount();
}

int OFDCustomTagsModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant OFDCustomTagsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return nodeFromIndex(index)->name();
    case Qt::DecorationRole:
        return QIcon(QStringLiteral(":/OFDCustomTag_NodeIcon.png"));
    default:
        return QVariant();
    }
}

bool OFDCustomTagsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !canEdit())
        return false;
    const QString text = value.toString();
    if (text.isEmpty()) {
        emit sigMessage(tr("警告"), tr("节点名称不能为空！"));
        return false;
    }
    OFDCustomTagsNode* node = nodeFromIndex(index);
    // Spaces are dropped before the check, so "a b" is stored as "ab". A text of spaces alone
    // passes the empty test above and is refused below with the special-character message.
    const QString name = QString(text).remove(QLatin1Char(' '));
    static const QRegularExpression refused(QStringLiteral(
        "[`~!@#$%^&*()_\\-+=|{}':;',\\[\\].<>/?~！@#￥%……&*（）——+|{}【】‘；：”“’。，、？]"));
    if (name.isEmpty() || name.contains(refused)) {
        emit sigMessage(tr("警告"), tr("节点名称不能包含特殊字符！"));
        return false;
    }
    const QString before = node->name();
    // An unchanged name ends here, without a write or a signal.
    if (!node->setName(name))
        return false;
    // A node without an engine node is renamed in the model only, as there is nothing to write.
    if (node->realize() && !writeTree(rootRealize())) {
        // The document keeps the old name, and so do the engine node and the view.
        node->setName(before);
        return false;
    }
    emit dataChanged(index, index, {Qt::EditRole});
    return true;
}

Qt::ItemFlags OFDCustomTagsModel::flags(const QModelIndex& index) const
{
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable;
}

// Returns whether the engine tree changed. With no engine node behind parent, as in an empty
// model, the new row exists in the model only.
bool OFDCustomTagsModel::appendEngineLeaf(OFDCustomTagsNode* parent, OFDCustomTagsNode* node)
{
    IOFDCustomTagNode* engine = parent->realize();
    if (!engine)
        return false;
    if (engine->GetNodeType() == 2) {
        // A leaf taking a child becomes a branch; its tagged content does not carry over.
        parent->setRealize(convertedNode<OFDCustomTagBranchRealize>(engine));
        // setRealize() has replaced the node that engine pointed to, so the pointer must be
        // fetched again.
        engine = parent->realize();
    }
    auto* children = engine->GetNodeType() == 1 ? childVector(engine) : nullptr;
    if (!children)
        return false;
    const PdfAutoPtr<nsKestrum::IOFDCustomTagLeaf> leaf = CreateOFDCustomTagLeaf(tr("新节点"));
    children->emplace_back(leaf.get(), true);
    // The vector and the model node each hold a reference to the leaf. This first binding also
    // replaces the model node's placeholder name with the leaf's.
    node->setRealize(PdfAutoPtr<IOFDCustomTagNode>(leaf.get(), true));
    return true;
}

bool OFDCustomTagsModel::insertRows(int row, int count, const QModelIndex& parent)
{
    OFDCustomTagsNode* up = nodeFromIndex(parent);
    if (row < 0 || row > up->childCount() || !canEdit())
        return false;
    if (count < 1)
        return true;
    // The hidden root has depth 0, so its children are at level 1 and a node at level kMaxDepth
    // can take no child. This is the same limit at which build() stops.
    if (up->depth() + 1 > kMaxDepth) {
        emit sigMessage(tr("警告"), tr("语义树层级过深，无法添加节点！"));
        return false;
    }
    // Both are needed for a rollback: before keeps the root object, which is edited in place, and
    // copy keeps the content it had.
    const PdfAutoPtr<IOFDCustomTagNode> before(rootRealize(), true);
    const PdfAutoPtr<IOFDCustomTagNode> copy = CopyOFDCustomTagTree(before.get());
    beginInsertRows(parent, row, row + count - 1);
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        // Created without a parent because the constructor would append it at the end, while it
        // belongs at row + i.
        auto* node = new OFDCustomTagsNode(nullptr);
        up->insertChild(row + i, node);
        changed = appendEngineLeaf(up, node) || changed;
    }
    endInsertRows();
    // Runs after endInsertRows() because a refused write resets the model, and a reset must not
    // start inside a row insertion.
    return !changed || commitEdit(before, copy);
}

// Takes the engine node out of the parent's engine children and handles a branch left empty. The
// model node must already be detached but not yet deleted, since its engine pointer is what is
// searched for.
void OFDCustomTagsModel::removeEngineNode(OFDCustomTagsNode* parent, OFDCustomTagsNode* node)
{
    IOFDCustomTagNode* engine = parent->realize();
    auto* children = engine && engine->GetNodeType() == 1 ? childVector(engine) : nullptr;
    if (!children)
        return;
    const auto at = std::find_if(children->begin(), children->end(), [node](const PdfAutoPtr<IOFDCustomTagNode>& c) {
        return c && c.get() == node->realize();
    });
    // If the node is not among the engine children, a non-empty vector stays as it is, while an
    // already empty one still goes on to the steps for an empty branch.
    if (at != children->end())
        children->erase(at);
    else if (!children->empty())
        return;
    if (!children->empty())
        return;
    // A branch without children: the root drops the tree, any other becomes a leaf.
    if (!parent->parent())
        parent->setRealize(nullptr);
    else
        parent->setRealize(convertedNode<nsPdfProtocol::OFDCustomTagLeafRealize>(engine));
}

bool OFDCustomTagsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    OFDCustomTagsNode* up = nodeFromIndex(parent);
    // Subtracting keeps the test free of the overflow that row + count could have. With 3 children
    // and row 1, a count of 2 passes and 3 is refused.
    if (row < 0 || count > up->childCount() - row || !canEdit())
        return false;
    if (count < 1)
        return true;
    const PdfAutoPtr<IOFDCustomTagNode> before(rootRealize(), true);
    const PdfAutoPtr<IOFDCustomTagNode> copy = CopyOFDCustomTagTree(before.get());
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        // The row stays the same on each pass because the later siblings move up by one.
        OFDCustomTagsNode* node = up->removeChild(row);
        removeEngineNode(up, node);
        delete node;
    }
    endRemoveRows();
    // Without an engine tree beforehand there is nothing to write. If the last top-level node
    // went, the root is now null and the write removes the document's tree.
    return !before || commitEdit(before, copy);
}

bool OFDCustomTagsModel::commitEdit(const PdfAutoPtr<IOFDCustomTagNode>& before,
                                    const PdfAutoPtr<IOFDCustomTagNode>& copy)
{
    if (writeTree(rootRealize()))
        return true;
    // The document keeps the tree it had: its nodes get their old content back, and the model
    // shows them again.
    RestoreOFDCustomTagNode(before.get(), copy.get());
    // Restoring has to come first, since this rebuild reads the nodes again. It also binds the old
    // root back after a removal that dropped it. All model nodes are replaced, so indexes taken
    // before the edit are no longer valid.
    setCustomTagsTree(before);
    return false;
}
