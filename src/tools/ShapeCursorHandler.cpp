/*
 * Draws shapes with the mouse: a preview item on the page's annotation layer follows the pointer,
 * and the annotation is created when the drawing ends. Lines, arrows, rectangles and ovals are one
 * drag from press to release. Polylines, polygons and clouds gather a vertex with each release and
 * end on a right-click or a double-click. The preview item is the main state: it remembers the
 * page the drawing belongs to, and its absence means that nothing is being drawn. Each finished
 * shape is created before the preview is deleted.
 */
#include "tools/ShapeCursorHandler.h"

#include "annotation/AnnotationCreator.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/LineGraphicsItem.h"
#include "items/PageBounds.h"
#include "items/PolygonGraphicsItem.h"
#include "items/RectangleGraphicsItem.h"
#include "tools/AnnotationCreation.h"
#include "tools/ShapeConstraint.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <QGraphicsView>
#include <QMouseEvent>

namespace {

// Compares the whole modifier set, so Shift held together with Ctrl does not constrain the shape.
bool shiftAlone(const QMouseEvent* event)
{
    return event->modifiers() == Qt::ShiftModifier;
}

} // namespace

ShapeCursorHandler::ShapeCursorHandler(int shapeKind, QGraphicsView* view)
    : AnnotationCursorHandler(view), m_shapeKind(shapeKind)
{
    // Registers the pointer type by name, which Qt needs to pass it through queued signal
    // connections.
    qRegisterMetaType<PageAnnotation::Ptr>("PageAnnotation::Ptr");
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        view->setMouseTracking(true);
        setCursor(CrossCursor);
    }
}

ShapeCursorHandler::~ShapeCursorHandler()
{
    deleteDrawingItem();
}

// The kinds listed here are cast to ShapeGraphicsItemByTwoPoint without a check when the mouse is
// pressed or moved. A kind added here therefore needs an item of that class in makeDrawingItem().
bool ShapeCursorHandler::isTwoPointShape() const
{
    return m_shapeKind == ShapeGraphicsItem::LineShape || m_shapeKind == ShapeGraphicsItem::RectangleShape
        || m_shapeKind == ShapeGraphicsItem::OvalShape || m_shapeKind == ShapeGraphicsItem::ArrowShape;
}

void ShapeCursorHandler::clearTemporaryItem()
{
    deleteDrawingItem();
}

void ShapeCursorHandler::deleteDrawingItem()
{
    // Deleting null is allowed, and the pointer is reset at once, so this can be called again from
    // the release, clearTemporaryItem() or the destructor.
    delete m_drawingItem;
    m_drawingItem = nullptr;
}

// Goes from view to scene to item coordinates and then through PageBounds. The mouse position is
// rounded to whole pixels first, so 12.6 becomes 13. Without a view or an item the result is (0,
// 0).
QPointF ShapeCursorHandler::pointIn(QMouseEvent* event, QGraphicsItem* item) const
{
    if (!view() || !item)
        return QPointF();
    // A drawing stays on its page.
    return PageBounds::pointOnPage(item, item->mapFromScene(view()->mapToScene(event->localPos().toPoint())));
}

PageGraphicsItem* ShapeCursorHandler::drawingPage() const
{
    return m_drawingItem ? m_drawingItem->pageItem() : nullptr;
}

// The item is created on the page's annotation layer. An unknown kind gives null, which the
// callers take as no drawing.
ShapeGraphicsItem* ShapeCursorHandler::makeDrawingItem(PageGraphicsItem* page) const
{
    AnnotationLayerGraphicsItem* layer = page->annotationLayerItem();
    switch (m_shapeKind) {
    case ShapeGraphicsItem::LineShape:
        return new LineGraphicsItem(layer);
    case ShapeGraphicsItem::RectangleShape:
        return new RectangleGraphicsItem(layer);
    case ShapeGraphicsItem::PolylineShape:
        return new PolylineGraphicsItem(layer);
    case ShapeGraphicsItem::PolygonShape:
        return new PolygonGraphicsItem(layer);
    case ShapeGraphicsItem::OvalShape:
        return new OvalGraphicsItem(layer);
    case ShapeGraphicsItem::ArrowShape:
        return new ArrowGraphicsItem(layer);
    case ShapeGraphicsItem::CloudShape:
        return new CloudGraphicsItem(layer);
    default:
        return nullptr;
    }
}

