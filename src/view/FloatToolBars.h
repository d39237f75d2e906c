#pragma once

#include <QWidget>
#include <QPoint>

class DocumentWindow;
class FloatItemWidget;
class HBoxLayout;
class QPropertyAnimation;
class QTimer;
class ToolButton;

// The floating tool bar over a document's page view: a child of the document main view that
// hovers over the pages (so it moves, minimises and restores with the window and never leaves
// its area), hides itself three seconds after it was shown unless the mouse rests on it, is
// dragged by its handle inside the view, and slides away to the left edge (where the side bar's
// tool strip stands in for it) and back.
class FloatToolBars : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 58;
    static constexpr int kBottomOffset = 100;
    static constexpr int kHideDelay = 3000;

    // parent: the document main view.
    FloatToolBars(QWidget* parent, DocumentWindow* context);
    ~FloatToolBars() override;

    void animateVisible(bool show);

    FloatItemWidget* itemWidget() const { return m_items; }
    ToolButton* moveHandle() const { return m_moveHandle; }
    bool isCollapsed() const { return m_collapsed; }
    bool isAnimating() const;
    // The bar's place in the main view.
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
    void paintEvent(QPaintEvent* event) override;

private:
    void onHideTimeout();
    void dragTo(const QPoint& cursor);
    void recordPosition();
    void followViewSize();
    QWidget* anchor() const;

    int m_margin = 5;
    QWidget* m_panel = nullptr;
    QWidget* m_row = nullptr;
    HBoxLayout* m_rowLayout = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    QTimer* m_hideTimer = nullptr;
    ToolButton* m_moveHandle = nullptr;
    FloatItemWidget* m_items = nullptr;
    // The cursor's global position while the handle is dragged.
    QPoint m_globalPos;
    QPoint m_relativePos;
    bool m_pressed = false;
    bool m_collapsed = false;
    // Set on the first placement; the view's resizes are followed only after it.
    bool m_placed = false;
    int m_bottomOffset = kBottomOffset;
};
