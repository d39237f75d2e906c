#pragma once

#include "tools/AnnotationCursorHandler.h"
#include "view/LayerGraphicsItem.h"

class DocumentDetail;
class InkGraphicsItem;
class PageGraphicsItem;

// Free-hand writing: every left press, drag and release over a page is one stroke, drawn on a
// temporary ink item and made into an ink annotation of its own at the release (one undo
// step, selected). The stroke stays on the page it began on: points over other pages are not
// collected, and a release over no page creates nothing.
class InkCursorHandler : public AnnotationCursorHandler {
    Q_OBJECT
public:
    explicit InkCursorHandler(QGraphicsView* view);
    ~InkCursorHandler() override;

    int kind() override { return InkKind; }
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    void clearTemporaryItem() override;

    InkGraphicsItem* drawingItem() const;

private:
    // The page item under the pointer when it is the stroke's own page; null otherwise.
    PageGraphicsItem* strokePageAt(QMouseEvent* event) const;
    void deleteDrawingItem();

    InkGraphicsItem* m_drawingItem = nullptr; // owned while its page lives
    LayerPointer<PageGraphicsItem> m_drawingPage;
};
