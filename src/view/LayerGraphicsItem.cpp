/*
 * Passes the scene events of a layer on to the document's cursor handler. Each event method goes
 * through visitCursorHandler, which asks the document for the handler anew, so a change of tool
 * needs no rewiring here and an event without a tool is simply not passed on. Hover moves and
 * presses also hand over the layer they happened on.
 */
#include "view/LayerGraphicsItem.h"

#include "document/DocumentDetail.h"

#include <QGraphicsSceneMouseEvent>

LayerGraphicsItem::LayerGraphicsItem(DocumentDetail* document, PageGraphicsItem* pageItem,
                                     QGraphicsItem* parent)
    : GraphicsItem(parent), m_document(document), m_pageItem(pageItem),
      m_tracker(std::make_shared<LayerGraphicsItem*>(this))
{
    setFlag(QGraphicsItem::ItemClipsChildrenToShape);
}

// Nulls the shared cell before m_tracker is released: a LayerPointer that has just locked the cell
// then reads null, and later ones find it expired.
LayerGraphicsItem::~LayerGraphicsItem()
{
    *m_tracker = nullptr;
}

void LayerGraphicsItem::visitCursorHandler(const std::function<void(const CursorHandler::Ptr&)>& fn) const
{
    if (!m_document || !fn)
        return;
    if (CursorHandler::Ptr handler = m_document->cursorHandler())
        fn(handler);
}

void LayerGraphicsItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    visitCursorHandler([event](const CursorHandler::Ptr& handler) { handler->contextMenuEvent(event); });
}

void LayerGraphicsItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    visitCursorHandler([event](const CursorHandler::Ptr& handler) { handler->sceneHoverEnterEvent(event); });
}

void LayerGraphicsItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    visitCursorHandler([this, event](const CursorHandler::Ptr& handler) { handler->sceneHoverMoveEvent(event, this); });
}

void LayerGraphicsItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    visitCursorHandler([event](const CursorHandler::Ptr& handler) { handler->sceneHoverLeaveEvent(event); });
}

// The press is accepted even without a tool, so the layer takes the rest of it.
void LayerGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    visitCursorHandler([this, event](const CursorHandler::Ptr& handler) { handler->sceneMousePressEvent(event, this); });
    // Comes after the handler, so an ignore() made there does not stand. Qt sends the moves and
    // the release to the item that accepted the press.
    event->accept();
}

void LayerGraphicsItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    visitCursorHandler([event](const CursorHandler::Ptr& handler) { handler->sceneMouseMoveEvent(event); });
}

void LayerGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    visitCursorHandler([event](const CursorHandler::Ptr& handler) { handler->sceneMouseReleaseEvent(event); });
}
