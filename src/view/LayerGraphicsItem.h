#pragma once

#include "items/GraphicsItem.h"
#include "tools/CursorHandler.h"

#include <functional>
#include <memory>

class DocumentDetail;
class PageGraphicsItem;

// Base of the page item and of the layers that lie over a page in its coordinates. Scene
// mouse, hover and context-menu events go to the document's current tool.
class LayerGraphicsItem : public GraphicsItem {
public:
    LayerGraphicsItem(DocumentDetail* document, PageGraphicsItem* pageItem, QGraphicsItem* parent);
    ~LayerGraphicsItem() override;

    // Cleared when the item goes; see LayerPointer.
    std::weak_ptr<LayerGraphicsItem*> tracker() const { return m_tracker; }

    DocumentDetail* documentDetail() const { return m_document; }
    PageGraphicsItem* pageItem() const { return m_pageItem; }
    // Calls fn with the document's current tool when there is one.
    void visitCursorHandler(const std::function<void(const CursorHandler::Ptr&)>& fn) const;

protected:
    void setPageItem(PageGraphicsItem* pageItem) { m_pageItem = pageItem; }

    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    DocumentDetail* m_document; // not owned
    PageGraphicsItem* m_pageItem; // not owned
    std::shared_ptr<LayerGraphicsItem*> m_tracker;
};

// A pointer to a layer or page item that reads null once the item is deleted (pages are
// rebuilt on reload, page deletion and reordering).
template <class T>
class LayerPointer {
public:
    LayerPointer() = default;
    LayerPointer(T* item) { *this = item; }
    LayerPointer& operator=(T* item)
    {
        m_tracker = item ? item->tracker() : std::weak_ptr<LayerGraphicsItem*>();
        return *this;
    }
    T* get() const { return fromTracker(m_tracker); }
    // The item a tracker follows; null once it is deleted.
    static T* fromTracker(const std::weak_ptr<LayerGraphicsItem*>& tracker)
    {
        const std::shared_ptr<LayerGraphicsItem*> alive = tracker.lock();
        return alive ? static_cast<T*>(*alive) : nullptr;
    }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }

private:
    std::weak_ptr<LayerGraphicsItem*> m_tracker;
};
