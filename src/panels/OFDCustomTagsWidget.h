#pragma once

#include "panels/NavigateBarBase.h"

class OFDCustomTagsModel;
class QModelIndex;

// The side panel "公文语义树": the custom-tag tree of an OFD document, with adding, renaming and
// removing nodes, the default official-document tree for a document without one, the export as
// XML, and the tagged content of a clicked leaf highlighted on the pages. Built on its first
// show. Edits need the edit permission and wait while the document saves.
class OFDCustomTagsWidget : public NavigateBarTreeWidgetBase {
    Q_OBJECT
public:
    OFDCustomTagsWidget(DocumentDetail* document, QWidget* parent);
    ~OFDCustomTagsWidget() override;

    OFDCustomTagsModel* model() const { return m_model; }
    // The text tagged by the leaf at the path below the root 电子公文 (also before the first
    // show); empty for a branch, a missing or malformed path.
    QString taggedText(const QString& tagPath) const;
    // Writes the tree as XML to path (".xml" added when missing); false with a message when the
    // tree holds a name XML cannot carry or the file cannot be written.
    bool exportTo(const QString& path);

public slots:
    void onUpdateView();
    // A warning box with the title, or a tip box without one.
    void message(const QString& title, const QString& message);
    void reloadModel();
    void showContextMenu();
    void updateButtons();
    void exportCustomTagsXml();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void initializeWidget();
    void setModel(OFDCustomTagsModel* model);
    void onAddClicked();
    void onDeleteClicked();
    void createDefaultTree();
    void addChild(const QModelIndex& index);
    // Whether the tree counts as empty (the add button then offers the default tree).
    bool treeIsEmpty() const;
    void locateTaggedContent(const QModelIndex& index);
    void clearHighlights();

    bool m_initialized = false;
    OFDCustomTagsModel* m_model = nullptr;
    QToolButton* m_exportButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_addButton = nullptr;
    // The document names custom tags the engine cannot read: nothing may be written over them.
    bool m_unreadable = false;
};
