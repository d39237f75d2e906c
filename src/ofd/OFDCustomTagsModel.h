// The custom-tag tree (semantic tree) of an OFD document for item views: one model node per
// engine node, the engine root standing for the model's hidden root. Edits change the engine
// nodes in place and write the whole tree into the document on the worker; they are not undo
// steps and mark the document modified outside its undo stack.
#pragma once

#include "panels/TreeNode.h"

#include <kestrum/customtags.h>

#include <QAbstractItemModel>
#include <QList>
#include <QString>

class DocumentDetail;

class OFDCustomTagsNode : public TreeNode<OFDCustomTagsNode> {
public:
    // Appends itself to the parent's children; named "新建语义树" until bound.
    explicit OFDCustomTagsNode(OFDCustomTagsNode* parent);
    OFDCustomTagsNode(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>& node, OFDCustomTagsNode* parent);

    QString name() const { return m_name; }
    // False for an unchanged name; the engine node takes the new one.
    bool setName(const QString& name);
    // The engine node, without an added reference; may be null.
    nsKestrum::IOFDCustomTagNode* realize() const { return m_node.get(); }
    // Binds the node to another engine node, which takes the old one's place in the parent's
    // engine children.
    void setRealize(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>& node);
    // Levels below the hidden root (its children are 1).
    int depth() const;

private:
    QString m_name;
    nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode> m_node;
};

class OFDCustomTagsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    OFDCustomTagsModel(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>& root, DocumentDetail* document,
                       QObject* parent);
    ~OFDCustomTagsModel() override;

    // Rebuilds every node from the engine tree, read on the document worker while this thread
    // waits; a null root empties the model.
    void setCustomTagsTree(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>& root);
    // The engine root, without an added reference; null when the document has no tree.
    nsKestrum::IOFDCustomTagNode* rootRealize() const { return m_root->realize(); }
    DocumentDetail* document() const { return m_document; }
    // The index's node, or the root for an invalid index.
    OFDCustomTagsNode* nodeFromIndex(const QModelIndex& index) const;
    // Drops every node and the root's engine node; the engine document is not touched.
    void clear();
    void removeIndex(const QModelIndex& index);

    // Whether the tree may change now: the document is editable and not being saved.
    bool canEdit() const;
    // Writes the tree (null: removes it) into the document on the worker and marks the
    // document modified; a refused tree is reported through sigMessage. False when refused.
    bool writeTree(nsKestrum::IOFDCustomTagNode* root);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

signals:
    // A refused edit, for the view's owner to show.
    void sigMessage(const QString& title, const QString& message);

private:
    // Appends a new leaf to the node's engine children (a leaf node becomes a branch first).
    bool appendEngineLeaf(OFDCustomTagsNode* parent, OFDCustomTagsNode* node);
    void removeEngineNode(OFDCustomTagsNode* parent, OFDCustomTagsNode* node);
    // Writes the edited tree; when the document refuses it, the tree before the edit (before,
    // with copy holding its old content) comes back in the engine nodes and the model.
    bool commitEdit(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>& before,
                    const nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>& copy);

    OFDCustomTagsNode* m_root;
    DocumentDetail* m_document;
};
