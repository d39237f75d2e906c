#pragma once

#include "panels/NavigateBarBase.h"

#include <kestrum/values.h>

class OFDOutlineModel;
class QKeyEvent;

// What the two outline panels (PDF bookmarks, OFD outline) show differently.
struct OutlinePanelTexts {
    QString title;
    QString addButtonName;
    QString panelName;
    QString newTitle;
    QString noTargetTip;  // empty: a click on an item without target shows nothing
    QString setTargetQuestion;
    QString printNoTargetTip;
    QString deleteText, renameText, addText, addChildText, expandAllText, collapseAllText;
    QString addIconName, addChildIconName;
    bool dragAndDrop = false;
    bool expandMenuItem = false; // the expand-all entry also expands the menu's own item
};

// The common body of the outline panels: the document's outline tree (from its engine
// document) in a tree view, followed on click, edited through the model's undo commands,
// added to by Ctrl+B and the view's menus, renamed by F2.
class OutlineTreeWidget : public NavigateBarTreeWidgetBase {
    Q_OBJECT
public:
    OutlineTreeWidget(DocumentDetail* document, const OutlinePanelTexts& texts, QWidget* parent);
    ~OutlineTreeWidget() override;

    OFDOutlineModel* model() const { return m_model; }
    void setModel(OFDOutlineModel* model);
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFDestination> effectiveDestination(const QModelIndex& index) const;
    void navigateToItem(const QModelIndex& index);
    void setCurrentDestination(const QModelIndex& index);
    void addItem(const QModelIndex& item);
    void addItemWithTitle(const QString& text);
    void addSubItem(const QModelIndex& item);
    void deleteItem(const QModelIndex& item);
    // The pages printing the item would print; shows the tip when it has no target.
    QList<int> printItemPage(const QModelIndex& item);
    // The add button, Ctrl+B and the menu entry: titled by the selected text when there is some.
    void requestAdd(const QModelIndex& item);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildModel();
    void showContextMenu();
    void askSetDestination(const QModelIndex& item);
    // Whether some item with children is shown expanded (or collapsed, with expanded false).
    bool anyItemWithChildren(const QModelIndex& parent, bool expanded) const;

    OutlinePanelTexts m_texts;
    OFDOutlineModel* m_model = nullptr;
};
