#pragma once

#include <QFrame>
#include <QToolButton>

class QPushButton;
class QuickAccessBar;
class WindowContext;

// The application icon at the left of the title bar; its picture comes from the style sheet.
class AppIconButton : public QToolButton {
    Q_OBJECT

public:
    using QToolButton::QToolButton;
};

// The title strip of the frameless main window: icon, title, quick-access bar and the
// minimise, maximise/restore and close buttons. Dragging the strip moves the window.
class TitleBar : public QFrame {
    Q_OBJECT

public:
    // The window is also the parent; its native window should exist already.
    explicit TitleBar(WindowContext* window);
    ~TitleBar() override;

    QuickAccessBar* quickAccessBar() const { return m_quickAccessBar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowContext* m_window;
    QuickAccessBar* m_quickAccessBar = nullptr;
    QPushButton* m_maximizeButton = nullptr;
};
