/*
 * Gives the shape items their shared mouse handling, state flags and handle life cycle. A press
 * records the position, a move hides the handles and drags the body, and a release settles the
 * result and shows the handles again. Derived items supply the geometry, the line width and the
 * handles through virtual methods. The flags tell their paint methods whether to draw a preview, a
 * drag frame or an outline.
 */
#include "items/ShapeGraphicsItem.h"

#include "annotation/PageAnnotation.h"
#include "document/PdfConversions.h"
#include "view/PageSpace.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPixmap>
#include <QReadLocker>

#include <cmath>

namespace {

QCursor sizeAllCursor()
{
    return QCursor(QPixmap(QStringLiteral(":/Cursor/SizeAllCursor.png")));
}

} // namespace

bool fuzzyEqualCoordinate(double a, double b)
{
    // A relative tolerance would shrink to nothing next to zero, so an absolute one applies there.
    if (a == 0 || b == 0)
        return std::fabs(a - b) <= 1e-12;
    // Relative to the smaller value: 100 and 100 + 1e-11 count as equal (10 against 100), 100 and
    // 100 + 1e-9 do not (1000 against 100).
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

bool fuzzyEqualRect(const QRectF& a, const QRectF& b)
{
    return fuzzyEqualCoordinate(a.x(), b.x()) && fuzzyEqualCoordinate(a.y(), b.y())
        && fuzzyEqualCoordinate(a.width(), b.width()) && fuzzyEqualCoordinate(a.height(), b.height());
}

ShapeGraphicsItem::ShapeGraphicsItem(QGraphicsItem* parent) : PageAnnotationGraphicsItem(parent)
{
    setFlags(ItemIsMovable | ItemIsSelectable);
}

ShapeGraphicsItem::ShapeGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : PageAnnotationGraphicsItem(annotation, parent)
{
    setFlags(ItemIsMovable | ItemIsSelectable);
    // Only an item with an annotation follows the hovering pointer; a preview has nothing to grab.
    setAcceptHoverEvents(true);
}

QPainterPath ShapeGraphicsItem::hitShape() const
{
    return strokedPath(shape(), hitWidth());
}

void ShapeGraphicsItem::setVertexHandleVisible(bool)
{
    update();
}

int ShapeGraphicsItem::hitWidth() const
{
    // Thin lines get a band 6 wide so they can be hit; a line of 10 keeps 10.
    return std::max(lineWidth(), 6);
}

QPen ShapeGraphicsItem::pen() const
{
    QPen result;
    result.setWidth(lineWidth());
    return result;
}

void ShapeGraphicsItem::vertexPressed()
{
    m_stateFlags |= ShowHandles;
    setVertexHandleVisible(true);
    update();
}

void ShapeGraphicsItem::vertexMoved()
{
    // The flags are added to those already set, and repeated moves keep the handle being dragged
    // because showing is requested, not rebuilding.
    m_stateFlags |= ShowHandles | DraggingVertex;
    setVertexHandleVisible(true);
    update();
}

// Hiding the handles deletes them, the released one included; without a change taken by the
// document they come back on the annotation's geometry.
void ShapeGraphicsItem::vertexReleased()
{
    m_stateFlags &= ~(ShowHandles | PaintOutline);
    setVertexHandleVisible(false);
    settleRelease();
    update();
}

void ShapeGraphicsItem::setStateFlags(int flags)
{
    // The handles are switched while the old flags still hold; the flags are then replaced, not
    // merged.
    setVertexHandleVisible((flags & ShowHandles) != 0);
    m_stateFlags = flags;
    update();
}

bool ShapeGraphicsItem::testStateFlag(int flag) const
{
    // Zero asks whether no flag is set at all; a combination needs every one of its bits.
    return flag == 0 ? m_stateFlags == 0 : (m_stateFlags & flag) == flag;
}

PageGraphicsItem* ShapeGraphicsItem::pageItem() const
{
    return pageItemAbove(this);
}

void ShapeGraphicsItem::setSizeAllCursorIfHit(const QPointF& position)
{
    if (hitShape().contains(position))
        setCursor(sizeAllCursor());
}

void ShapeGraphicsItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const PageAnnotation::Ptr held = annotation();
    if (!held)
        return;
    QReadLocker locker(held->lock());
    if (hitShape().contains(event->pos()))
        setCursor(sizeAllCursor());
    else
        setCursor(Qt::ArrowCursor);
    PageAnnotationGraphicsItem::hoverMoveEvent(event);
}

void ShapeGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const PageAnnotation::Ptr held = annotation();
    if (!held)
        return;
    QReadLocker locker(held->lock());
    setSizeAllCursorIfHit(event->pos());
    // Taken before the base handler and any movement, as the release handler derives the old
    // geometry from it.
    m_pressPosition = pos();
    update();
    PageAnnotationGraphicsItem::mousePressEvent(event);
}

void ShapeGraphicsItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!annotation())
        return;
    if (hitShape().contains(event->pos())) {
        setVertexHandleVisible(false);
        // Replaces all other flags, so that the body drag shows just the outline.
        m_stateFlags = PaintOutline;
        update();
    }
    setVertexHandleVisible(false);
    PageAnnotationGraphicsItem::mouseMoveEvent(event);
}

void ShapeGraphicsItem::finishMouseRelease(QGraphicsSceneMouseEvent* event)
{
    if (!annotation())
        return;
    // Settled first, so the handles are built on the geometry that remains.
    settleRelease();
    setVertexHandleVisible(true);
    PageAnnotationGraphicsItem::mouseReleaseEvent(event);
}

void ShapeGraphicsItem::reloadAnnotation()
{
    // The handles go before the geometry is loaded and are rebuilt by setStateFlags, which also
    // clears a leftover drag flag.
    setVertexHandleVisible(false);
    loadGeometry();
    setStateFlags(ShowHandles | PaintOutline);
}

// ---- two points

void ShapeGraphicsItemByTwoPoint::setStartPoint(const QPointF& point)
{
    // The bounds follow the two points, so the scene must be told before either changes.
    prepareGeometryChange();
    m_start = point;
    update();
}

void ShapeGraphicsItemByTwoPoint::setEndPoint(const QPointF& point)
{
    prepareGeometryChange();
    m_end = point;
    update();
}

void ShapeGraphicsItemByTwoPoint::setRect(const QRectF& rect)
{
    prepareGeometryChange();
    // Unlike the single setters this orders the corners: (60, 40) to (10, 20) starts at (10, 20).
    const QRectF normal = rect.normalized();
    m_start = normal.topLeft();
    m_end = normal.bottomRight();
    update();
}
