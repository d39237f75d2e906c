#pragma once

#include "tools/CursorHandler.h"

#include <QList>
#include <QPainterPath>

#include <memory>

class DocumentDetail;
class InkEraser;
class PageGraphicsItem;

// Erases parts of ink strokes: a left drag over a page cuts every ink annotation that the
// eraser's outline (the pointer's track, 5 points wide in page space) crosses, live, and the
// release records the whole gesture as one undo step. A gesture stays on the page it began
// on. The tool stays current after a gesture.
class InkEraserCursorHandler : public CursorHandler {
    Q_OBJECT
public:
    enum Action { Press = 0, Move = 1 };

    explicit InkEraserCursorHandler(QGraphicsView* view);
    ~InkEraserCursorHandler() override;

    int kind() override { return InkEraserKind; }
    bool mousePressEvent(QMouseEvent* event) override;
    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseEvent(QMouseEvent* event) override;

    void handleIntersectInks(QMouseEvent* event, Action action);
    bool hasEraserFor(const PageAnnotation::Ptr& annotation) const;

    QPainterPath eraserPath() const { return m_path; }

private:

    bool m_pressed = false;
    QPainterPath m_path;
    QList<std::shared_ptr<InkEraser>> m_erasers;
    PageGraphicsItem* m_page = nullptr; // the gesture's page; not owned
};
