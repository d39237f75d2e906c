/*
 * Keeps a tree of nodes for the view and a parallel list of bookmarks for the engine, with row i
 * of the root and item i of the list sharing one bookmark object. Edits from the view are checked,
 * wrapped in a command and pushed on the document; the command then calls back into the model to
 * change tree and list and to commit. Moves and page renumbering skip the commands and commit
 * directly. A node taken out stays owned by the model, so that a command can put it back.
 */
#include "panels/OFDBookmarkModel.h"

#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "panels/OFDBookmarkCommands.h"
#include "view/DocumentGraphicsView.h"

#include <QDataStream>
#include <QIcon>
#include <QMimeData>
#include <QRandomGenerator>

#include <algorithm>

using nsKestrum::IPDFDestination;
using nsKestrum::PdfAutoPtr;
using nsPdfProtocol::COFDBookmark_Realize;

bool OFDBookmarkNode::setName(const QString& name)
{
    if (m_name == name)
        return false;
    m_name = name;
    return true;
}

// The random token marks this model's drag data, so a drop can tell its own nodes from those of
// another panel or of a model built earlier.
OFDBookmarkModel::OFDBookmarkModel(DocumentDetail* document, const PdfAutoPtr<nsKestrum::IOFDBookmarkList>& bookmarks,
                                   QObject* parent)
    : QAbstractItemModel(parent), m_root(new OFDBookmarkNode()), m_list(new nsPdfProtocol::OFDBookmarkList()),
      m_document(document), m_token(QRandomGenerator::global()->generate64())
{
    m_root->setName(QStringLiteral("RootNode"));
    beginResetModel();
    // The engine's bookmarks are copied into the program's own objects, which the panel edits.
    if (bookmarks) {
        // A null iterator means no bookmarks. The iterator starts before the first item, so
        // MoveNext comes before each Current.
        PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IOFDBookmark*>> it(bookmarks->Begin());
        while (it && it->MoveNext()) {
            PdfAutoPtr<nsKestrum::IOFDBookmark> bookmark(it->Current());
            if (!bookmark)
                continue;
            PdfAutoPtr<nsKestrum::IPDFWideString> name(bookmark->GetName());
            PdfAutoPtr<IPDFDestination> destination(bookmark->GetDestination());
            OFDBookmarkNode* node = makeNode(toQString(name), cloneDestination(destination.get()));
            m_root->appendChild(node);
            // The list gets the node's own bookmark, not a second copy, so a later rename or new
            // target made through the node shows in the list as well.
            m_list->items().push_back(PdfAutoPtr<nsKestrum::IOFDBookmark>(node->bookmark()));
        }
    }
    endResetModel();
}

OFDBookmarkModel::~OFDBookmarkModel()
{
    // Nodes taken out by a removal are no longer under the root, so deleting the root would not
    // reach them.
    qDeleteAll(m_detached);
    delete m_root;
}

// Makes the node and its bookmark and registers the key, but attaches nothing: the caller puts the
// node into the tree. Keys count up from 1 and are not reused within a model, so an old key in
// drag data cannot name a newer node.
OFDBookmarkNode* OFDBookmarkModel::makeNode(const QString& name, PdfAutoPtr<IPDFDestination> destination)
{
    auto* node = new OFDBookmarkNode();
    node->setName(name);
    PdfAutoPtr<COFDBookmark_Realize> bookmark(new COFDBookmark_Realize());
    bookmark->name = PdfAutoPtr<nsKestrum::IPDFWideString>(toPdfWideString(name));
    bookmark->destination = std::move(destination);
    node->setBookmark(bookmark);
    node->setKey(++m_lastKey);
    m_nodes.insert(node->key(), node);
    return node;
}

int OFDBookmarkModel::rowCount(const QModelIndex& parent) const
{
    // An invalid parent stands for the root, so this gives the number of top-level bookmarks.
    return nodeFromIndex(parent)->childCount();
}

int OFDBookmarkModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex OFDBookmarkModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex checks row and column against rowCount and columnCount, so a position out of range
    // ends here.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    OFDBookmarkNode* child = nodeFromIndex(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex OFDBookmarkModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    OFDBookmarkNode* parentNode = nodeFromIndex(index)->parent();
    // The root is internal and has no index; its children report an invalid parent, as Qt expects
    // of top-level rows.
    if (!parentNode || parentNode == m_root)
        return QModelIndex();
    return createIndex(parentNode->row(), 0, parentNode);
}

QVariant OFDBookmarkModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    OFDBookmarkNode* node = nodeFromIndex(index);
    if (role == Qt::DisplayRole)
        return node->name();
    if (role == Qt::DecorationRole) {
        QIcon icon;
        icon.addPixmap(QPixmap(QStringLiteral(":/LeftSideBar/Bookmark_Normal.png")), QIcon::Normal, QIcon::Off);
        icon.addPixmap(QPixmap(QStringLiteral(":/LeftSideBar/Bookmark_Checked.png")), QIcon::Selected, QIcon::Off);
        return icon;
    }
    return QVariant();
}

Qt::ItemFlags OFDBookmarkModel::flags(const QModelIndex& index) const
{
    // The flags are added for an invalid index too. That makes the root a drop target, which
    // reordering needs, since a drop between top-level rows names the root as parent.
    return QAbstractItemModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// Changes nothing itself: the new name travels in a command and reaches node and bookmark when
// that runs. An empty or unchanged text is refused, so no undo step without effect is made.
bool OFDBookmarkModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !acceptsEdits(m_document))
        return false;
    OFDBookmarkNode* node = nodeFromIndex(index);
    const QString text = value.toString();
    if (text.isEmpty() || text == node->name() || !node->bookmark())
        return false;
    // The command swaps name and target together, so a pure rename carries a clone of the present
    // target.
    auto* command = new OFDBookmarkModifyCommand(this, node, text, cloneDestination(node->bookmark()->destination.get()));
    // A refused command still belongs to the caller and is deleted here; an accepted one must not
    // be.
    if (!m_document->pushCommand(command)) {
        delete command;
        return false;
    }
    return true;
}

PdfAutoPtr<IPDFDestination> OFDBookmarkModel::currentViewDestination() const
{
    auto* view = m_document ? qobject_cast<DocumentGraphicsView*>(m_document->view()) : nullptr;
    return view ? view->currentDestination() : nullptr;
}

// Works in two stages. The new nodes enter the tree first, because the command's constructor
// collects them from their rows; the list gets their bookmarks when the command runs. Rows go
// under the root alone, and row may equal the child count, which appends.
bool OFDBookmarkModel::insertRows(int row, int count, const QModelIndex& parent)
{
    OFDBookmarkNode* parentNode = nodeFromIndex(parent);
    // A refused edit changes nothing: the rows and the list stay one to one.
    if (parentNode != m_root || row < 0 || row > parentNode->childCount() || count < 1 || !acceptsEdits(m_document))
        return false;
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        parentNode->insertChild(row + i, makeNode(tr("新建书签"), currentViewDestination()));
    endInsertRows();
    auto* command = new OFDBookmarkAddCommand(this, parent, row, count);
    if (!m_document->pushCommand(command)) {
        delete command;
        // The push was refused, so the rows come out again. The list never received these
        // bookmarks and needs no change. Each key is dropped before its node is deleted, or
        // m_nodes would keep a dangling pointer.
        beginRemoveRows(parent, row, row + count - 1);
        for (int i = 0; i < count; ++i) {
            OFDBookmarkNode* node = parentNode->removeChild(row);
            m_nodes.remove(node->key());
            delete node;
        }
        endRemoveRows();
        return false;
    }
    return true;
}

