#pragma once

#include "tools/CursorHandler.h"
#include "widgets/RibbonScrollControl.h"

class DocumentDetail;
class PermissionHook;
class QAction;
class QMenu;
class QToolButton;
class WindowContext;

// The ribbon page of electronic seals and overlap printing: the seal menu (seal list, offline
// and online verification) and the overlap-print mode button.
class ProtectionToolBar : public RibbonScrollControl {
    Q_OBJECT
public:
    explicit ProtectionToolBar(WindowContext* window);
    ~ProtectionToolBar() override;

    void relayoutButtons() override;

    QWidget* container() const { return m_container; }
    QToolButton* signatureButton() const { return m_signature; }
    QToolButton* overlapPrintButton() const { return m_overlap; }
    QMenu* signatureMenu() const { return m_menu; }

private:
    void onOverlapClicked(bool checked);
    void mirrorTool(const CursorHandler::Ptr& handler);
    void applyEnabled(DocumentDetail* document);
    void applySignatureButtonState();
    void onMenuAboutToShow();
    void openSealList();
    void verifyAll(bool online);

    WindowContext* m_window = nullptr;
    QWidget* m_container = nullptr;
    QToolButton* m_signature = nullptr;
    QToolButton* m_overlap = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_sealList = nullptr;
    QAction* m_verifyOffline = nullptr;
    QAction* m_verifyOnline = nullptr;
    PermissionHook* m_permissionHook = nullptr;
    bool m_signatureAllowed = false;
    // What page scripts asked of the seal button; they can only take away.
    bool m_signatureScriptEnabled = true;
};
