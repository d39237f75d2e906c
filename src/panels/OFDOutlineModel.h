#pragma once

#include "panels/BookmarkValues.h"
#include "panels/TreeNode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>

#include <functional>

class DocumentDetail;

// One item of an outline; the root has no engine bookmark.
class OFDOutlineNode : public TreeNode<OFDOutlineNode> {
public:
    OFDOutlineNode(nsKestrum::PdfAutoPtr<nsKestrum::IPDFBookmark> bookmark, OFDOutlineNode* parent);

    QString title() const { return m_title; }
    // False when the title is already equal.
    bool setTitle(const QString& title);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFBookmark> bookmark() const { return m_bookmark; }
    void setBookmark(nsKestrum::PdfAutoPtr<nsKestrum::IPDFBookmark> bookmark) { m_bookmark = std::move(bookmark); }
    quint64 key() const { return m_key; }
    void setKey(quint64 key) { m_key = key; }

private:
    QString m_title;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFBookmark> m_bookmark;
    quint64 m_key = 0;
};

// The outline tree of a document (PDF bookmarks, OFD outline) mirrored for a tree view. Adds,
// removals, renames, new targets and drag-and-drop moves are undo commands; a moved item is
// re-created in the engine at its new place with everything below it. Edits are refused, before anything
// changes, while the document is being saved.
class OFDOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr const char* kMimeType = "TreeView/Item";

    OFDOutlineModel(DocumentDetail* document, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFBookmarkTree>& tree,
                    QObject* parent);
    ~OFDOutlineModel() override;

    void setOutlineTree(const nsKestrum::PdfAutoPtr<nsKestrum::IPDFBookmarkTree>& tree);
    void setDefaultTitle(const QString& title) { m_defaultTitle = title; }
    QString defaultTitle() const { return m_defaultTitle; }
    DocumentDetail* document() const { return m_document; }

    OFDOutlineNode* nodeFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromNode(OFDOutlineNode* node) const;
    OFDOutlineNode* rootNode() const { return m_root; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    // A new target, undoably.
    void setDestination(const QModelIndex& index, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& destination);
    bool updateNode(const QModelIndex& index, const std::function<void(OFDOutlineNode*)>& change);
    // For the undo commands: puts held nodes back under parent from row on (each with its whole
    // subtree re-created in the engine), or takes them out wherever they stand.
    bool insertRowsWith(int row, OFDOutlineNode* parent, const QList<OFDOutlineNode*>& nodes);
    bool removeRowsWith(const QList<OFDOutlineNode*>& nodes);
    // Puts a node that stands in the tree at row of parent to (the row it has afterwards).
    bool moveNode(OFDOutlineNode* node, OFDOutlineNode* to, int row);

private:
    void build(OFDOutlineNode* node, int depth, int* budget);
    void registerNode(OFDOutlineNode* node);
    // Gives a node that stands in the tree a new engine bookmark at its place, with the title
    // and target of its old one, then does the same for its children.
    void recreateSubtree(OFDOutlineNode* node);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> currentViewDestination() const;
    bool isInside(OFDOutlineNode* node, OFDOutlineNode* ancestor) const;

    OFDOutlineNode* m_root;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFBookmarkTree> m_tree;
    QString m_defaultTitle;
    DocumentDetail* m_document;
    // The item the view removes by itself after a drop the model carried out as a move.
    OFDOutlineNode* m_skipRemoval = nullptr;
    QHash<quint64, OFDOutlineNode*> m_nodes;
    QSet<OFDOutlineNode*> m_detached;
    quint64 m_lastKey = 0;
    quint64 m_token;
};