// Removes nothing directly. The command is built while the rows are still there, so it can collect
// their nodes, and its redo takes them out.
bool OFDBookmarkModel::removeRows(int row, int count, const QModelIndex& parent)
{
    OFDBookmarkNode* parentNode = nodeFromIndex(parent);
    if (parentNode != m_root || row < 0 || count < 1 || row + count > parentNode->childCount() || !acceptsEdits(m_document))
        return false;
    auto* command = new OFDBookmarkRemoveCommand(this, parent, row, count);
    if (!m_document->pushCommand(command)) {
        delete command;
        return false;
    }
    return true;
}

// Serves two cases: the first redo of an add, where the nodes already stand in the tree and just
// the list lacks them, and a later redo or the undo of a removal, where both need them.
void OFDBookmarkModel::insertRowsWith(int row, const QModelIndex& parent, const QList<OFDBookmarkNode*>& nodes)
{
    OFDBookmarkNode* parentNode = nodeFromIndex(parent);
    if (nodes.isEmpty() || row < 0 || row > parentNode->childCount())
        return;
    // Tells the cases apart by comparing nodes, not counts. With one node at row 2 of three
    // children, child 2 being that node means it is in place; another node there means it must be
    // inserted.
    bool inPlace = row + nodes.size() <= parentNode->childCount();
    for (int i = 0; inPlace && i < nodes.size(); ++i)
        inPlace = parentNode->child(row + i) == nodes[i];
    if (!inPlace) {
        beginInsertRows(parent, row, row + nodes.size() - 1);
        for (int i = 0; i < nodes.size(); ++i) {
            parentNode->insertChild(row + i, nodes[i]);
            // Back under the root, the node is owned by the tree again; left in the set, it would
            // be deleted twice by the destructor.
            m_detached.remove(nodes[i]);
        }
        endInsertRows();
    }
    auto& items = m_list->items();
    for (int i = 0; i < nodes.size(); ++i) {
        // Clamped to the end, so a list shorter than the tree gets the bookmark appended instead
        // of an iterator past its end.
        const size_t at = std::min(items.size(), size_t(row + i));
        items.insert(items.begin() + ptrdiff_t(at), PdfAutoPtr<nsKestrum::IOFDBookmark>(nodes[i]->bookmark()));
    }
    commitBookmarks();
}

// Takes out whatever stands at the rows; the nodes argument supplies just the count. The nodes are
// kept in m_detached, alive for the command that may put them back.
void OFDBookmarkModel::removeRowsWith(int row, const QModelIndex& parent, const QList<OFDBookmarkNode*>& nodes)
{
    OFDBookmarkNode* parentNode = nodeFromIndex(parent);
    const int n = nodes.size();
    if (n == 0 || row < 0 || row + n > parentNode->childCount())
        return;
    beginRemoveRows(parent, row, row + n - 1);
    auto& items = m_list->items();
    for (int i = 0; i < n; ++i) {
        // The same row is used each time because the rest moves up: with A B C D, row 1 and two
        // nodes, the first pass takes B and the second takes C.
        OFDBookmarkNode* node = parentNode->removeChild(row);
        m_detached.insert(node);
        if (size_t(row) < items.size())
            items.erase(items.begin() + row);
    }
    endRemoveRows();
    commitBookmarks();
}

void OFDBookmarkModel::commitBookmarks()
{
    if (!m_document)
        return;
    const PdfAutoPtr<nsKestrum::IPDFDocument> engine = m_document->pdfDocument();
    if (!engine)
        return;
    // The work captures its own references to engine and list, so both live until it has run, even
    // if the model replaces its list meanwhile.
    const PdfAutoPtr<nsPdfProtocol::OFDBookmarkList> list = m_list;
    runEngineWork([engine, list] { engine->SetOFDBookmarks(list.get()); });
}

void OFDBookmarkModel::setDestination(const QModelIndex& index, const PdfAutoPtr<IPDFDestination>& destination)
{
    OFDBookmarkNode* node = index.isValid() ? nodeFromIndex(index) : nullptr;
    if (!node || !node->bookmark() || !acceptsEdits(m_document))
        return;
    // Passes the present name along, so that the command's swap changes the target alone.
    auto* command = new OFDBookmarkModifyCommand(this, node, node->name(), cloneDestination(destination.get()));
    if (!m_document->pushCommand(command))
        delete command;
}

