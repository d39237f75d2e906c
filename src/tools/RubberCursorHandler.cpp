/*
 * Lets the user drag a rectangle over a page and turns it into an area highlight annotation. The
 * press creates a rubber band as a child of the page, moves shift its end point, and the release
 * maps its rectangle to page space, has the annotation created and adds it to the document. The
 * band's parent decides the page throughout, whichever page the pointer is over later.
 */
#include "tools/RubberCursorHandler.h"

#include "annotation/AnnotationCreator.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "items/PageBounds.h"
#include "tools/AnnotationCreation.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageSpace.h"
#include "view/RubberGraphicsItem.h"

#include <QGraphicsView>
#include <QMouseEvent>

namespace {

// Without a view or an item the answer is (0, 0).
QPointF pointIn(QGraphicsView* view, QMouseEvent* event, QGraphicsItem* item)
{
    // The highlighted area stays on its page.
    return view && item ? PageBounds::pointOnPage(item, item->mapFromScene(view->mapToScene(event->localPos().toPoint())))
                        : QPointF();
}

} // namespace

RubberCursorHandler::RubberCursorHandler(QGraphicsView* view) : CursorHandler(view)
{
    setCursor(CrossCursor);
}

RubberCursorHandler::~RubberCursorHandler()
{
    deleteRubberItem();
}

void RubberCursorHandler::clearTemporaryItem()
{
    deleteRubberItem();
}

void RubberCursorHandler::deleteRubberItem()
{
    delete m_rubberItem;
    m_rubberItem = nullptr;
}

bool RubberCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    QGraphicsItem* page = pageItemAt(event);
    if (!page)
        return false;
    // A band that still exists is reused and stays on its own page, which is why the point below
    // is taken in its parent's coordinates.
    if (!m_rubberItem)
        m_rubberItem = new RubberGraphicsItem(page);
    const QPointF point = pointIn(view(), event, m_rubberItem->parentItem());
    m_rubberItem->setStartPoint(point);
    m_rubberItem->setEndPoint(point);
    m_rubberItem->setBrush(QBrush(QColor(QStringLiteral("#66ffff01")), Qt::SolidPattern));
    return true;
}

bool RubberCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(CrossCursor);
    // The left button must be the only one held; with a second button down the band stays as it
    // is.
    if (event->buttons() != Qt::LeftButton)
        return false;
    const PagePoint at = pagePointAt(event);
    // The band keeps the coordinates of the page it was started on.
    if (at.found && m_rubberItem)
        m_rubberItem->setEndPoint(pointIn(view(), event, m_rubberItem->parentItem()));
    return at.found;
}

bool RubberCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_rubberItem)
        return false;
    // Letting go off the pages cancels the drag without finishing the tool, so another drag can
    // follow.
    if (!pageItemAt(event)) {
        deleteRubberItem();
        return false;
    }
    auto* page = asPageItem(m_rubberItem->parentItem());
    m_rubberItem->setEndPoint(pointIn(view(), event, m_rubberItem->parentItem()));
    const QRectF rect = m_rubberItem->boundingRect();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    auto* documentView = qobject_cast<DocumentGraphicsView*>(view());
    DocumentDetail* document = documentView ? documentView->documentDetail() : nullptr;
    // Without a page transform or a document no annotation is made, yet the tool still finishes
    // and the band is removed.
    if (context && document) {
        // The band's rectangle is in item coordinates, while the annotation is created in page
        // space; normalizing keeps width and height from being negative after the mapping.
        const QRectF pageRect = context->mapRectToPage(rect).normalized();
        annotatedPageOf(page)->pdfDocPage(true);
        const CursorHandler::Ptr self = document->cursorHandler();
        const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
            document, annotatedPageOf(page), [pageRect](AnnotationCreator& c) { return c.createAreaHighlight(pageRect); });
        AnnotationCreation::add(document, created, true);
    }
    finishTool();
    deleteRubberItem();
    return true;
}
