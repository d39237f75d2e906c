#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QMouseEvent;
class QWidget;
class QWindow;

// Makes a top-level window frameless and gives it back what the window frame did: it moves
// when the title area is dragged, maximises or restores on a double click there, and resizes
// at its edges. The window system's move and resize are used where it offers them; otherwise
// the helper moves and resizes the window itself.
//
// Controls inside the title area that must keep their own mouse input (buttons) are
// registered with setHitTestVisible(); a press on them is never taken for a move.
//
// One helper belongs to each native window (a child of its QWindow); registrations made
// before the window is managed are kept.
class FramelessWindowHelper : public QObject {
    Q_OBJECT

public:
    // Takes the window under management: frameless with title, system-menu, minimise and
    // maximise hints, its mouse events filtered. Returns its helper; null for a null window.
    static FramelessWindowHelper* manage(QWindow* window);
    // The window's helper, created (not yet managing) when missing; null for a null window.
    static FramelessWindowHelper* helperFor(QWindow* window);

    // The object, a widget of the window, keeps its own mouse input inside the title area.
    static void setHitTestVisible(QWindow* window, QObject* object, bool visible = true);
    // The widget whose rectangle is the title area; without one, the top titleBarHeight()
    // pixels of the window are.
    static void setTitleBarWidget(QWindow* window, QWidget* titleBar);

    bool isManaged() const { return m_managed; }
    bool isHitTestVisible(const QObject* object) const;

    int titleBarHeight() const { return m_titleBarHeight; }
    void setTitleBarHeight(int height) { m_titleBarHeight = height; }
    int resizeBorderWidth() const { return m_borderWidth; }
    void setResizeBorderWidth(int width) { m_borderWidth = width; }

    // The window edges (Qt::Edges) at a point in window coordinates; none while the window is
    // maximised or full screen.
    Qt::Edges edgesAt(const QPoint& pos) const;
    // True when a press at the point (window coordinates) would move the window.
    bool isInTitleArea(const QPoint& pos) const;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    explicit FramelessWindowHelper(QWindow* window);

    QWidget* windowWidget() const;
    bool onPress(QMouseEvent* event);
    bool onMove(QMouseEvent* event);
    bool onRelease(QMouseEvent* event);
    bool onDoubleClick(QMouseEvent* event);
    void updateCursor(const QPoint& pos);
    void resizeBy(const QPoint& globalPos);

    enum class Drag { None, Pending, Moving, Resizing };

    QWindow* m_window;
    bool m_managed = false;
    int m_titleBarHeight = 40;
    int m_borderWidth = 5;
    QPointer<QWidget> m_titleBar;
    QList<QPointer<QObject>> m_hitTestVisible;

    Drag m_drag = Drag::None;
    Qt::Edges m_dragEdges;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
    bool m_edgeCursor = false;
};
