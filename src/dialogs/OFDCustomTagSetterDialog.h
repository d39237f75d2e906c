#pragma once

#include "widgets/MoveDialogBase.h"

#include <kestrum/customtags.h>

#include <map>
#include <set>

class DocumentDetail;
class OFDCustomTagsModel;
class QModelIndex;
class QToolButton;
class QTreeView;
class QVBoxLayout;

// Binds the page objects of a text selection to one leaf of the document's semantic tree: the
// user picks the leaf, and the opener hands the selected objects to applyToSelection after an
// accepted run.
class OFDCustomTagSetterDialog : public MoveDialogBase {
    Q_OBJECT
public:
    // Page index → ids of the page objects that carry the selected text there.
    using SelectedObjects = std::map<int, std::set<int>>;

    OFDCustomTagSetterDialog(DocumentDetail* document, QWidget* parent);
    ~OFDCustomTagSetterDialog() override;

    // Replaces (update mode) or extends (append mode) the chosen leaf's objects; nothing
    // without a chosen leaf.
    void applyToSelection(const SelectedObjects& objects);
    void replaceNodeDatas(const SelectedObjects& objects);
    void appendNodeDatas(const SelectedObjects& objects);
    // Appends the objects to datas in page and id order, makes datas the leaf's collection,
    // writes the tree into the document on the worker and marks the document modified. Nothing
    // while the document saves or forbids edits.
    static void bindObjectsToLeaf(OFDCustomTagsModel* model, nsPdfProtocol::OFDCustomTagLeafRealize* leaf,
                                  const nsKestrum::PdfAutoPtr<nsPdfProtocol::OFDCustomTagDatas>& datas,
                                  const SelectedObjects& objects);

    QTreeView* treeView() const { return m_treeView; }
    nsPdfProtocol::OFDCustomTagLeafRealize* chosenLeaf() const { return m_leaf; }

public slots:
    void updateNode();
    void appendNode();

private:
    void chooseLeaf(const QModelIndex& index);
    void updateApplyButton();
    OFDCustomTagsModel* model() const;

    QVBoxLayout* m_mainLayout = nullptr;
    QTreeView* m_treeView = nullptr;
    nsPdfProtocol::OFDCustomTagLeafRealize* m_leaf = nullptr; // kept alive by the model
    DocumentDetail* m_document;
    int m_mode = 0; // 0 update, 1 append
    QToolButton* m_applyButton = nullptr;
};
