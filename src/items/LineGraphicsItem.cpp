/*
 * Shows, previews and edits a line on its page, and serves arrows through the derived class.
 * loadGeometry() maps the annotation's line into page item coordinates and creates the two end
 * handles. A handle drag changes one end point in place, while a body drag moves only pos(); on
 * release both end in updateLine(), which maps the old and new lines back to the page and pushes
 * an undoable pair of closures. The Drawing flag switches the bounds and the painting to the
 * preview.
 */
#include "items/LineGraphicsItem.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/LineAnnotation.h"
#include "document/AnnotationShapes.h"
#include "document/PageTransform.h"
#include "items/ShapeDrawingStyle.h"
#include "items/ShapeVertexHandleItem.h"
#include "view/PageSpace.h"

#include <QPainter>
#include <QReadLocker>

bool fuzzyEqualPoint(const QPointF& a, const QPointF& b)
{
    return fuzzyEqualCoordinate(a.x(), b.x()) && fuzzyEqualCoordinate(a.y(), b.y());
}

namespace {

// Direction counts: a line with its two ends swapped is a different line here.
bool fuzzyEqualLine(const QLineF& a, const QLineF& b)
{
    return fuzzyEqualPoint(a.p1(), b.p1()) && fuzzyEqualPoint(a.p2(), b.p2());
}

// A null at one step carries through to the result, so callers need a single test.
std::shared_ptr<LineAppearance> lineAppearanceOf(const PageAnnotation::Ptr& annotation)
{
    const auto typed = annotation ? annotation->createLineAnnotation() : nullptr;
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asLineAppearance() : nullptr;
}

} // namespace

LineGraphicsItem::LineGraphicsItem(QGraphicsItem* parent) : ShapeGraphicsItemByTwoPoint(parent)
{
    setStateFlags(Drawing);
}

LineGraphicsItem::LineGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : ShapeGraphicsItemByTwoPoint(annotation, parent)
{
}

LineGraphicsItem::~LineGraphicsItem()
{
    // The callbacks set in makeHandle() capture this item as a plain pointer, so a handle must not
    // outlive it.
    delete m_startHandle;
    delete m_endHandle;
}

// Room for the stroke and the end shapes, also for a horizontal or vertical line.
QRectF LineGraphicsItem::boundingRect() const
{
    // A horizontal line has a rectangle of height 0; a margin of 2 makes it 4 high, one of 40
    // makes it 80 high.
    const double margin = testStateFlag(Drawing) ? 40 : 2;
    return rect().adjusted(-margin, -margin, margin, margin);
}

QPainterPath LineGraphicsItem::shape() const
{
    QPainterPath path;
    path.moveTo(startPoint());
    path.lineTo(endPoint());
    return path;
}

int LineGraphicsItem::lineWidth() const
{
    const PageAnnotation::Ptr held = annotation();
    const auto appearance = lineAppearanceOf(held);
    if (!appearance)
        return 0;
    QReadLocker locker(held->lock());
    // The cast cuts the fraction off: a border width of 1.5 gives 1.
    return static_cast<int>(appearance->border()->width());
}

void LineGraphicsItem::loadGeometry()
{
    const PageAnnotation::Ptr held = annotation();
    const auto appearance = lineAppearanceOf(held);
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!appearance || !context)
        return;
    QReadLocker locker(held->lock());
    setLine(context->mapLineFromPage(appearance->line()));
    setVertexHandleVisible(true);
}

void LineGraphicsItem::setLine(const QLineF& line)
{
    // A body drag leaves its shift in pos(); it has to go, because the new end points are already
    // in page item coordinates.
    setPos(0, 0);
    setStartPoint(line.p1());
    setEndPoint(line.p2());
    if (m_startHandle)
        m_startHandle->setVertex(line.p1());
    if (m_endHandle)
        m_endHandle->setVertex(line.p2());
    prepareGeometryChange();
    update();
}

ShapeVertexHandleItem* LineGraphicsItem::makeHandle(bool start)
{
    const QPointF vertex = start ? startPoint() : endPoint();
    auto* handle = new ShapeVertexHandleItem(this, parentItem(), vertex.x(), vertex.y());
    // The end point follows the drag at once, but the annotation is left alone until the release
    // callback pushes the change.
    handle->setPositionFilter([this, start](const QPointF& v, const QPointF&, const QPointF& q) {
        if (start)
            setStartPoint(v + q);
        else
            setEndPoint(v + q);
        update();
        return q;
    });
    // a and b are the dragged end before and after; the other end is the same in both lines.
    handle->setReleasedCallback([this, start](const QPointF& a, const QPointF& b) {
        if (start)
            updateLine(QLineF(a, endPoint()), QLineF(b, endPoint()));
        else
            updateLine(QLineF(startPoint(), a), QLineF(startPoint(), b));
    });
    return handle;
}

