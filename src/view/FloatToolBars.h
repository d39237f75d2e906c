#pragma once

#include <QDialog>
#include <QPoint>

class FloatItemWidget;
class HBoxLayout;
class QPropertyAnimation;
class QTimer;
class ToolButton;
class WindowContext;

// The floating tool bar over a document's page view: a frameless window of its own that keeps
// its place relative to the view while the main window moves, hides itself three seconds after
// it was shown unless the mouse rests on it, is dragged by its handle, and slides away to the
// left edge (where the side bar's tool strip stands in for it) and back.
class FloatToolBars : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 58;
    static constexpr int kBottomOffset = 100;
    static constexpr int kHideDelay = 3000;

    // parent: the document main view.
    FloatToolBars(QWidget* parent, WindowContext* context);
    ~FloatToolBars() override;

    void animateVisible(bool show);

    FloatItemWidget* itemWidget() const { return m_items; }
    ToolButton* moveHandle() const { return m_moveHandle; }
    bool isCollapsed() const { return m_collapsed; }
    bool isAnimating() const;
    QPoint relativePos() const { return m_relativePos; }

signals:
    // After a slide: true once the bar is away at the left edge, false once it is back.
    void sigAnimationEnd(bool state);

public slots:
    void onAnimationStartSlot(bool isShow = false);
    void onAnimationEndSlot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void onHideTimeout();
    void dragTo(const QPoint& cursor);
    void recordPosition();
    void followContext();
    QWidget* anchor() const;

    WindowContext* m_context = nullptr;
    int m_margin = 5;
    QWidget* m_panel = nullptr;
    QWidget* m_row = nullptr;
    HBoxLayout* m_rowLayout = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    QTimer* m_hideTimer = nullptr;
    ToolButton* m_moveHandle = nullptr;
    FloatItemWidget* m_items = nullptr;
    QPoint m_globalPos;
    QPoint m_relativePos;
    bool m_pressed = false;
    bool m_collapsed = false;
    // Set on the first placement; the window's moves and resizes are followed only after it.
    bool m_placed = false;
    int m_bottomOffset = kBottomOffset;
};
