/*
 * Draws round drag handles and ties eight of them into a resizable rectangle. During a drag Qt
 * proposes a new pos(), itemChange limits it to the page, and a filter may change it further. The
 * group's filter turns that position into a live rectangle and lays the other seven handles around
 * it. On release the group updates its stored rectangle and reports old and new before the owner
 * hears of the release. All coordinates are those of the handles' parent item.
 */
#include "items/ShapeVertexHandleItem.h"

#include "items/PageAnnotationGraphicsItem.h"
#include "items/PageBounds.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

ShapeVertexHandleItem::ShapeVertexHandleItem(IVertexHolder* owner, QGraphicsItem* parent, double x, double y)
    : GraphicsItem(parent), m_vertex(x, y), m_owner(owner)
{
    // ItemSendsGeometryChanges is what makes Qt call itemChange with ItemPositionChange; without
    // it neither the page limit nor the filter would run.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::ArrowCursor);
    setAcceptHoverEvents(true);
}

QRectF ShapeVertexHandleItem::boundingRect() const
{
    // Local coordinates: Qt adds pos() itself, so a drag must not be added here. A vertex at (100,
    // 50) gives the square from (96, 46) to (104, 54).
    const QPointF c = m_pressed ? m_pressVertex : m_vertex;
    return QRectF(c.x() - 4, c.y() - 4, 8, 8);
}

QPainterPath ShapeVertexHandleItem::shape() const
{
    QPainterPath path;
    path.addEllipse(boundingRect());
    return path;
}

// Drawn in device pixels, so the outline stays one pixel wide at every zoom.
void ShapeVertexHandleItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QTransform transform = painter->worldTransform();
    // The ellipse is mapped to device pixels by hand, so the disc still grows with the zoom while
    // the pen does not.
    painter->resetTransform();
    const QPainterPath mapped = transform.map(shape());
    painter->setBrush(QBrush(QColor(QStringLiteral("#c6e6ea")), Qt::SolidPattern));
    painter->setPen(QPen(QColor(QStringLiteral("#587da7")), 1));
    painter->drawPath(mapped);
    painter->setWorldTransform(transform);
    painter->restore();
}

QPointF ShapeVertexHandleItem::currentPoint() const
{
    // With the vertex at (100, 50) and pos() dragged to (10, -5), this gives (110, 45).
    return m_pressed ? m_vertex + pos() : m_vertex;
}

void ShapeVertexHandleItem::setVertex(const QPointF& point)
{
    prepareGeometryChange();
    m_vertex = point;
    // The vertex now holds the whole position; a leftover pos() would be added to it a second time
    // when the handle is drawn.
    setPos(0, 0);
    update();
}

void ShapeVertexHandleItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Must come before m_pressed changes, because boundingRect() picks its centre by that flag.
    prepareGeometryChange();
    m_pressed = true;
    m_pressVertex = m_vertex;
    // Handed to the filter, which uses it to hold one axis still for the edge middles.
    m_positionAtPress = pos();
    if (m_pressed_callback)
        m_pressed_callback();
    if (m_owner)
        m_owner->vertexPressed();
    GraphicsItem::mousePressEvent(event);
}

void ShapeVertexHandleItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // The owner is called before the base class handles the move, so currentPoint() read in
    // vertexMoved still gives the place before this event.
    if (m_pressed && m_owner)
        m_owner->vertexMoved();
    GraphicsItem::mouseMoveEvent(event);
}

// The owner may delete this handle in vertexReleased: nothing may follow that call.
void ShapeVertexHandleItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    GraphicsItem::mouseReleaseEvent(event);
    // Runs while m_pressed is still set, so currentPoint() includes the drag. Both points are
    // vertex plus pos(): one at the press, one now.
    if (m_released)
        m_released(m_pressVertex + m_positionAtPress, m_vertex + pos());
    prepareGeometryChange();
    m_pressed = false;
    if (m_owner)
        m_owner->vertexReleased();
}