void LineGraphicsItem::setVertexHandleVisible(bool visible)
{
    if (visible) {
        if (!m_startHandle)
            m_startHandle = makeHandle(true);
        m_startHandle->setVisible(true);
        if (!m_endHandle)
            m_endHandle = makeHandle(false);
        m_endHandle->setVisible(true);
    } else {
        // The pointers are reset because setLine() and the mouse handlers test them before use,
        // and because a null one makes the next show create a new handle.
        delete m_startHandle;
        m_startHandle = nullptr;
        delete m_endHandle;
        m_endHandle = nullptr;
    }
    ShapeGraphicsItemByTwoPoint::setVertexHandleVisible(visible);
}

void LineGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Hidden, not deleted, so that mouseReleaseEvent() can show the same handles again.
    if (m_startHandle)
        m_startHandle->setVisible(false);
    if (m_endHandle)
        m_endHandle->setVisible(false);
    ShapeGraphicsItemByTwoPoint::mousePressEvent(event);
}

void LineGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // A body drag changes pos() and not the end points. With a start at (10, 10), a press position
    // of (0, 0) and a pos() of (5, 0), the old start is (10, 10) and the new one (15, 10).
    const QPointF s = startPoint();
    const QPointF e = endPoint();
    const QLineF oldLine(s + pressPosition(), e + pressPosition());
    const QLineF newLine(s + pos(), e + pos());
    if (m_startHandle)
        m_startHandle->setVisible(true);
    if (m_endHandle)
        m_endHandle->setVisible(true);
    updateLine(oldLine, newLine);
    finishMouseRelease(event);
}

void LineGraphicsItem::updateLine(const QLineF& oldLine, const QLineF& newLine)
{
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    const PageAnnotation::Ptr held = annotation();
    if (!context || !held || fuzzyEqualLine(oldLine, newLine))
        return;
    // Both lines are mapped now, not when the closures run, so undo and redo need neither this
    // item nor the transform.
    const QLineF oldPage = context->mapLineToPage(oldLine);
    const QLineF newPage = context->mapLineToPage(newLine);
    // Each closure holds the annotation and its own line, and looks the appearance up anew
    // whenever it runs.
    const auto apply = [held](const QLineF& line) {
        return [held, line] {
            // Arrows too: their engine annotation is a line.
            const auto appearance = lineAppearanceOf(held);
            if (!appearance)
                return;
            appearance->setLine(line);
            appearance->fitRect();
            appearance->updateAppearanceStream();
        };
    };
    pushChange(apply(newPage), apply(oldPage));
}

void LineGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    if (testStateFlag(Drawing)) {
        paintPreview(painter);
    } else if (testStateFlag(PaintOutline)) {
        QPen pen(QColor(QStringLiteral("#c6e6ea")), 1);
        // A cosmetic pen keeps its width of one pixel at every zoom.
        pen.setCosmetic(true);
        painter->setPen(pen);
        painter->drawLine(startPoint(), endPoint());
    }
}

void LineGraphicsItem::paintPreview(QPainter* painter)
{
    const bool arrow = shapeKind() == ArrowShape;
    const QJsonObject style = ShapeDrawingStyle::load(arrow ? AnnotationType::Arrow : AnnotationType::Line);
    QPen pen;
    pen.setColor(ShapeDrawingStyle::strokeColor(style));
    const QVector<qreal> dashes = ShapeDrawingStyle::dashPattern(style);
    if (!dashes.isEmpty())
        pen.setDashPattern(dashes);
    const int width = ShapeDrawingStyle::borderWidth(style);
    pen.setWidth(width);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QPointF s = startPoint();
    const QPointF e = endPoint();
    const int begin = AnnotationStyles::integer(style, QStringLiteral("BeginPointStyle"), 9);
    const int end = AnnotationStyles::integer(style, QStringLiteral("EndPointStyle"), arrow ? 4 : 9);
    QPainterPath path;
    // The end style gets the points in line order and the begin style gets them swapped, so one
    // function serves both ends.
    addLineEndingPath(s, e, end, path, width);
    addLineEndingPath(e, s, begin, path, width);
    path.moveTo(s);
    path.lineTo(e);
    painter->drawPath(path);
}

ArrowGraphicsItem::~ArrowGraphicsItem() = default;
