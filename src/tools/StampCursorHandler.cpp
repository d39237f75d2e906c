/*
 * Shows a stamp under the pointer and, on a left release, has the annotation made on the document
 * worker from the stamp's name, the point and the page box. Moves only keep the preview in step;
 * the release maps its own pointer position to page space and reads nothing from the preview. The
 * preview is a child of a page item, so the page pointer kept beside it tells whether it still
 * exists.
 */
#include "tools/StampCursorHandler.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/StampAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "items/PageBounds.h"
#include "items/StampGraphicsItem.h"
#include "tools/AnnotationCreation.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <QGraphicsView>
#include <QMouseEvent>

StampCursorHandler::StampCursorHandler(const IStampDataBase::Ptr& stamp, QGraphicsView* view)
    : AnnotationCursorHandler(view), m_stamp(stamp)
{
    qRegisterMetaType<PageAnnotation::Ptr>("PageAnnotation::Ptr");
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        setCursor(CrossCursor);
        view->setMouseTracking(true);
    }
}

StampCursorHandler::~StampCursorHandler()
{
    deleteStampPreview();
}

StampGraphicsItem* StampCursorHandler::stampPreview() const
{
    return m_stampPreviewPage ? m_stampPreview : nullptr;
}

void StampCursorHandler::deleteStampPreview()
{
    delete stampPreview();
    m_stampPreview = nullptr;
    m_stampPreviewPage = nullptr;
}

void StampCursorHandler::clearTemporaryItem()
{
    deleteStampPreview();
}

bool StampCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(CrossCursor);
    PageGraphicsItem* page = pageAt(event);
    if (!page)
        return false;
    // One preview is reused: it is created on the first page reached and handed to the next page
    // when the pointer crosses over.
    if (!stampPreview())
        m_stampPreview = new StampGraphicsItem(m_stamp, page);
    else if (m_stampPreview->parentItem() != page)
        m_stampPreview->setParentItem(page);
    m_stampPreviewPage = page;
    page->pdfDocPage(true);
    // Where the stamp will lie: inside the page, as large as fits.
    const QSizeF size = m_stampPreview->boundingRect().size();
    // The size is in the item's own coordinates, so an earlier scale does not feed into it. A
    // stamp 200 wide that is placed 100 wide gets the scale 0.5; a zero width falls back to 1.
    const QRectF placed = StampAppearance::placedRect(size, mapToItem(event, page), PageBounds::pageBoxOf(page));
    m_stampPreview->setScale(size.width() > 0 ? placed.width() / size.width() : 1.0);
    m_stampPreview->setPos(placed.topLeft());
    return false;
}

bool StampCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    PageGraphicsItem* page = event->button() == Qt::LeftButton ? pageAt(event) : nullptr;
    if (!page)
        return false;
    DocumentDetail* detail = document();
    if (detail)
        detail->setFocusItem(page);
    const QString name = m_stamp ? m_stamp->name() : QString();
    const QSharedPointer<PageTransform> context = page->pageContext();
    if (context) {
        const QPointF point = context->mapPointFToPage(mapToItem(event, page));
        // The stamp lies inside the page's box.
        const QRectF box = context->mapRectToPage(PageBounds::pageBoxOf(page)).normalized();
        const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
            detail, page, [name, point, box](AnnotationCreator& c) { return c.createStamp(name, point, box); });
        // Selected also when the tool stays.
        AnnotationCreation::add(detail, created, true);
    }
    // Also reached when the page has no context: nothing is created then, yet the preview goes and
    // the tool finishes.
    deleteStampPreview();
    finishTool();
    return false;
}

bool StampCursorHandler::escapeKeyPressed()
{
    switchToSelectMode();
    return false;
}
