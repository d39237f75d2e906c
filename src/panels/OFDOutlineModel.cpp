/*
 * Mirrors the engine's bookmark tree as nodes that a tree view reads through the
 * QAbstractItemModel calls, and carries edits to both sides. setData, setDestination, removeRows
 * and moveRows push a command, which comes back through updateNode, removeRowsWith or moveNode;
 * insertRows changes the tree first and pushes its command afterwards. insertRowsWith,
 * removeRowsWith and moveNode change the nodes between Qt's begin and end calls, then hand the
 * engine's part to runEngineWork. Nodes taken out go to m_detached instead of being deleted,
 * because commands hold bare pointers to them.
 */
#include "panels/OFDOutlineModel.h"

#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "panels/OFDOutlineCommands.h"
#include "view/DocumentGraphicsView.h"

#include <QDataStream>
#include <QIcon>
#include <QMimeData>
#include <QRandomGenerator>

using nsKestrum::IPDFBookmark;
using nsKestrum::IPDFDestination;
using nsKestrum::PdfAutoPtr;

namespace {

// Bounds of the mirror, so that a looping engine outline cannot hang the panel.
constexpr int kMaxDepth = 64;
constexpr int kMaxItems = 100000;

} // namespace

// A node without a bookmark starts with a fixed title. insertRows makes such nodes and sets the
// default title and the bookmark once the engine has made one.
OFDOutlineNode::OFDOutlineNode(PdfAutoPtr<IPDFBookmark> bookmark, OFDOutlineNode* parent)
    : TreeNode<OFDOutlineNode>(parent), m_bookmark(std::move(bookmark))
{
    if (m_bookmark)
        m_title = toQString(PdfAutoPtr<nsKestrum::IPDFWideString>(m_bookmark->GetTitle()));
    else
        m_title = QObject::tr("新建大纲");
}

bool OFDOutlineNode::setTitle(const QString& title)
{
    if (m_title == title)
        return false;
    m_title = title;
    return true;
}

// The token is drawn at random for each model, so that dropMimeData can tell this model's drags
// from those of another one.
OFDOutlineModel::OFDOutlineModel(DocumentDetail* document, const PdfAutoPtr<nsKestrum::IPDFBookmarkTree>& tree,
                                 QObject* parent)
    : QAbstractItemModel(parent), m_root(new OFDOutlineNode(nullptr, nullptr)),
      m_defaultTitle(QStringLiteral("新建大纲")), m_document(document),
      m_token(QRandomGenerator::global()->generate64())
{
    m_root->setTitle(QStringLiteral("Root"));
    setOutlineTree(tree);
}

// A detached node can no longer be reached from m_root, so the set is what leads to it here.
OFDOutlineModel::~OFDOutlineModel()
{
    qDeleteAll(m_detached);
    delete m_root;
}

// Keys start at 1 and are not reused, not even after setOutlineTree, so a key in a drag names one
// node for the whole life of the model.
void OFDOutlineModel::registerNode(OFDOutlineNode* node)
{
    node->setKey(++m_lastKey);
    m_nodes.insert(node->key(), node);
}

// Makes the nodes below the given one depth first. The budget is shared by the whole run: it
// starts at 100000 and is lowered before each test, so at most 99999 items are made. Depth is 0
// for the root and children are still listed at depth 64, which allows 65 levels of items.
void OFDOutlineModel::build(OFDOutlineNode* node, int depth, int* budget)
{
    if (!m_tree || depth > kMaxDepth)
        return;
    // The root's bookmark is null, and that null asks the engine for the first top-level item.
    PdfAutoPtr<IPDFBookmark> child(m_tree->GetFirstChild(node->bookmark().get()));
    while (child && --*budget > 0) {
        auto* made = new OFDOutlineNode(child, node);
        registerNode(made);
        build(made, depth + 1, budget);
        // The sibling is looked up from the current child before reset replaces it; the node just
        // made keeps its own copy of the pointer.
        child.reset(m_tree->GetNextSibling(child.get()));
    }
}