// An empty change is allowed and just announces that the row's data differs, which is how the
// modify command uses it.
void OFDBookmarkModel::updateNode(const QModelIndex& index, const std::function<void(OFDBookmarkNode*)>& change)
{
    if (change)
        change(nodeFromIndex(index));
    emit dataChanged(index, index);
}

// An invalid index yields the root, never null. Callers that mean a real bookmark must check the
// index first, or they would act on the root.
OFDBookmarkNode* OFDBookmarkModel::nodeFromIndex(const QModelIndex& index) const
{
    if (index.isValid() && index.internalPointer())
        return static_cast<OFDBookmarkNode*>(index.internalPointer());
    return m_root;
}

// The root and a node without a parent have no index, so callers can use this to ask whether a
// node is shown.
QModelIndex OFDBookmarkModel::indexFromNode(OFDBookmarkNode* node) const
{
    if (!node || node == m_root || !node->parent())
        return QModelIndex();
    return createIndex(node->row(), 0, node);
}

Qt::DropActions OFDBookmarkModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions OFDBookmarkModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

QStringList OFDBookmarkModel::mimeTypes() const
{
    return QAbstractItemModel::mimeTypes() << QString::fromLatin1(kMimeType);
}

// One node travels per drag: the first index. The base class returns null for an empty selection,
// hence the fresh object.
QMimeData* OFDBookmarkModel::mimeData(const QModelIndexList& indexes) const
{
    QMimeData* data = QAbstractItemModel::mimeData(indexes);
    if (!data)
        data = new QMimeData();
    QByteArray bytes;
    if (indexes.isEmpty()) {
        // These four bytes are too short for the two 64-bit numbers read on a drop, so the stream
        // reports an error and the drop is refused.
        bytes = QByteArrayLiteral("null");
    } else {
        // The model's own token and the node's key, looked up again on drop: no addresses.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << m_token << quint64(nodeFromIndex(indexes.first())->key());
    }
    data->setData(QString::fromLatin1(kMimeType), bytes);
    return data;
}

bool OFDBookmarkModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    if (!data || action != Qt::MoveAction || !data->hasFormat(QString::fromLatin1(kMimeType)))
        return false;
    QDataStream in(data->data(QString::fromLatin1(kMimeType)));
    quint64 token = 0, key = 0;
    in >> token >> key;
    if (in.status() != QDataStream::Ok || token != m_token)
        return false;
    // Looking the key up again covers a node that was removed while the drag was under way: it has
    // no parent and the drop is refused.
    OFDBookmarkNode* node = m_nodes.value(key, nullptr);
    if (!node || !node->parent())
        return false;
    OFDBookmarkNode* target = nodeFromIndex(parent);
    // Bookmarks can be reordered among their siblings but not nested: a drop onto another bookmark
    // names that one as parent and fails here.
    if (target != node->parent())
        return false;
    // Qt passes row -1 for a drop on the parent itself, not between rows; the node then goes to
    // the end.
    if (row < 0)
        row = target->childCount();
    return moveRows(QModelIndex(), node->row(), 1, QModelIndex(), row);
}

