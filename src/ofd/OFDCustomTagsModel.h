// The custom-tag tree (semantic tree) of an OFD document for item views: one model node per
// engine node, the engine root standing for the model's hidden root.
#pragma once

#include "panels/TreeNode.h"

#include <kestrum/customtags.h>

#include <QAbstractItemModel>
#include <QList>
#include <QString>

class DocumentDetail;

class OFDCustomTagsNode : public TreeNode<OFDCustomTagsNode> {
public:
    // Appends itself to the parent's children.
    OFDCustomTagsNode(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>& node, OFDCustomTagsNode* parent);

    QString name() const { return m_name; }
    // The engine node, without an added reference; may be null.
    nsKestrum::IOFDCustomTagNode* realize() const { return m_node.get(); }
    void setRealize(const nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode>& node);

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

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    OFDCustomTagsNode* m_root;
    DocumentDetail* m_document;
};
