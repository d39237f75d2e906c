/*
 * Declares a toolbar whose widgets are created late, so the button accessors return null until
 * isBuilt() turns true; from then on the buttons follow the active document's permissions.
 */
#pragma once

#include "widgets/RibbonScrollControl.h"
#include "window/RibbonTools.h"

class DocumentDetail;
class PermissionHook;
class QToolButton;
class WindowContext;

// The ribbon page of document edits that are not annotations: the crop box, links and
// watermarks. Built when first shown.
class EditToolBar : public RibbonScrollControl {
    Q_OBJECT
public:
    explicit EditToolBar(WindowContext* window);
    ~EditToolBar() override;

    // Sizes the container to the content width before the base class lays out the buttons.
    void relayoutButtons() override;

    bool isBuilt() const { return m_built; }
    QWidget* container() const { return m_container; }
    QToolButton* cropButton() const { return m_crop; }
    QToolButton* linkButton() const { return m_link; }
    QToolButton* watermarkButton() const { return m_watermark; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void crop();
    void installLinkTool(int linkKind);
    void showWatermarks(int viewType);
    void applyEnabled(DocumentDetail* document);

    WindowContext* m_window = nullptr;
    QWidget* m_container = nullptr;
    QToolButton* m_crop = nullptr;
    QToolButton* m_link = nullptr;
    QToolButton* m_watermark = nullptr;
    // Both entries of the watermark menu, kept so that applyEnabled can switch them together with
    // m_watermark; empty until build() has run.
    QList<QAction*> m_watermarkEntries;
    PermissionHook* m_permissionHook = nullptr;
    bool m_built = false;
};