// Moves one top-level row, with no undo command. destinationChild counts positions before the
// move, as in Qt, so sourceRow and sourceRow + 1 both mean the row stays put and are refused.
bool OFDBookmarkModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                const QModelIndex& destinationParent, int destinationChild)
{
    OFDBookmarkNode* from = nodeFromIndex(sourceParent);
    if (from != m_root || nodeFromIndex(destinationParent) != m_root || count != 1 || sourceRow < 0
        || sourceRow >= from->childCount() || destinationChild < 0 || destinationChild > from->childCount()
        || (destinationChild >= sourceRow && destinationChild <= sourceRow + count) || !acceptsEdits(m_document))
        return false;
    if (!beginMoveRows(sourceParent, sourceRow, sourceRow, destinationParent, destinationChild))
        return false;
    // Taking the row out shifts later rows up by one. Moving row 0 of A B C D to position 3 gives
    // to = 2 and the order B C A D; moving row 3 to position 1 needs no correction and gives A D B
    // C.
    const int to = destinationChild > sourceRow ? destinationChild - 1 : destinationChild;
    from->moveChild(sourceRow, to);
    // Reorders a copy and wraps it in a new list object, so whoever still holds the earlier list
    // sees it in its old order.
    auto items = m_list->items();
    PdfAutoPtr<nsKestrum::IOFDBookmark> moved = items[size_t(sourceRow)];
    items.erase(items.begin() + sourceRow);
    items.insert(items.begin() + to, moved);
    m_list = PdfAutoPtr<nsPdfProtocol::OFDBookmarkList>(new nsPdfProtocol::OFDBookmarkList(std::move(items)));
    commitBookmarks();
    endMoveRows();
    return true;
}

void OFDBookmarkModel::forEachBookmark(const std::function<void(COFDBookmark_Realize*)>& fn)
{
    // Visits a node before its children. The root has no bookmark and is passed over by the check.
    std::function<void(OFDBookmarkNode*)> walk = [&](OFDBookmarkNode* node) {
        if (node->bookmark())
            fn(node->bookmark().get());
        for (OFDBookmarkNode* child : node->children())
            walk(child);
    };
    walk(m_root);
}

void OFDBookmarkModel::adjustForDeletedPages(QList<int> deleted)
{
    std::sort(deleted.begin(), deleted.end());
    forEachBookmark([&](COFDBookmark_Realize* bookmark) {
        IPDFDestination* destination = bookmark->destination.get();
        if (!destination)
            return;
        const int64_t page = destination->GetPageIndex();
        // Targets count pages from 1, the deleted indexes from 0. With indexes 1 and 3 deleted, a
        // target on page 2 has index 1 and gets -1.
        if (deleted.contains(int(page - 1))) {
            bookmark->destination = cloneDestinationToPage(destination, -1);
            return;
        }
        // Counts the deleted pages before the target. With indexes 1 and 3 deleted, a target on
        // page 5 has two of them before it and becomes page 3.
        const auto below = std::count_if(deleted.begin(), deleted.end(), [&](int d) { return d < page - 1; });
        if (below > 0 && page >= 1)
            bookmark->destination = cloneDestinationToPage(destination, page - below);
    });
    commitBookmarks();
}

void OFDBookmarkModel::adjustForInsertedPages(const QList<int>& inserted)
{
    if (inserted.isEmpty())
        return;
    // Takes the first entry as the start of the run, so the indexes must be ascending and
    // adjacent.
    const int first = inserted.first();
    const int n = inserted.size();
    forEachBookmark([&](COFDBookmark_Realize* bookmark) {
        IPDFDestination* destination = bookmark->destination.get();
        const int64_t page = destination ? destination->GetPageIndex() : 0;
        // page is 1-based and first 0-based, so page > first includes the page that stood where
        // the run begins. With indexes 2 and 3 inserted, page 3 becomes 5 and page 2 stays.
        if (page >= 1 && page > first)
            bookmark->destination = cloneDestinationToPage(destination, page + n);
    });
    commitBookmarks();
}

// Targets without a page, or with a number below 1, are left out, so newNumber receives numbers
// from 1 up. The list is committed just when a target really changed.
void OFDBookmarkModel::remapPages(const std::function<int64_t(int64_t)>& newNumber)
{
    bool changed = false;
    forEachBookmark([&](COFDBookmark_Realize* bookmark) {
        IPDFDestination* destination = bookmark->destination.get();
        const int64_t page = destination ? destination->GetPageIndex() : 0;
        if (page < 1)
            return;
        const int64_t now = newNumber(page);
        if (now != page) {
            bookmark->destination = cloneDestinationToPage(destination, now);
            changed = true;
        }
    });
    if (changed)
        commitBookmarks();
}
