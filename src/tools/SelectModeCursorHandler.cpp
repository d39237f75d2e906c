#include "tools/SelectModeCursorHandler.h"

#include <QGraphicsView>

SelectModeCursorHandler::SelectModeCursorHandler(QGraphicsView* view) : CursorHandler(view)
{
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        view->setAttribute(Qt::WA_MouseTracking);
    }
}

int SelectModeCursorHandler::kind()
{
    return SelectKind;
}
