/*
 * Draws a link area by dragging and opens the link editor on the new link. The press stores the
 * start in m_points and creates a temporary item, moves stretch it, and the release clears both
 * and calls createLink. The link is put into the engine before the editor opens, so a cancelled
 * editor means taking it off again. The layer item follows the page under the pointer and later
 * decides the default target, while the link itself stays on the page where the drag began.
 */
#include "tools/LinkCursorHandler.h"

#include "annotation/AnnotationCreator.h"
#include "annotation/LinkAnnotation.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/LineGraphicsItem.h"
#include "items/LinkGraphicsItem.h"
#include "items/PageBounds.h"
#include "tools/AnnotationCreation.h"
#include "tools/LinkAnnotationEditing.h"
#include "tools/ShapeConstraint.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <QGraphicsView>
#include <QMouseEvent>

namespace {

// An exact comparison: Shift together with Ctrl does not count.
bool shiftAlone(const QMouseEvent* event)
{
    return event->modifiers() == Qt::ShiftModifier;
}

} // namespace

LinkCursorHandler::LinkCursorHandler(QGraphicsView* view, int linkKind)
    : AnnotationCursorHandler(view), m_actionKind(linkKind)
{
    // Qt needs the type registered to pass it through queued signals.
    qRegisterMetaType<PageAnnotation::Ptr>("PageAnnotation::Ptr");
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        view->setAttribute(Qt::WA_MouseTracking);
        setCursor(CrossCursor);
    }
}

LinkCursorHandler::~LinkCursorHandler()
{
    deleteDrawingItem();
}

void LinkCursorHandler::clearTemporaryItem()
{
    deleteDrawingItem();
}

// The pointer is reset because press, release, clearTemporaryItem and the destructor all come
// through here, and a second call must find null.
void LinkCursorHandler::deleteDrawingItem()
{
    delete m_drawingItem;
    m_drawingItem = nullptr;
}

// Maps view to scene to item and then holds the point on the page, so a drag past the edge ends at
// the page's border. Without a view or item the result is (0, 0).
QPointF LinkCursorHandler::pointIn(QMouseEvent* event, QGraphicsItem* item) const
{
    if (!view() || !item)
        return QPointF();
    // A link's area stays on its page.
    return PageBounds::pointOnPage(item, item->mapFromScene(view()->mapToScene(event->localPos().toPoint())));
}

PageGraphicsItem* LinkCursorHandler::drawingPage() const
{
    return m_drawingItem ? m_drawingItem->pageItem() : nullptr;
}

bool LinkCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    PageGraphicsItem* page = pageAt(event);
    if (!page)
        return false;
    page->pdfDocPage(true);
    page->pageContext();
    const QPointF point = pointIn(event, page);
    // A second press before a release makes two points; moves then no longer stretch the item, and
    // the release creates no link.
    m_points.append(point);
    page->setLayerMode(1);
    deleteDrawingItem();
    m_drawingItem = new LinkGraphicsItem(page->annotationLayerItem());
    m_drawingItem->setStartPoint(point);
    m_drawingItem->setEndPoint(point);
    m_drawingItem->setVisible(true);
    m_drawingItem->setStateFlags(LinkGraphicsItem::Drawing);
    return false;
}

bool LinkCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(CrossCursor);
    PageGraphicsItem* page = pageAt(event);
    if (page) {
        // Done on moves without a drag too, so the layer item names the page last under the
        // pointer.
        setLayerItem(page);
        page->pdfDocPage(true);
        page->pageContext();
    }
    if (!m_drawingItem || m_points.size() != 1)
        return false;
    // The drawing stays on the page it was started on.
    const QPointF point = pointIn(event, drawingPage());
    m_drawingItem->setEndPoint(page && shiftAlone(event) ? ShapeConstraint::squareEnd(m_points.first(), point)
                                                         : point);
    return false;
}

