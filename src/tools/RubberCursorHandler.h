#pragma once

#include "tools/CursorHandler.h"

class RubberGraphicsItem;

// The area-highlight tool: a rectangle dragged with the left button becomes an area highlight,
// added as one undo step.
class RubberCursorHandler : public CursorHandler {
    Q_OBJECT
public:
    explicit RubberCursorHandler(QGraphicsView* view);
    ~RubberCursorHandler() override;

    int kind() override { return RubberKind; }
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    // Drops a rubber band still being dragged.
    void clearTemporaryItem() override;

    RubberGraphicsItem* rubberItem() const { return m_rubberItem; }

private:
    void deleteRubberItem();

    RubberGraphicsItem* m_rubberItem = nullptr; // a child of its page item
};