// Refills the same root node, so m_root stays valid across a change of tree. A null tree leaves
// the model empty.
void OFDOutlineModel::setOutlineTree(const PdfAutoPtr<nsKestrum::IPDFBookmarkTree>& tree)
{
    beginResetModel();
    // Nodes of the previous mirror stay alive: undo commands may still hold them.
    while (m_root->childCount() > 0)
        m_detached.insert(m_root->removeChild(0));
    m_tree = tree;
    int budget = kMaxItems;
    build(m_root, 0, &budget);
    endResetModel();
}

// An invalid index stands for the root, which lets rowCount and index treat the top level like any
// other parent. indexFromNode is the reverse and gives the invalid index for the root.
OFDOutlineNode* OFDOutlineModel::nodeFromIndex(const QModelIndex& index) const
{
    if (index.isValid() && index.internalPointer())
        return static_cast<OFDOutlineNode*>(index.internalPointer());
    return m_root;
}

QModelIndex OFDOutlineModel::indexFromNode(OFDOutlineNode* node) const
{
    if (!node || node == m_root)
        return QModelIndex();
    // The row is asked from the node at each call, so an index has to be made anew after rows have
    // shifted.
    return createIndex(node->row(), 0, node);
}

int OFDOutlineModel::rowCount(const QModelIndex& parent) const
{
    return nodeFromIndex(parent)->childCount();
}

int OFDOutlineModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool OFDOutlineModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QModelIndex OFDOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    OFDOutlineNode* child = nodeFromIndex(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex OFDOutlineModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    OFDOutlineNode* parentNode = nodeFromIndex(index)->parent();
    if (!parentNode || parentNode == m_root)
        return QModelIndex();
    return createIndex(parentNode->row(), 0, parentNode);
}

QVariant OFDOutlineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    OFDOutlineNode* node = nodeFromIndex(index);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return node->title();
    if (role == Qt::DecorationRole) {
        QIcon icon;
        icon.addPixmap(QPixmap(QStringLiteral(":/LeftSideBar/Bookmark_Normal.png")), QIcon::Normal, QIcon::Off);
        icon.addPixmap(QPixmap(QStringLiteral(":/LeftSideBar/Bookmark_Checked.png")), QIcon::Selected, QIcon::Off);
        return icon;
    }
    return QVariant();
}

Qt::ItemFlags OFDOutlineModel::flags(const QModelIndex& index) const
{
    // The top level takes drops between its items.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// Only pushes a rename; the title itself changes in the command's swapState. Empty and unchanged
// texts are refused, so they leave no undo step. When pushCommand refuses, the command still
// belongs to this method and is deleted here.
bool OFDOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !acceptsEdits(m_document))
        return false;
    OFDOutlineNode* node = nodeFromIndex(index);
    const QString text = value.toString();
    if (text.isEmpty() || text == node->title())
        return false;
    auto* command = OFDOutlineModifyCommand::rename(this, node, text);
    if (!m_document->pushCommand(command)) {
        delete command;
        return false;
    }
    return true;
}

void OFDOutlineModel::setDestination(const QModelIndex& index, const PdfAutoPtr<IPDFDestination>& destination)
{
    OFDOutlineNode* node = index.isValid() ? nodeFromIndex(index) : nullptr;
    if (!node || !acceptsEdits(m_document))
        return;
    // The command gets a clone, so it does not share the caller's destination object.
    auto* command = OFDOutlineModifyCommand::retarget(this, node, cloneDestination(destination.get()));
    if (!m_document->pushCommand(command))
        delete command;
}

// Pushes no command itself. An empty change only emits the signal, for a caller that has already
// altered the node.
bool OFDOutlineModel::updateNode(const QModelIndex& index, const std::function<void(OFDOutlineNode*)>& change)
{
    if (!m_root)
        return false;
    if (change)
        change(nodeFromIndex(index));
    emit dataChanged(index, index);
    return true;
}

