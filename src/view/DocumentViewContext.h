// What an open document keeps of its main view: the view, the page item the user last worked
// on and the current tool.
#pragma once

#include <QGraphicsView>
#include <QPointer>
#include <QSharedPointer>

#include <memory>

class CursorHandler;
class LayerGraphicsItem;
class QGraphicsItem;

class DocumentViewContext {
public:
    // Null once the view is gone.
    QGraphicsView* view() const { return m_view.data(); }
    void setView(QGraphicsView* view) { m_view = view; }
    // The view's current page; -1 without a view.
    int currentPageIndex() const;

    // Null when none or when it is gone.
    QGraphicsItem* focusItem() const;
    // A new focus item clears the annotation selection of the previous one's page.
    void setFocusItem(QGraphicsItem* item);
    void clearFocusItem() { m_focusItem.reset(); }

    QSharedPointer<CursorHandler> tool() const { return m_tool; }
    // Installs the tool (null allowed); false when it is not installed: a tool of the same kind
    // and sub-kind as the current one, but for a stamp tool. An outgoing text-annotation tool
    // finishes its input first.
    bool setTool(const QSharedPointer<CursorHandler>& tool);
    // The current tool drops the items it shows for unfinished work.
    void clearToolItems();

private:
    QPointer<QGraphicsView> m_view;
    // Cleared when the item goes (LayerGraphicsItem::tracker).
    std::weak_ptr<LayerGraphicsItem*> m_focusItem;
    QSharedPointer<CursorHandler> m_tool;
};
