#pragma once

#include "tools/AnnotationCursorHandler.h"
#include "view/LayerGraphicsItem.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>

class DocumentDetail;
class PageGraphicsItem;
class TextAnnotGraphicsItem;

// The tool that puts new text on a page: a click opens an empty text item at the click point,
// a drag one over the dragged rectangle (moved inside the page when it goes past an edge), the
// user types into it, and the next click, or leaving the tool or closing the document, makes it
// a typewriter or text-box annotation (one undo step); a text left empty makes none. Without
// keep-tool the tool is used once and the select tool follows.
class TextAnnotCursorHandler : public AnnotationCursorHandler {
    Q_OBJECT
public:
    // textKind: 1 typewriter, 2 text box.
    TextAnnotCursorHandler(QGraphicsView* view, int textKind);
    ~TextAnnotCursorHandler() override;

    int kind() override { return TextAnnotKind; }
    // A typewriter tool and a text-box tool replace each other.
    int subKind() override { return m_kind; }
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    // Drops the text being typed (the document is reloaded).
    void clearTemporaryItem() override;

    // The text being typed; null when none.
    TextAnnotGraphicsItem* pendingItem() const { return m_pendingItem; }

protected slots:
    // Makes the text being typed an annotation on the page it was opened on.
    void onItemFoucsOut() override;

private:
    // drawn: the rectangle a drag made, else empty.
    void openText(PageGraphicsItem* page, const QRectF& drawn);

    int m_kind;
    QPointF m_pressPoint;
    QPointF m_itemPosition;
    // The page of the last press, taken by the release that opens the text there.
    LayerPointer<PageGraphicsItem> m_pressPage;
    QPointer<TextAnnotGraphicsItem> m_pendingItem; // goes with its page's layer
    bool m_firstPress = true;
};