// Gives null when the document's view is not a DocumentGraphicsView.
PdfAutoPtr<IPDFDestination> OFDOutlineModel::currentViewDestination() const
{
    auto* view = m_document ? qobject_cast<DocumentGraphicsView*>(m_document->view()) : nullptr;
    return view ? view->currentDestination() : nullptr;
}

// Puts the items into the mirror and the engine at once and pushes the command after
// endInsertRows, because the command's constructor looks the new nodes up by row. Its first redo
// reaches insertRowsWith, finds the nodes in place and changes nothing.
bool OFDOutlineModel::insertRows(int row, int count, const QModelIndex& parent)
{
    OFDOutlineNode* parentNode = nodeFromIndex(parent);
    if (row < 0 || row > parentNode->childCount() || count < 1 || !acceptsEdits(m_document))
        return false;
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        auto* node = new OFDOutlineNode(nullptr, nullptr);
        registerNode(node);
        parentNode->insertChild(row + i, node);
        // The engine is told which sibling comes before the new item. For row 2 and count 2, the
        // first new item follows the one at row 1 and the second follows the first; at row 0 the
        // sibling passed is null.
        OFDOutlineNode* previous = row + i > 0 ? parentNode->child(row + i - 1) : nullptr;
        PdfAutoPtr<IPDFBookmark> made(m_tree ? m_tree->InsertBookmark(parentNode->bookmark().get(),
                                                                       previous ? previous->bookmark().get() : nullptr)
                                             : nullptr);
        if (made) {
            made->SetTitle(toPdfWideString(m_defaultTitle).get());
            made->SetDestination(currentViewDestination().get());
            node->setTitle(m_defaultTitle);
            node->setBookmark(made);
        }
    }
    endInsertRows();
    auto* command = new OFDOutlineAddCommand(this, parent, row, count);
    if (!m_document->pushCommand(command)) {
        // Not expected after the check above; the rows go again so that nothing half-made stays.
        QList<OFDOutlineNode*> nodes;
        for (int i = 0; i < count; ++i)
            nodes << parentNode->child(row + i);
        delete command;
        removeRowsWith(nodes);
        return false;
    }
    return true;
}

bool OFDOutlineModel::removeRows(int row, int count, const QModelIndex& parent)
{
    OFDOutlineNode* parentNode = nodeFromIndex(parent);
    if (row < 0 || count < 1 || row + count > parentNode->childCount())
        return false;
    // After a drop Qt's view removes the dragged row by itself, but moveNode has already taken the
    // item to its new place, so this one removal is refused. The first call that gets here clears
    // the mark, even if it names another row, which is then removed as usual.
    if (m_skipRemoval) {
        OFDOutlineNode* moved = m_skipRemoval;
        m_skipRemoval = nullptr;
        if (count == 1 && parentNode->child(row) == moved)
            return false;
    }
    if (!acceptsEdits(m_document))
        return false;
    auto* command = new OFDOutlineRemoveCommand(this, parent, row, count);
    if (!m_document->pushCommand(command)) {
        delete command;
        return false;
    }
    return true;
}

// Works from the top down and from the first child to the last, since InsertBookmark needs the new
// bookmarks of the parent and of the previous sibling. The node must already stand at its final
// row.
void OFDOutlineModel::recreateSubtree(OFDOutlineNode* node)
{
    OFDOutlineNode* parentNode = node->parent();
    if (!parentNode)
        return;
    const PdfAutoPtr<IPDFBookmark> old = node->bookmark();
    // The target is taken from the old bookmark, so it has to be read before setBookmark replaces
    // that one. The title comes from the node, which holds the current text.
    const PdfAutoPtr<IPDFDestination> destination = cloneDestination(effectiveDestination(old.get()).get());
    const int row = node->row();
    OFDOutlineNode* previous = row > 0 ? parentNode->child(row - 1) : nullptr;
    PdfAutoPtr<IPDFBookmark> made(m_tree ? m_tree->InsertBookmark(parentNode->bookmark().get(),
                                                                   previous ? previous->bookmark().get() : nullptr)
                                         : nullptr);
    if (made) {
        made->SetTitle(toPdfWideString(node->title()).get());
        if (destination)
            made->SetDestination(destination.get());
    }
    node->setBookmark(made);
    // The children follow: their engine items went out with the old one.
    for (OFDOutlineNode* child : node->children())
        recreateSubtree(child);
}

