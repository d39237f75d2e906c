#pragma once

#include "tools/CursorHandler.h"

#include <QGraphicsItem>

#include <functional>

class DocumentDetail;
class PageGraphicsItem;

// Base of the page item and of the layers that lie over a page in its coordinates.
class LayerGraphicsItem : public QGraphicsItem {
public:
    LayerGraphicsItem(DocumentDetail* document, PageGraphicsItem* pageItem, QGraphicsItem* parent);

    DocumentDetail* documentDetail() const { return m_document; }
    PageGraphicsItem* pageItem() const { return m_pageItem; }
    // Calls fn with the document's current tool when there is one.
    void visitCursorHandler(const std::function<void(const CursorHandler::Ptr&)>& fn) const;

protected:
    void setPageItem(PageGraphicsItem* pageItem) { m_pageItem = pageItem; }

private:
    DocumentDetail* m_document; // not owned
    PageGraphicsItem* m_pageItem; // not owned
};
