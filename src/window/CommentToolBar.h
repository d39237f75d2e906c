#pragma once

#include "tools/CursorHandler.h"
#include "widgets/RibbonScrollControl.h"
#include "widgets/StampWidgets.h"
#include "window/RibbonTools.h"

#include <QMap>

class DocumentDetail;
class PermissionHook;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QMenu;
class QToolButton;
class WindowContext;

// The ribbon page of the annotation tools: text markup, shapes, text, ink and stamps. A click
// installs its tool in the active document; "连续添加" keeps a tool after it has made one
// annotation. No tool button stays checked once the document is back at the select or hand
// tool.
class CommentToolBar : public RibbonScrollControl {
    Q_OBJECT
public:
    explicit CommentToolBar(WindowContext* window);
    ~CommentToolBar() override;

    // The shape tool of the kind (0 line ... 6 cloud), for the shape buttons and entries.
    void activateAnnotTool(int shapeKind);
    // The main window's entry for the shapes without a button of their own.
    void selectAnnotTool(int shapeKind);
    // The text tool of the kind (1 typewriter, 2 text box).
    void activateTextTool(int textKind);

    // Programmatic clicks, as the user's click; nothing while the button is disabled.
    void clickRectangle();
    void clickOval();
    void clickArrow();
    void clickTextBox();
    void clickPencil();
    void clickEraser();

    void relayoutButtons() override;

    QWidget* container() const { return m_container; }
    QButtonGroup* buttonGroup() const { return m_group; }
    QAbstractButton* hiddenButton() const { return m_hiddenButton; }
    QCheckBox* keepToolCheckBox() const { return m_keepTool; }
    QToolButton* button(const QString& name) const;

private:
    void build();
    QToolButton* addToolButton(const QString& name, const QString& tip, RibbonTool tool);
    QToolButton* addMenuButton(const QString& name, const QString& tip, QMenu* menu);
    void addMenuEntry(QMenu* menu, const QString& key, const QString& text, RibbonTool tool, bool uncheckButtons);
    void connectWindow();
    void installTool(RibbonTool tool);
    void installHandler(DocumentDetail* document, const CursorHandler::Ptr& handler);
    void onStampSelected(const IStampDataBase::Ptr& stamp);
    void openStampPicker();
    void applyEnabled(DocumentDetail* document);
    void applyStampButtonState();

    WindowContext* m_window = nullptr;
    QWidget* m_container = nullptr;
    QButtonGroup* m_group = nullptr;
    QAbstractButton* m_hiddenButton = nullptr;
    QCheckBox* m_keepTool = nullptr;
    QMap<QString, QToolButton*> m_buttons;
    QList<QWidget*> m_strip;
    PermissionHook* m_permissionHook = nullptr;
    bool m_pageEnabled = false;
    // What page scripts asked of the "stamp" button; they can only take away.
    bool m_stampScriptEnabled = true;
};