bool ShapeCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    PageGraphicsItem* page = pageAt(event);
    if (!page)
        return false;
    page->pdfDocPage(true);
    const QPointF point = pointIn(event, page);
    m_points.append(point);
    page->pageContext();
    page->setLayerMode(1);
    if (isTwoPointShape()) {
        // A drag starts afresh, so a leftover preview is thrown away. The vertex shapes take the
        // other branch and keep their item from click to click, because it holds the vertices
        // gathered so far.
        deleteDrawingItem();
        m_drawingItem = makeDrawingItem(page);
        auto* twoPoint = static_cast<ShapeGraphicsItemByTwoPoint*>(m_drawingItem);
        twoPoint->setStartPoint(point);
        // Both ends start at the pressed point, so the preview has no extent until the first move.
        twoPoint->setEndPoint(point);
    } else if (!m_drawingItem) {
        m_drawingItem = makeDrawingItem(page);
    }
    if (m_drawingItem) {
        m_drawingItem->setVisible(true);
        m_drawingItem->setStateFlags(ShapeGraphicsItem::Drawing);
    }
    return false;
}

bool ShapeCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(CrossCursor);
    PageGraphicsItem* page = pageAt(event);
    if (!page) {
        // Between pages or outside them a drag still follows the pointer, measured against its own
        // page. The vertex shapes keep their last tracking point instead.
        if (isTwoPointShape() && m_drawingItem && drawingPage())
            static_cast<ShapeGraphicsItemByTwoPoint*>(m_drawingItem)->setEndPoint(pointIn(event, drawingPage()));
        return false;
    }
    page->pdfDocPage(true);
    page->pageContext();
    if (!m_drawingItem)
        return false;
    // The drawing stays on the page it was started on.
    QGraphicsItem* own = drawingPage() ? static_cast<QGraphicsItem*>(drawingPage()) : page;
    const QPointF point = pointIn(event, own);
    if (isTwoPointShape()) {
        // One stored point means that the button was pressed and the drag is still open; the
        // release clears the list.
        if (m_points.size() == 1) {
            auto* twoPoint = static_cast<ShapeGraphicsItemByTwoPoint*>(m_drawingItem);
            twoPoint->setEndPoint(shiftAlone(event)
                                      ? ShapeConstraint::constrainedEnd(m_shapeKind, twoPoint->startPoint(), point)
                                      : point);
        }
    } else if (PolygonGraphicsItem* polygon = m_drawingItem->asPolygon()) {
        // Moves only the loose end of the preview. The vertex itself is added when the button is
        // released.
        polygon->setTrackingPoint(point);
    }
    return false;
}

bool ShapeCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    PageGraphicsItem* page = pageAt(event);
    if (!page) {
        // A drag let go outside every page is still finished on its own page. The vertex shapes
        // stay open, so the user can come back and go on.
        if (isTwoPointShape() && m_drawingItem) {
            PageGraphicsItem* own = drawingPage();
            if (own && m_points.size() == 1)
                createTwoPointShape(own, m_points.first(), pointIn(event, own), shiftAlone(event));
            deleteDrawingItem();
            m_points.clear();
            finishTool();
        }
        return true;
    }
    if (DocumentDetail* detail = document())
        detail->setFocusItem(drawingPage() ? drawingPage() : page);
    page->pdfDocPage(true);
    page->pageContext();
    if (isTwoPointShape()) {
        // Taken before the preview is deleted, because drawingPage() gives null from then on.
        PageGraphicsItem* own = drawingPage() ? drawingPage() : page;
        const QPointF point = pointIn(event, own);
        // A click without a drag creates nothing, but the preview, the stored point and the tool
        // are still finished below.
        if (m_points.size() == 1 && !fuzzyEqualPoint(m_points.first(), point))
            createTwoPointShape(own, m_points.first(), point, shiftAlone(event));
        deleteDrawingItem();
        m_points.clear();
        finishTool();
        return false;
    }
    PolygonGraphicsItem* polygon = m_drawingItem ? m_drawingItem->asPolygon() : nullptr;
    if (!polygon)
        return false;
    const QPointF point = pointIn(event, drawingPage() ? drawingPage() : page);
    // A right-click on a polyline adds no vertex here, because finishDrawShape() appends the
    // pointer's position itself.
    if (m_shapeKind == ShapeGraphicsItem::PolylineShape) {
        if (event->button() == Qt::LeftButton)
            polygon->appendVertex(point);
        else if (event->button() == Qt::RightButton)
            finishDrawShape(event);
        return false;
    }
    polygon->appendVertex(point);
    if (event->button() == Qt::RightButton)
        finishDrawShape(event);
    return false;
}

