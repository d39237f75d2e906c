#pragma once

#include <QPoint>
#include <QWidget>

// A plain widget that drags another widget (its target) along with the mouse.
class MovableProxyWidget : public QWidget {
    Q_OBJECT
public:
    MovableProxyWidget(QWidget* target, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QWidget* m_target;
    QPoint m_lastCursorPos;
    bool m_dragging = false;
};
