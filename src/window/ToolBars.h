#pragma once

#include <QStackedWidget>

class CommentToolBar;
class DocumentDetail;
class EditToolBar;
class PageToolBar;
class ProtectionToolBar;
class ViewToolBar;
class WindowContext;

// The ribbon: one toolbar page per ribbon tab, switched with the window's tab, enabled while
// a document is active.
class ToolBars : public QStackedWidget {
    Q_OBJECT
public:
    // The window is also the Qt parent.
    explicit ToolBars(WindowContext* window);
    ~ToolBars() override;

    CommentToolBar* commentToolBar() const { return m_comment; }
    EditToolBar* editToolBar() const { return m_edit; }
    ViewToolBar* viewToolBar() const { return m_view; }
    ProtectionToolBar* protectionToolBar() const { return m_protection; }
    PageToolBar* pageToolBar() const { return m_page; }

private:
    void applyEnabled();

    WindowContext* m_window = nullptr;
    CommentToolBar* m_comment = nullptr;
    ViewToolBar* m_view = nullptr;
    EditToolBar* m_edit = nullptr;
    PageToolBar* m_page = nullptr;
    ProtectionToolBar* m_protection = nullptr;
    // What page scripts asked; they can only take the ribbon away.
    bool m_scriptEnabled = true;
};