bool OFDOutlineModel::insertRowsWith(int row, OFDOutlineNode* parent, const QList<OFDOutlineNode*>& nodes)
{
    if (!parent || nodes.isEmpty())
        return false;
    // Nodes that already stand where they should are left alone: for row 2 and two nodes, rows 2
    // and 3 must hold exactly these two, in this order.
    bool inPlace = row >= 0 && row + nodes.size() <= parent->childCount();
    for (int i = 0; inPlace && i < nodes.size(); ++i)
        inPlace = parent->child(row + i) == nodes[i];
    if (inPlace)
        return true;
    // Brings a row that does not fit into range: row 5 under a parent with 3 children becomes 3,
    // which appends.
    const int at = qBound(0, row, parent->childCount());
    beginInsertRows(indexFromNode(parent), at, at + nodes.size() - 1);
    for (int i = 0; i < nodes.size(); ++i) {
        parent->insertChild(at + i, nodes[i]);
        m_detached.remove(nodes[i]);
    }
    endInsertRows();
    // Comes after all rows are in, because recreateSubtree reads each node's parent, row and
    // previous sibling from the mirror.
    runEngineWork([this, nodes] {
        for (OFDOutlineNode* node : nodes)
            recreateSubtree(node);
    });
    return true;
}

// Takes the nodes out one by one and asks for the row each time, as a removal shifts the rows
// behind it: of two nodes at rows 2 and 3, the second is at row 2 when its turn comes. Null nodes
// and nodes without a parent are skipped.
bool OFDOutlineModel::removeRowsWith(const QList<OFDOutlineNode*>& nodes)
{
    for (OFDOutlineNode* node : nodes) {
        OFDOutlineNode* parentNode = node ? node->parent() : nullptr;
        if (!parentNode)
            continue;
        const int row = node->row();
        beginRemoveRows(indexFromNode(parentNode), row, row);
        parentNode->removeChild(row);
        m_detached.insert(node);
        endRemoveRows();
        const PdfAutoPtr<IPDFBookmark> bookmark = node->bookmark();
        if (m_tree && bookmark) {
            // The work carries its own tree and bookmark pointers, so it does not depend on m_tree
            // or on the node's bookmark staying the same.
            const PdfAutoPtr<nsKestrum::IPDFBookmarkTree> tree = m_tree;
            runEngineWork([tree, bookmark] { tree->RemoveBookmark(bookmark.get()); });
        }
    }
    return true;
}

// Walks up the parents from the node. The node itself counts as inside, so an item cannot become
// its own parent either.
bool OFDOutlineModel::isInside(OFDOutlineNode* node, OFDOutlineNode* ancestor) const
{
    for (OFDOutlineNode* n = node; n; n = n->parent())
        if (n == ancestor)
            return true;
    return false;
}

bool OFDOutlineModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                               const QModelIndex& destinationParent, int destinationChild)
{
    OFDOutlineNode* from = nodeFromIndex(sourceParent);
    OFDOutlineNode* to = nodeFromIndex(destinationParent);
    if (count != 1 || sourceRow < 0 || sourceRow >= from->childCount() || !acceptsEdits(m_document))
        return false;
    OFDOutlineNode* node = from->child(sourceRow);
    // Never into the item itself or anywhere below it.
    if (isInside(to, node))
        return false;
    // Qt names the gap in front of destinationChild, so for an item at row 2 both 2 and 3 mean the
    // place it already has.
    if (from == to && (destinationChild == sourceRow || destinationChild == sourceRow + 1))
        return false;
    // An item at row 1 dropped at gap 4 of its own parent ends at row 3, since its leaving moves
    // the rows behind it up by one.
    destinationChild = qBound(0, destinationChild, to->childCount());
    // The row the item has once it stands at its new place.
    const int row = from == to && destinationChild > sourceRow ? destinationChild - 1 : destinationChild;
    auto* command = new OFDOutlineMoveCommand(this, node, to, row);
    if (!m_document->pushCommand(command)) {
        delete command;
        return false;
    }
    // Set only once the push has succeeded, so a refused move does not hold back a later removal.
    m_skipRemoval = node;
    return true;
}