QVariant ShapeVertexHandleItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Only the drag of this handle is filtered: resetting other handles must not re-enter it.
    if (change == ItemPositionChange && scene() && m_pressed) {
        // The vertex stays on its page.
        QRectF area = PageBounds::pageAreaInParent(this);
        // Inset only if something remains: a margin of 10 on an area 15 wide would leave a width
        // of -5. In that case the whole page area is the limit.
        if (area.width() > 2 * m_pageMargin && area.height() > 2 * m_pageMargin)
            area.adjust(m_pageMargin, m_pageMargin, -m_pageMargin, -m_pageMargin);
        // The limit applies to the vertex, not to pos(), so the vertex is added first and taken
        // off again. With the vertex at x 100, a proposed 60 and a right limit of 150, the new
        // pos() has x 50.
        const QPointF proposed = PageBounds::pointInside(area, m_vertex + value.toPointF()) - m_vertex;
        return m_filter ? m_filter(m_vertex, m_positionAtPress, proposed) : QVariant(proposed);
    }
    return GraphicsItem::itemChange(change, value);
}

// ---- group

RectangleVertexGroup::RectangleVertexGroup(const QRectF& rectangle, std::function<void()> pressed,
                                           std::function<void(const QRectF&)> rectangleCallback, Resized resized,
                                           IVertexHolder* owner, QGraphicsItem* parent)
    : m_rect(rectangle), m_rectangleCallback(std::move(rectangleCallback)), m_resized(std::move(resized)), m_owner(owner)
{
    // Same order as the Handle enum, clockwise from the top-left, so opposite handles share a
    // cursor shape.
    static const Qt::CursorShape cursors[] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                              Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                              Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    const QRectF normal = rectangle.normalized();
    for (int i = 0; i < 8; ++i) {
        const QPointF v = vertexOf(i, normal);
        auto* handle = new ShapeVertexHandleItem(owner, parent, v.x(), v.y());
        handle->setCursor(cursors[i]);
        handle->setPressedCallback(pressed);
        // The callbacks hold this group's address, so the handles must not outlive the group and
        // the group cannot be copied.
        handle->setPositionFilter([this, i](const QPointF& vertex, const QPointF& atPress, const QPointF& proposed) {
            return filter(i, vertex, atPress, proposed);
        });
        handle->setReleasedCallback([this, i](const QPointF&, const QPointF& newPoint) { released(i, newPoint); });
        m_handles[i] = handle;
    }
    updateHandleVisibility(normal);
}

// The handles are children of the parent item but are deleted here, which also detaches them from
// it. The group has to go before that parent: Qt deletes children with their parent, and these
// pointers would then dangle.
RectangleVertexGroup::~RectangleVertexGroup()
{
    for (int i = 7; i >= 0; --i)
        delete m_handles[i];
}

// For a rectangle at (10, 20) sized 100 by 40, RightMiddle is (110, 40). Negative sizes work too
// and give mirrored points. The default case is LeftMiddle.
QPointF RectangleVertexGroup::vertexOf(int handle, const QRectF& r)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    switch (handle) {
    case TopLeft:
        return {x, y};
    case TopMiddle:
        return {x + w / 2, y};
    case TopRight:
        return {x + w, y};
    case RightMiddle:
        return {x + w, y + h / 2};
    case BottomRight:
        return {x + w, y + h};
    case BottomMiddle:
        return {x + w / 2, y + h};
    case BottomLeft:
        return {x, y + h};
    default:
        return {x, y + h / 2};
    }
}

// Two corners are enough during any drag, since the filter moves the others along with the dragged
// handle. The size turns negative once a handle passes the opposite side.
QRectF RectangleVertexGroup::currentRect() const
{
    if (!m_handles[TopLeft] || !m_handles[BottomRight])
        return m_rect;
    return QRectF(m_handles[TopLeft]->currentPoint(), m_handles[BottomRight]->currentPoint());
}

void RectangleVertexGroup::layoutHandles(const QRectF& rectangle, ShapeVertexHandleItem* skip)
{
    for (int i = 0; i < 8; ++i) {
        // The dragged handle is skipped because setVertex would zero its pos() and shift the
        // vertex its drag is measured from.
        if (m_handles[i] && m_handles[i] != skip)
            m_handles[i]->setVertex(vertexOf(i, rectangle));
    }
    updateHandleVisibility(rectangle);
}

