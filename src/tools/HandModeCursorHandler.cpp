/*
 * Pans the view by moving its scroll bars while the pointer is dragged. A press decides between
 * two paths: on an annotation it focuses the page and selects the annotation, anywhere else it
 * records the start position and begins a drag. Moves then either scroll or, with no drag running,
 * choose the cursor; release ends the drag. The event handlers answer false throughout.
 */
#include "tools/HandModeCursorHandler.h"

#include "annotation/AnnotationHitTester.h"
#include "document/DocumentDetail.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageContextMenus.h"
#include "view/PageGraphicsItem.h"
#include "widgets/Modal.h"

#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QScrollBar>

HandModeCursorHandler::HandModeCursorHandler(QGraphicsView* view) : SelectModeCursorHandler(view)
{
    if (view) {
        view->setMouseTracking(true);
        view->setInteractive(true);
        // mouseMoveEvent does the panning itself; Qt's ScrollHandDrag could scroll the view a
        // second time.
        view->setDragMode(QGraphicsView::NoDrag);
        setCursor(Qt::OpenHandCursor);
    }
}

int HandModeCursorHandler::kind()
{
    return HandKind;
}

void HandModeCursorHandler::setIdleCursor()
{
    setCursor(Qt::OpenHandCursor);
}

bool HandModeCursorHandler::mousePressEvent(QMouseEvent* event)
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view());
    DocumentDetail* document = documentView ? documentView->documentDetail() : nullptr;
    if (auto* page = static_cast<PageGraphicsItem*>(pageItemAt(event))) {
        const PageAnnotation::Ptr annotation = AnnotationHitTester(page).hitTest(pagePointAt(event).point);
        if (annotation) {
            if (document)
                document->setFocusItem(page);
            page->annotationLayerItem();
            page->setLayerMode(1);
            page->annotationLayerItem()->selectAnnotation(annotation);
            // Leaves before m_dragging is set, so moves after this press do not pan.
            return false;
        }
        if (document)
            document->setFocusItem(nullptr);
    }
    if (view()) {
        m_dragging = true;
        m_lastX = qRound(event->localPos().x());
        m_lastY = qRound(event->localPos().y());
    }
    setCursor(Qt::ClosedHandCursor);
    return false;
}

bool HandModeCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView* graphicsView = view();
    if (m_dragging && graphicsView) {
        const int x = qRound(event->localPos().x());
        const int y = qRound(event->localPos().y());
        QScrollBar* vertical = graphicsView->verticalScrollBar();
        QScrollBar* horizontal = graphicsView->horizontalScrollBar();
        // The bars move against the pointer so that the page follows it: from y 200 to 230 the
        // step is -30 and a bar at 500 goes to 470. qMin caps the upper end, and QScrollBar keeps
        // the value from falling below its minimum.
        vertical->setValue(qMin(vertical->value() + (m_lastY - y), vertical->maximum()));
        horizontal->setValue(qMin(horizontal->value() + (m_lastX - x), horizontal->maximum()));
        // Each move is measured from the one before; keeping the press position would add the
        // whole distance again every time.
        m_lastX = x;
        m_lastY = y;
        return false;
    }
    if (auto* page = static_cast<PageGraphicsItem*>(pageItemAt(event))) {
        if (AnnotationHitTester(page).hitTest(pagePointAt(event).point))
            setAnnotationCursor();
        else
            setIdleCursor();
    }
    return false;
}

bool HandModeCursorHandler::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    setIdleCursor();
    return false;
}

bool HandModeCursorHandler::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view());
    DocumentDetail* document = documentView ? documentView->documentDetail() : nullptr;
    // Its entries work on the document: it goes with it.
    Modal<HandModePageMenu> menu(document, nullptr);
    menu.endWith(document);
    menu->exec(event->screenPos());
    return false;
}