bool OFDOutlineModel::moveNode(OFDOutlineNode* node, OFDOutlineNode* to, int row)
{
    OFDOutlineNode* from = node ? node->parent() : nullptr;
    if (!from || !to || isInside(to, node))
        return false;
    const int sourceRow = node->row();
    // Within one parent the last possible row is childCount() - 1, because the item is already
    // part of the count.
    row = qBound(0, row, from == to ? to->childCount() - 1 : to->childCount());
    if (from == to && row == sourceRow)
        return true;
    // beginMoveRows counts rows as they are before the item leaves, so a move down needs one more:
    // from row 1 to row 3 it is told 4, while moveChild gets 3.
    const int destinationChild = from == to && row > sourceRow ? row + 1 : row;
    if (!beginMoveRows(indexFromNode(from), sourceRow, sourceRow, indexFromNode(to), destinationChild))
        return false;
    if (from == to) {
        from->moveChild(sourceRow, row);
    } else {
        from->removeChild(sourceRow);
        to->insertChild(row, node);
    }
    endMoveRows();
    // The old engine item goes before the new one is made, so the item does not stand in the
    // engine's outline twice.
    runEngineWork([this, node] {
        if (m_tree && node->bookmark())
            m_tree->RemoveBookmark(node->bookmark().get());
        recreateSubtree(node);
    });
    return true;
}

QStringList OFDOutlineModel::mimeTypes() const
{
    return QAbstractItemModel::mimeTypes() << QString::fromLatin1(kMimeType);
}

QMimeData* OFDOutlineModel::mimeData(const QModelIndexList& indexes) const
{
    // The base gives null for an empty list of indexes, so the data object may have to be made
    // here.
    QMimeData* data = QAbstractItemModel::mimeData(indexes);
    if (!data)
        data = new QMimeData();
    // The model's own token and the nodes' keys, looked up again on drop: no addresses.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << m_token;
    for (const QModelIndex& index : indexes)
        out << quint64(nodeFromIndex(index)->key());
    data->setData(QString::fromLatin1(kMimeType), bytes);
    return data;
}

// Reads back what mimeData wrote, the token first and then one key per item until the stream ends,
// and moves each item through moveRows, which makes the moves undoable.
bool OFDOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)))
        return false;
    QDataStream in(data->data(QString::fromLatin1(kMimeType)));
    quint64 token = 0;
    in >> token;
    if (in.status() != QDataStream::Ok || token != m_token)
        return false;
    const QModelIndex destination = parent.isValid() && parent.internalPointer() ? parent : QModelIndex();
    // A negative row means the drop landed on an item or on empty space rather than between rows;
    // the moved item then becomes the last child there.
    if (row < 0)
        row = nodeFromIndex(destination)->childCount();
    bool any = false;
    while (!in.atEnd()) {
        quint64 key = 0;
        in >> key;
        // A removed item is still found in m_nodes but has no parent, so a drop that names it is
        // refused.
        OFDOutlineNode* node = in.status() == QDataStream::Ok ? m_nodes.value(key, nullptr) : nullptr;
        if (!node || !node->parent())
            return false;
        if (!moveRows(indexFromNode(node->parent()), node->row(), 1, destination, row))
            return false;
        any = true;
    }
    return any;
}

Qt::DropActions OFDOutlineModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions OFDOutlineModel::supportedDragActions() const
{
    return Qt::MoveAction;
}