bool LinkCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    DocumentDetail* detail = document();
    // Keeps this tool alive while the editor runs, whatever tool is installed meanwhile.
    const CursorHandler::Ptr self = detail ? detail->cursorHandler() : CursorHandler::Ptr();
    PageGraphicsItem* page = pageAt(event);
    if (!page) {
        if (!m_drawingItem)
            return true;
        // The page and the end point are taken before the item is deleted, since drawingPage()
        // reads the page from the item.
        PageGraphicsItem* own = drawingPage();
        const QList<QPointF> points = m_points;
        const QPointF end = pointIn(event, own);
        deleteDrawingItem();
        // Cleared before createLink, because the editor runs its own event loop in which further
        // mouse events can reach this tool.
        m_points.clear();
        if (own && points.size() == 1)
            createLink(own, points.first(), end, shiftAlone(event));
        finishTool();
        return true;
    }
    setLayerItem(page);
    // A drag from the first page released over the second creates the link on the first, with the
    // second as the preset target.
    PageGraphicsItem* own = drawingPage() ? drawingPage() : page;
    if (detail)
        detail->setFocusItem(own);
    own->pdfDocPage(true);
    own->pageContext();
    const QPointF end = pointIn(event, own);
    const QList<QPointF> points = m_points;
    deleteDrawingItem();
    m_points.clear();
    // A click without a real drag creates no link, but the tool is finished all the same.
    if (points.size() == 1 && !fuzzyEqualPoint(points.first(), end))
        createLink(own, points.first(), end, shiftAlone(event));
    finishTool();
    return false;
}

void LinkCursorHandler::createLink(PageGraphicsItem* page, const QPointF& start, const QPointF& end, bool shift)
{
    DocumentDetail* detail = document();
    const QSharedPointer<PageTransform> context = page->pageContext();
    if (!detail || !context)
        return;
    // The end arrives unconstrained, so the square is worked out again here as it was for the
    // drawing.
    const QPointF last = shift ? ShapeConstraint::squareEnd(start, end) : end;
    const QPointF p1 = toQPointF(context->mapPointToPage(start));
    const QPointF p2 = toQPointF(context->mapPointToPage(last));
    // Width and height keep the sign of the drag: from (100, 700) to (180, 650) they are 80 and
    // -50.
    const QRectF rect(p1, QSizeF(p2.x() - p1.x(), p2.y() - p1.y()));
    const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
        detail, page, [rect](AnnotationCreator& creator) { return creator.createLink({rect}); });
    // The engine made nothing: nothing to edit or record.
    if (!created)
        return;
    const std::shared_ptr<LinkAnnotation> link = created->createLinkAnnotation();
    if (link)
        link->setActionKind(m_actionKind);
    // A confirmed link is recorded as added; a cancelled one, or one without a typed link, is
    // removed from the engine page where it already sits.
    if (link && openLinkAnnotEditDialog(link, rect))
        AnnotationCreation::add(detail, created, false);
    else
        LinkAnnotationEditing::removeFromPage(created);
}

bool LinkCursorHandler::openLinkAnnotEditDialog(const std::shared_ptr<LinkAnnotation>& link, const QRectF&)
{
    if (!view() || !link)
        return false;
    // The default target is the page last under the pointer.
    PageGraphicsItem* page = layerItem() ? layerItem()->pageItem() : nullptr;
    if (!page && link->pageAnnotation())
        page = link->pageAnnotation()->pageItem();
    // Page indexes count from 0 and the record's numbers from 1, so index 4 becomes page 5; with
    // no page known, page 1 is used.
    const int pageNumber = page ? page->pageIndex() + 1 : 1;
    const std::shared_ptr<LinkAnnotationCache> cache = LinkAnnotationEditing::runEditor(this, link, pageNumber);
    if (!cache)
        return false;
    // Applied directly and not as a command, since createLink records the finished link afterwards
    // and the edit should not be an undo step of its own.
    LinkAnnotationEditing::applyNow(cache, {link->pageAnnotation()});
    return true;
}
