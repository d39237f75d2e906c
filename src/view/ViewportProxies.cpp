/*
 * Two handlers for a document view's viewport events, each answering whether the event is used up.
 * In edit mode the event type picks a virtual handler, which hands the event to the document's
 * current tool through visitCursorHandler; the tool's answer goes back to the caller except for
 * presses. In hand mode a left press records an anchor, later moves centre the view relative to
 * that anchor, and a release ends the drag.
 */
#include "view/ViewportProxies.h"

#include "document/DocumentDetail.h"
#include "view/DocumentGraphicsView.h"

#include <QCursor>
#include <QMouseEvent>

ViewportProxyBase::ViewportProxyBase(DocumentGraphicsView* view) : m_view(view) {}

ViewportProxyBase::~ViewportProxyBase() = default;

// ---- edit mode

ViewEditModeProxy::ViewEditModeProxy(DocumentGraphicsView* view, DocumentDetail* document)
    : ViewportProxyBase(view), m_document(document)
{
}

ViewEditModeProxy::~ViewEditModeProxy() = default;

bool ViewEditModeProxy::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // After a press this includes the new button, after a release it leaves out the released
        // one. With left and right held, letting go of left keeps right in m_buttons, so moves
        // still reach the tool.
        m_buttons = mouse->buttons();
        mousePressEvent(mouse);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_buttons = mouse->buttons();
        return mouseReleaseEvent(mouse);
    }
    case QEvent::MouseButtonDblClick:
        return mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        // With neither mouse tracking nor a recorded button, the move is left to the view.
        if (view()->hasMouseTracking() || m_buttons != Qt::NoButton)
            return mouseMoveEvent(static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::Enter:
        return enterEvent(event);
    case QEvent::Leave:
        return leaveEvent(event);
    default:
        return false;
    }
}

bool ViewEditModeProxy::mousePressEvent(QMouseEvent* event)
{
    return visitCursorHandler([event](const CursorHandler::Ptr& handler) { return handler->mousePressEvent(event); });
}

bool ViewEditModeProxy::mouseMoveEvent(QMouseEvent* event)
{
    return visitCursorHandler([event](const CursorHandler::Ptr& handler) { return handler->mouseMoveEvent(event); });
}

bool ViewEditModeProxy::mouseReleaseEvent(QMouseEvent* event)
{
    return visitCursorHandler([event](const CursorHandler::Ptr& handler) { return handler->mouseReleaseEvent(event); });
}

bool ViewEditModeProxy::mouseDoubleClickEvent(QMouseEvent* event)
{
    return visitCursorHandler(
        [event](const CursorHandler::Ptr& handler) { return handler->mouseDoubleClickEvent(event); });
}

bool ViewEditModeProxy::enterEvent(QEvent* event)
{
    return visitCursorHandler([event](const CursorHandler::Ptr& handler) { return handler->enterEvent(event); });
}

bool ViewEditModeProxy::leaveEvent(QEvent* event)
{
    return visitCursorHandler([event](const CursorHandler::Ptr& handler) { return handler->leaveEvent(event); });
}

bool ViewEditModeProxy::visitCursorHandler(const std::function<bool(const CursorHandler::Ptr&)>& fn)
{
    if (!m_document || !fn)
        return false;
    // Held for the call: the tool may replace itself meanwhile.
    CursorHandler::Ptr handler = m_document->cursorHandler();
    return handler ? fn(handler) : false;
}

// ---- hand mode

ViewHandModeProxy::ViewHandModeProxy(DocumentGraphicsView* view) : ViewportProxyBase(view) {}

ViewHandModeProxy::~ViewHandModeProxy() = default;

bool ViewHandModeProxy::viewportEvent(QEvent* event)
{
    DocumentGraphicsView* v = view();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_dragging = true;
            m_pressPosition = QCursor::pos();
            const QRect area = v->viewport()->rect();
            // The scene point in the middle of the viewport stays fixed for the whole drag. Each
            // move is worked out from it and not from the previous move, so rounding while
            // scrolling does not add up.
            m_pressCentre = v->mapToScene(QPoint((area.right() - area.left()) / 2, (area.bottom() - area.top()) / 2));
            v->viewport()->setCursor(Qt::ClosedHandCursor);
        }
        return true;
    case QEvent::MouseMove:
        if (m_dragging) {
            // Press minus current position: the centre moves against the cursor, so the page moves
            // with it. At zoom 2, a move of 40 px to the right gives -40, and the centre goes 20
            // scene units to the left.
            const QPointF delta = m_pressPosition - QPointF(QCursor::pos());
            const double m = v->transform().m11();
            // A quarter-turn rotation makes m11 zero; the move is then consumed without panning.
            if (m != 0)
                v->centerOn(m_pressCentre + delta / m);
        }
        return true;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        v->viewport()->setCursor(Qt::OpenHandCursor);
        return true;
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}
