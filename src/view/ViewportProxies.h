#pragma once

#include "tools/CursorHandler.h"

#include <QPointF>

#include <functional>

class DocumentDetail;
class DocumentGraphicsView;
class QEvent;
class QMouseEvent;

// Gets the events of a document view's viewport before the view's own handling; answers
// whether it consumed the event.
class ViewportProxyBase {
public:
    explicit ViewportProxyBase(DocumentGraphicsView* view);
    virtual ~ViewportProxyBase();

    virtual bool viewportEvent(QEvent* event) = 0;

protected:
    DocumentGraphicsView* view() const { return m_view; }

private:
    DocumentGraphicsView* m_view; // not owned
};

// Passes the viewport's mouse, enter and leave events to the document's current tool. A
// press is never reported as consumed, so the view and the scene see it as well.
class ViewEditModeProxy : public ViewportProxyBase {
public:
    ViewEditModeProxy(DocumentGraphicsView* view, DocumentDetail* document);
    ~ViewEditModeProxy() override;

    bool viewportEvent(QEvent* event) override;

protected:
    virtual bool mousePressEvent(QMouseEvent* event);
    virtual bool mouseMoveEvent(QMouseEvent* event);
    virtual bool mouseReleaseEvent(QMouseEvent* event);
    virtual bool mouseDoubleClickEvent(QMouseEvent* event);
    virtual bool enterEvent(QEvent* event);
    virtual bool leaveEvent(QEvent* event);
    // fn(current tool), or false without one.
    virtual bool visitCursorHandler(const std::function<bool(const CursorHandler::Ptr&)>& fn);

private:
    DocumentDetail* m_document; // not owned
    Qt::MouseButtons m_buttons = Qt::NoButton;
};

// Pans the view with the left button held: the page follows the global cursor position.
class ViewHandModeProxy : public ViewportProxyBase {
public:
    explicit ViewHandModeProxy(DocumentGraphicsView* view);
    ~ViewHandModeProxy() override;

    bool viewportEvent(QEvent* event) override;

private:
    QPointF m_pressCentre;
    bool m_dragging = false;
    QPointF m_pressPosition;
};
