#include "tools/SelectModeCursorHandler.h"

#include "tools/MultiPageTextSelection.h"

#include <QGraphicsView>

SelectModeCursorHandler::SelectModeCursorHandler(QGraphicsView* view) : CursorHandler(view)
{
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        view->setAttribute(Qt::WA_MouseTracking);
        setCursor(Qt::ArrowCursor);
        m_textSelection = std::make_shared<MultiPageTextSelection>(view);
    }
}

SelectModeCursorHandler::~SelectModeCursorHandler() = default;

int SelectModeCursorHandler::kind()
{
    return SelectKind;
}

void SelectModeCursorHandler::clearTemporaryItem()
{
    if (m_textSelection)
        m_textSelection->clear();
    m_textSelection.reset();
}

bool SelectModeCursorHandler::hasTextSelection() const
{
    return m_textSelection && m_textSelection->hasSelectedText();
}
