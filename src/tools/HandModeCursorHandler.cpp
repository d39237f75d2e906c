#include "tools/HandModeCursorHandler.h"

#include <QGraphicsView>
#include <QMouseEvent>
#include <QScrollBar>

HandModeCursorHandler::HandModeCursorHandler(QGraphicsView* view) : SelectModeCursorHandler(view)
{
    if (view) {
        view->setMouseTracking(true);
        view->setInteractive(true);
        view->setDragMode(QGraphicsView::NoDrag);
        setCursor(Qt::OpenHandCursor);
    }
}

int HandModeCursorHandler::kind()
{
    return HandKind;
}

bool HandModeCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (view()) {
        m_dragging = true;
        m_lastX = qRound(event->localPos().x());
        m_lastY = qRound(event->localPos().y());
    }
    setCursor(Qt::ClosedHandCursor);
    return false;
}

bool HandModeCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView* graphicsView = view();
    if (!m_dragging || !graphicsView)
        return false;
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    QScrollBar* vertical = graphicsView->verticalScrollBar();
    QScrollBar* horizontal = graphicsView->horizontalScrollBar();
    vertical->setValue(qMin(vertical->value() + (m_lastY - y), vertical->maximum()));
    horizontal->setValue(qMin(horizontal->value() + (m_lastX - x), horizontal->maximum()));
    m_lastX = x;
    m_lastY = y;
    return false;
}

bool HandModeCursorHandler::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    return false;
}
