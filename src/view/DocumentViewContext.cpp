/*
 * Keeps the focus item and the tool of a view consistent while they change. The focus is reached
 * through a weak tracker, so it reads as null after the item has gone, and both setters deal with
 * the outgoing value before they store the new one.
 */
#include "view/DocumentViewContext.h"

#include "tools/CursorHandler.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

int DocumentViewContext::currentPageIndex() const
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(m_view);
    return documentView ? documentView->currentPageIndex() : -1;
}

QGraphicsItem* DocumentViewContext::focusItem() const
{
    return LayerPointer<LayerGraphicsItem>::fromTracker(m_focusItem);
}

void DocumentViewContext::setFocusItem(QGraphicsItem* item)
{
    if (item == focusItem())
        return;
    LayerGraphicsItem* focus = LayerPointer<LayerGraphicsItem>::fromTracker(m_focusItem);
    if (PageGraphicsItem* previous = focus ? focus->pageItem() : nullptr)
        previous->annotationLayerItem()->clearSelection(true);
    // Null, or an item that is no LayerGraphicsItem, leaves the focus empty; the previous page's
    // selection is cleared all the same.
    auto* layer = dynamic_cast<LayerGraphicsItem*>(item);
    m_focusItem = layer ? layer->tracker() : std::weak_ptr<LayerGraphicsItem*>();
}

bool DocumentViewContext::setTool(const QSharedPointer<CursorHandler>& tool)
{
    if (m_tool) {
        // The same tool again stays; a stamp or seal tool carries its own choice and is replaced.
        if (tool && tool->kind() == m_tool->kind() && tool->subKind() == m_tool->subKind()
            && tool->kind() != CursorHandler::StampKind)
            return false;
        // Must happen while m_tool still holds the outgoing tool; a null replacement comes through
        // here too.
        if (m_tool->kind() == CursorHandler::TextAnnotKind)
            m_tool->onItemFoucsOut();
    }
    m_tool = tool;
    return true;
}

void DocumentViewContext::clearToolItems()
{
    if (m_tool)
        m_tool->clearTemporaryItem();
}
