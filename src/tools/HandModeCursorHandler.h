#pragma once

#include "tools/SelectModeCursorHandler.h"

// The hand tool: dragging with any button pans the view, a click on an annotation selects it
// without panning; everything else is the select tool's.
class HandModeCursorHandler : public SelectModeCursorHandler {
    Q_OBJECT
public:
    explicit HandModeCursorHandler(QGraphicsView* view);

    int kind() override;
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    // The page menu (zoom, views, bookmark, print) in place of the select tool's menus.
    bool contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void setIdleCursor() override;

private:
    bool m_dragging = false;
    int m_lastX = 0;
    int m_lastY = 0;
};
