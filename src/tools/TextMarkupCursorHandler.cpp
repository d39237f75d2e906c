/*
 * Builds on the select tool, limited to text, and adds a step on release that turns the selection
 * into markup. The three cursor hooks are overridden to set the same cursor, so it looks alike
 * over text, annotations and empty space.
 */
#include "tools/TextMarkupCursorHandler.h"

#include "document/DocumentDetail.h"
#include "view/DocumentGraphicsView.h"

#include <QGraphicsView>
#include <QMouseEvent>

TextMarkupCursorHandler::TextMarkupCursorHandler(int markupKind, QGraphicsView* view)
    : SelectModeCursorHandler(view), m_markupKind(markupKind)
{
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        setCursor(DashedBoxCursor);
    }
    // Lets a list of annotations travel through queued signals and slots.
    qRegisterMetaType<QList<PageAnnotation::Ptr>>("QList<PageAnnotation::Ptr>");
    setSelectionFlags(SelectText);
}

int TextMarkupCursorHandler::kind()
{
    return TextMarkupKind;
}

int TextMarkupCursorHandler::subKind()
{
    return m_markupKind;
}

bool TextMarkupCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view());
    DocumentDetail* document = documentView ? documentView->documentDetail() : nullptr;
    if (QGraphicsItem* page = pageItemAt(event)) {
        if (document)
            document->setFocusItem(page);
    }
    // The band of a press off text ends here, whether or not the tool is kept.
    SelectModeCursorHandler::mouseReleaseEvent(event);
    // Comes after the base release, which ends the band, and before finishTool(), which may hand
    // over to the select tool.
    annotateSelectedText(m_markupKind, event->screenPos().toPoint());
    finishTool();
    return true;
}

void TextMarkupCursorHandler::setIdleCursor()
{
    setCursor(DashedBoxCursor);
}

void TextMarkupCursorHandler::setTextCursor()
{
    setCursor(DashedBoxCursor);
}

void TextMarkupCursorHandler::setAnnotationCursor()
{
    setCursor(DashedBoxCursor);
}