// Qt sends one more release after a double-click. When the drawing was finished here, that release
// finds no preview and so adds no vertex.
bool ShapeCursorHandler::mouseDoubleClickEvent(QMouseEvent* event)
{
    finishDrawShape(event);
    return false;
}

void ShapeCursorHandler::finishDrawShape(QMouseEvent* event)
{
    PolygonGraphicsItem* polygon = m_drawingItem ? m_drawingItem->asPolygon() : nullptr;
    // Without a vertex drawing, or with the pointer off every page, nothing is finished and an
    // open drawing stays as it is.
    if (!polygon || !pageAt(event))
        return;
    // A drawing that ends over another page is finished on the page it was started on.
    PageGraphicsItem* own = drawingPage();
    if (!own)
        return;
    if (DocumentDetail* detail = document())
        detail->setFocusItem(own);
    polygon->appendVertex(pointIn(event, own));
    // Copied out of the item, so the vertices outlive the preview that is deleted two steps later.
    const QPolygonF vertices = polygon->pagePolygon();
    createVertexShape(own, vertices);
    deleteDrawingItem();
    finishTool();
}

void ShapeCursorHandler::createTwoPointShape(PageGraphicsItem* page, const QPointF& start, const QPointF& end,
                                             bool shift)
{
    const QSharedPointer<PageTransform> context = page->pageContext();
    if (!context)
        return;
    // The constraint is applied in the page item's coordinates, as it is during the move, so the
    // result matches the preview. Only then are both points mapped to the page. In the other order
    // the snapping would work on mapped values.
    const QPointF last = shift ? ShapeConstraint::constrainedEnd(m_shapeKind, start, end) : end;
    const QPointF s = toQPointF(context->mapPointToPage(start));
    const QPointF e = toQPointF(context->mapPointToPage(last));
    const QLineF line(s, e);
    // The size keeps its sign: a start at (100, 100) and an end at (40, 160) give a width of -60
    // and a height of 60. The creator receives the rectangle in this form.
    const QRectF rect(s, QSizeF(e.x() - s.x(), e.y() - s.y()));
    switch (m_shapeKind) {
    case ShapeGraphicsItem::LineShape:
        create(page, [line](AnnotationCreator& c) { return c.createLine(line); });
        break;
    case ShapeGraphicsItem::ArrowShape:
        create(page, [line](AnnotationCreator& c) { return c.createArrow(line); });
        break;
    case ShapeGraphicsItem::RectangleShape:
        create(page, [rect](AnnotationCreator& c) { return c.createRectangle(rect); });
        break;
    case ShapeGraphicsItem::OvalShape:
        create(page, [rect](AnnotationCreator& c) { return c.createOval(rect); });
        break;
    default:
        break;
    }
}

// Only the three vertex kinds lead to an annotation; any other kind falls through and creates
// nothing.
void ShapeCursorHandler::createVertexShape(PageGraphicsItem* page, const QPolygonF& polygon)
{
    switch (m_shapeKind) {
    case ShapeGraphicsItem::PolygonShape:
        create(page, [polygon](AnnotationCreator& c) { return c.createPolygon(polygon); });
        break;
    case ShapeGraphicsItem::CloudShape:
        create(page, [polygon](AnnotationCreator& c) { return c.createCloud(polygon); });
        break;
    case ShapeGraphicsItem::PolylineShape:
        create(page, [polygon](AnnotationCreator& c) { return c.createPolyline(polygon); });
        break;
    default:
        break;
    }
}

void ShapeCursorHandler::create(PageGraphicsItem* page,
                                const std::function<PageAnnotation::Ptr(AnnotationCreator&)>& make)
{
    DocumentDetail* detail = document();
    // Keeps this tool alive until the annotation is added.
    const CursorHandler::Ptr self = detail ? detail->cursorHandler() : CursorHandler::Ptr();
    // The make functions carry their line, rectangle or polygon by value, so the creation reads
    // nothing from the tool or its preview. The result is handed to add() as a separate step,
    // together with whether the tool is to be kept.
    const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(detail, page, make);
    AnnotationCreation::add(detail, created, !keepTool());
}
