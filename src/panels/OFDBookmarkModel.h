#pragma once

#include "panels/BookmarkValues.h"
#include "panels/TreeNode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>

#include <functional>

class DocumentDetail;

// One OFD bookmark in the panel's tree; the root has no bookmark.
class OFDBookmarkNode : public TreeNode<OFDBookmarkNode> {
public:
    explicit OFDBookmarkNode(OFDBookmarkNode* parent = nullptr) : TreeNode<OFDBookmarkNode>(parent) {}

    QString name() const { return m_name; }
    // False when the name is already equal.
    bool setName(const QString& name);
    nsKestrum::PdfAutoPtr<nsPdfProtocol::COFDBookmark_Realize> bookmark() const { return m_bookmark; }
    void setBookmark(nsKestrum::PdfAutoPtr<nsPdfProtocol::COFDBookmark_Realize> bookmark) { m_bookmark = std::move(bookmark); }
    // The model's key of the node, for drag data.
    quint64 key() const { return m_key; }
    void setKey(quint64 key) { m_key = key; }

private:
    QString m_name;
    nsKestrum::PdfAutoPtr<nsPdfProtocol::COFDBookmark_Realize> m_bookmark;
    quint64 m_key = 0;
};

// The flat OFD bookmark list of a document as a one-column model. Adds, removals, renames and
// new targets are undo commands; the list goes to the engine after every change. Edits are
// refused, before anything changes, while the document is being saved.
class OFDBookmarkModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr const char* kMimeType = "OFDBookmarkTree/NodeData";

    OFDBookmarkModel(DocumentDetail* document, const nsKestrum::PdfAutoPtr<nsKestrum::IOFDBookmarkList>& bookmarks,
                     QObject* parent);
    ~OFDBookmarkModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;

    DocumentDetail* document() const { return m_document; }
    OFDBookmarkNode* nodeFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromNode(OFDBookmarkNode* node) const;
    OFDBookmarkNode* rootNode() const { return m_root; }
    // The list handed to the engine.
    nsKestrum::PdfAutoPtr<nsPdfProtocol::OFDBookmarkList> bookmarkList() const { return m_list; }

    // A new target, undoably.
    void setDestination(const QModelIndex& index, const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination>& destination);
    void updateNode(const QModelIndex& index, const std::function<void(OFDBookmarkNode*)>& change);
    // Puts nodes back at row (their bookmarks into the list), or takes them out; for the undo
    // commands. Both hand the list to the engine.
    void insertRowsWith(int row, const QModelIndex& parent, const QList<OFDBookmarkNode*>& nodes);
    void removeRowsWith(int row, const QModelIndex& parent, const QList<OFDBookmarkNode*>& nodes);
    // Hands the list to the engine.
    void commitBookmarks();

    // Page numbers of the targets after pages were deleted (0-based indexes: a target on a
    // deleted page gets -1, later ones move up) or inserted (one run of indexes: later targets
    // move down). Then the list goes to the engine. No undo step.
    void adjustForDeletedPages(QList<int> deleted);
    void adjustForInsertedPages(const QList<int>& inserted);
    // Gives every target the page number newNumber(old number) answers, when it differs.
    void remapPages(const std::function<int64_t(int64_t)>& newNumber);

private:
    // New node for an engine bookmark copy (or a new bookmark when null).
    OFDBookmarkNode* makeNode(const QString& name, nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> destination);
    void forEachBookmark(const std::function<void(nsPdfProtocol::COFDBookmark_Realize*)>& fn);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> currentViewDestination() const;

    OFDBookmarkNode* m_root;
    nsKestrum::PdfAutoPtr<nsPdfProtocol::OFDBookmarkList> m_list;
    DocumentDetail* m_document;
    // Nodes by key, attached or held by commands; keys in drag data are looked up here.
    QHash<quint64, OFDBookmarkNode*> m_nodes;
    QSet<OFDBookmarkNode*> m_detached;
    quint64 m_lastKey = 0;
    quint64 m_token;
};
