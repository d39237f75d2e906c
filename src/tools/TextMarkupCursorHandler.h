#pragma once

#include "tools/SelectModeCursorHandler.h"

// The text markup tool: the select tool restricted to selecting text; each release turns the
// selection into markup of its kind and hands over to the select tool unless kept.
class TextMarkupCursorHandler : public SelectModeCursorHandler {
    Q_OBJECT
public:
    // markupKind: a TextMarkupAnnotationType.
    TextMarkupCursorHandler(int markupKind, QGraphicsView* view);

    int kind() override;
    int subKind() override;
    bool mouseReleaseEvent(QMouseEvent* event) override;
    void setIdleCursor() override;
    void setTextCursor() override;
    void setAnnotationCursor() override;

private:
    int m_markupKind;
};
