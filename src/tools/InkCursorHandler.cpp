/*
 * Draws a freehand stroke with the left button and turns it into an ink annotation. Press creates
 * a temporary item on the page, moves add points to it, and release converts the points to page
 * space, has the annotation made on the worker, adds it as an undo step and selects it. The item
 * and its page are set and cleared together, and the item may be used only while the page pointer
 * is not null.
 */
#include "tools/InkCursorHandler.h"

#include "annotation/AnnotationCreator.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "items/InkGraphicsItem.h"
#include "tools/AnnotationCreation.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <QMouseEvent>

InkCursorHandler::InkCursorHandler(QGraphicsView* view) : AnnotationCursorHandler(view)
{
    setCursor(PenCursor);
}

InkCursorHandler::~InkCursorHandler()
{
    deleteDrawingItem();
}

InkGraphicsItem* InkCursorHandler::drawingItem() const
{
    return m_drawingPage ? m_drawingItem : nullptr;
}

void InkCursorHandler::clearTemporaryItem()
{
    deleteDrawingItem();
}

// A page that has gone took its drawing item with it.
void InkCursorHandler::deleteDrawingItem()
{
    if (m_drawingPage)
        delete m_drawingItem;
    m_drawingItem = nullptr;
    m_drawingPage = nullptr;
}

// Null as well when the pointer is over another page: points there are in that page's coordinates
// and are left out of the stroke.
PageGraphicsItem* InkCursorHandler::strokePageAt(QMouseEvent* event) const
{
    QGraphicsItem* page = pageItemAt(event);
    if (!page || !m_drawingItem || page != m_drawingPage.get())
        return nullptr;
    return static_cast<PageGraphicsItem*>(page);
}

bool InkCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    auto* page = static_cast<PageGraphicsItem*>(pageItemAt(event));
    if (!page)
        return false;
    // Drops a stroke that no release finished, before m_drawingItem is overwritten.
    deleteDrawingItem();
    m_drawingItem = new InkGraphicsItem(page);
    m_drawingPage = page;
    const PagePoint at = pagePointAt(event);
    if (at.found)
        m_drawingItem->appendPoint(at.point);
    return false;
}

bool InkCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(PenCursor);
    // buttons() must be exactly the left one: with the right button held too, no point is added.
    if (event->buttons() != Qt::LeftButton || !strokePageAt(event))
        return false;
    const PagePoint at = pagePointAt(event);
    if (at.found)
        m_drawingItem->appendPoint(at.point);
    return false;
}

bool InkCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pageItemAt(event))
        return false;
    // The stroke is made on the page it began on, whichever page the release is over.
    PageGraphicsItem* page = m_drawingPage.get();
    if (!page) {
        deleteDrawingItem();
        return false;
    }
    if (strokePageAt(event)) {
        const PagePoint at = pagePointAt(event);
        if (at.found)
            m_drawingItem->appendPoint(at.point);
    }
    DocumentDetail* detail = document();
    // Keeps this tool alive until the annotation is added.
    const CursorHandler::Ptr self = detail ? detail->cursorHandler() : CursorHandler::Ptr();
    if (detail)
        detail->setFocusItem(page);
    page->pdfDocPage(true);
    const QSharedPointer<PageTransform> context = page->pageContext();
    QVector<QPointF> stroke;
    // Without a context the stroke stays empty and no annotation is made.
    if (context) {
        for (const QPointF& point : m_drawingItem->points())
            stroke.append(context->mapPointFToPage(point));
    }
    PageAnnotation::Ptr created;
    if (!stroke.isEmpty()) {
        const InkStrokes strokes{stroke};
        created = AnnotationCreation::createOnWorker(
            detail, page, [strokes](AnnotationCreator& creator) { return creator.createInk(strokes); });
    }
    // A created annotation implies a document, since createOnWorker answers null without one.
    if (created) {
        AnnotationCreation::add(detail, created, true);
        page->annotationLayerItem()->selectAnnotation(created);
    }
    // The temporary item goes before finishTool, which may replace this tool; self holds the tool
    // until the method returns.
    deleteDrawingItem();
    finishTool();
    return false;
}