void RectangleVertexGroup::updateHandleVisibility(const QRectF& rectangle)
{
    // Width decides the top and bottom middles, height the left and right ones: at 100 by 20 only
    // the top and bottom middles show. A mirrored, negative size counts as short.
    const bool wide = rectangle.width() >= 30;
    const bool high = rectangle.height() >= 30;
    m_handles[TopMiddle]->setVisible(wide);
    m_handles[BottomMiddle]->setVisible(wide);
    m_handles[LeftMiddle]->setVisible(high);
    m_handles[RightMiddle]->setVisible(high);
}

void RectangleVertexGroup::setReadOnly()
{
    for (ShapeVertexHandleItem* handle : m_handles) {
        // Only dragging stops; a press on a handle still reaches the pressed callback and the
        // owner.
        handle->setFlag(QGraphicsItem::ItemIsMovable, false);
        handle->setCursor(Qt::ForbiddenCursor);
    }
}

void RectangleVertexGroup::setPageMargin(double margin)
{
    for (ShapeVertexHandleItem* handle : m_handles)
        handle->setPageMargin(margin);
}

// Builds the live rectangle from the one the previous call left, keeping the opposite edge fixed.
// From (10, 20) sized 100 by 40, LeftMiddle proposed at (15, 3) puts the left edge at 25 and the
// width at 85, so the right edge stays at 110. The returned position is (15, y at press).
QPointF RectangleVertexGroup::filter(int handle, const QPointF& vertex, const QPointF& p0, const QPointF& q)
{
    const QRectF r = currentRect();
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const QPointF p = vertex + q;
    QRectF n;
    QPointF result = q;
    switch (handle) {
    case TopLeft:
        n = QRectF(p.x(), p.y(), w - (p.x() - x), h - (p.y() - y));
        break;
    case TopMiddle:
        n = QRectF(x, p.y(), w, h - (p.y() - y));
        // An edge middle takes only the coordinate across its edge from the pointer; the other
        // stays as it was at the press.
        result = QPointF(p0.x(), q.y());
        break;
    case TopRight:
        n = QRectF(x, p.y(), p.x() - x, h - (p.y() - y));
        break;
    case RightMiddle:
        n = QRectF(x, y, p.x() - x, h);
        result = QPointF(q.x(), p0.y());
        break;
    case BottomRight:
        n = QRectF(x, y, p.x() - x, p.y() - y);
        break;
    case BottomMiddle:
        n = QRectF(x, y, w, p.y() - y);
        result = QPointF(p0.x(), q.y());
        break;
    case BottomLeft:
        n = QRectF(p.x(), y, w - (p.x() - x), p.y() - y);
        break;
    default:
        n = QRectF(p.x(), y, w - (p.x() - x), h);
        result = QPointF(q.x(), p0.y());
        break;
    }
    layoutHandles(n, m_handles[handle]);
    return result;
}

void RectangleVertexGroup::released(int handle, const QPointF& point)
{
    if (!m_resized)
        return;
    // Starts from the rectangle of the last release, not the live one, and moves only the edges
    // the handle belongs to.
    const QRectF old = m_rect;
    double x = m_rect.x(), y = m_rect.y(), w = m_rect.width(), h = m_rect.height();
    const double nx = point.x(), ny = point.y();
    const bool left = handle == TopLeft || handle == BottomLeft || handle == LeftMiddle;
    const bool right = handle == TopRight || handle == RightMiddle || handle == BottomRight;
    const bool top = handle == TopLeft || handle == TopMiddle || handle == TopRight;
    const bool bottom = handle == BottomRight || handle == BottomMiddle || handle == BottomLeft;
    if (left) {
        // The size is corrected before the origin is overwritten. From (10, 20) sized 100 by 40,
        // TopLeft released at (30, 25) gives (30, 25) sized 80 by 35, with the bottom-right corner
        // still at (110, 60).
        w -= nx - x;
        x = nx;
    }
    if (right)
        w = nx - x;
    if (top) {
        h -= ny - y;
        y = ny;
    }
    if (bottom)
        h = ny - y;
    // Stored before the callback, so rect() already returns the new value there and the next
    // release starts from it.
    m_rect = QRectF(x, y, w, h);
    m_resized(old, m_rect);
}
