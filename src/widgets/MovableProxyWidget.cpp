/*
 * Moves the target by the distance the cursor has travelled since the last event, from press to
 * release. Positions are global, so they stay comparable even while this widget moves along with
 * its target.
 */
#include "widgets/MovableProxyWidget.h"

#include <QCursor>

MovableProxyWidget::MovableProxyWidget(QWidget* target, QWidget* parent) : QWidget(parent), m_target(target)
{
    setAttribute(Qt::WA_StyledBackground);
}

void MovableProxyWidget::mousePressEvent(QMouseEvent*)
{
    m_dragging = true;
    m_lastCursorPos = QCursor::pos();
}

void MovableProxyWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void MovableProxyWidget::mouseMoveEvent(QMouseEvent*)
{
    if (!m_dragging || !m_target)
        return;
    const QPoint p = QCursor::pos();
    m_target->move(m_target->x() + p.x() - m_lastCursorPos.x(), m_target->y() + p.y() - m_lastCursorPos.y());
    m_lastCursorPos = p;
}
