#include "view/LayerGraphicsItem.h"

#include "document/DocumentDetail.h"

LayerGraphicsItem::LayerGraphicsItem(DocumentDetail* document, PageGraphicsItem* pageItem,
                                     QGraphicsItem* parent)
    : QGraphicsItem(parent), m_document(document), m_pageItem(pageItem)
{
    setFlag(QGraphicsItem::ItemClipsChildrenToShape);
}

void LayerGraphicsItem::visitCursorHandler(const std::function<void(const CursorHandler::Ptr&)>& fn) const
{
    if (!m_document || !fn)
        return;
    if (CursorHandler::Ptr handler = m_document->cursorHandler())
        fn(handler);
}
