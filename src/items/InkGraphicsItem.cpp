/*
 * State flags choose between two sources of geometry: a stroke being drawn uses the points
 * collected by appendPoint, while an annotation's item maps the stored ink from page space each
 * time it is asked. Handle drags and body drags both end in updateBound, which converts the
 * rectangles to page space and pushes one change holding the strokes before and after. Stored ink
 * is read under the annotation's lock.
 */
#include "items/InkGraphicsItem.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/AnnotationTypes.h"
#include "document/PageTransform.h"
#include "items/ShapeDrawingStyle.h"
#include "items/ShapeVertexHandleItem.h"
#include "view/GraphicsHelpers.h"
#include "view/PageSpace.h"

#include <QPainter>
#include <QPolygonF>
#include <QReadLocker>

namespace {

QPen framePen()
{
    // A cosmetic pen keeps the frame one pixel wide at any zoom.
    QPen pen(QColor(QStringLiteral("#c6e6ea")), 1);
    pen.setCosmetic(true);
    return pen;
}

// The drawing pen from the ink's stored style, opaque whatever alpha is stored.
QPen drawingPen()
{
    const QJsonObject style = ShapeDrawingStyle::load(AnnotationType::Ink);
    const int color = AnnotationStyles::integer(style, QStringLiteral("Color"), -65279);
    QPen pen(QColor(QRgb(static_cast<quint32>(color))));
    // The stored thickness is cut to a whole number, so 2.7 draws at 2.
    pen.setWidth(static_cast<int>(AnnotationStyles::number(style, QStringLiteral("Thickness"), 2.0)));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

InkGraphicsItem::InkGraphicsItem(QGraphicsItem* parent) : ShapeGraphicsItem(parent)
{
    // Half the pen lies outside the path, and one more unit leaves room for antialiasing: a width
    // of 2 gives a margin of 2.
    m_drawingMargin = drawingPen().widthF() / 2 + 1;
    setStateFlags(Drawing);
}

InkGraphicsItem::InkGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : ShapeGraphicsItem(annotation, parent)
{
}

InkGraphicsItem::~InkGraphicsItem() = default;

// Any link of the chain may be missing, so callers must check for null. A non-null result implies
// an annotation, which lineWidth relies on when it takes the lock.
std::shared_ptr<InkAppearance> InkGraphicsItem::inkAppearance() const
{
    const PageAnnotation::Ptr held = annotation();
    const auto typed = held ? held->createInkAnnotation() : nullptr;
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asInkAppearance() : nullptr;
}

void InkGraphicsItem::appendPoint(const QPointF& point)
{
    // Must come before the path changes, because boundingRect depends on it and the scene needs to
    // drop the old bounds first.
    prepareGeometryChange();
    m_points.append(point);
    GraphicsPath path(QPainterPath(), 1);
    path.startFigure();
    // The curve is rebuilt through all points rather than extended, so that it stays one smooth
    // figure.
    path.addCurve(m_points);
    m_path = std::move(path);
    update();
}

// The bare path bounds, with room for what is painted around them: the pen of the drawing
// stroke, the frame 3 units out, and the live rectangle of a handle drag.
QRectF InkGraphicsItem::boundingRect() const
{
    const QRectF bounds = shape().boundingRect();
    if (testStateFlag(Drawing)) {
        return bounds.adjusted(-m_drawingMargin, -m_drawingMargin, m_drawingMargin, m_drawingMargin);
    }
    // The frame stands 3 units out and its pen needs a little more, hence 4.
    QRectF painted = bounds.adjusted(-4, -4, 4, 4);
    // The live rectangle can reach far beyond the ink, and without it a drag would leave traces.
    // It is in parent coordinates and may be inverted, so it is mapped and normalized before
    // uniting.
    if (testStateFlag(DraggingVertex) && m_vertexGroup)
        painted = painted.united(mapRectFromParent(m_vertexGroup->currentRect().normalized()).adjusted(-1, -1, 1, 1));
    return painted;
}

QPainterPath InkGraphicsItem::shape() const
{
    if (testStateFlag(Drawing))
        return painterPath();
    const PageAnnotation::Ptr held = annotation();
    PageGraphicsItem* page = held ? held->pageItem() : nullptr;
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    const auto ink = inkAppearance();
    if (!context || !ink)
        return QPainterPath();
    QReadLocker locker(held->lock());
    return context->mapPathFromPage(ink->painterPath());
}

// Cuts the border width to a whole number and answers 0 when there is no ink appearance.
int InkGraphicsItem::lineWidth() const
{
    const auto ink = inkAppearance();
    if (!ink)
        return 0;
    QReadLocker locker(annotation()->lock());
    return static_cast<int>(ink->borderStyle()->width());
}

QPainterPath InkGraphicsItem::hitShape() const
{
    const QPainterPath path = shape();
    QPainterPath band = ShapeGraphicsItem::hitShape();
    // With a hit width of 10, a click at (20, 30) gets the square from (15, 25) to (25, 35).
    if (band.isEmpty() && path.elementCount() > 0) {
        const double half = hitWidth() / 2.0;
        const QPointF at = path.elementAt(0);
        band.addRect(QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half));
    }
    return band;
}

void InkGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    if (testStateFlag(Drawing)) {
        painter->setPen(drawingPen());
        painter->drawPath(painterPath());
    } else if (testStateFlag(DraggingVertex)) {
        // During a handle drag the frame follows the handles; the stored ink is unchanged until
        // updateBound pushes the result.
        if (m_vertexGroup) {
            painter->setPen(framePen());
            painter->drawRect(mapRectFromParent(m_vertexGroup->currentRect()));
        }
    } else if (testStateFlag(PaintOutline) || testStateFlag(PaintAppearance)) {
        painter->setPen(framePen());
        painter->drawRect(shape().boundingRect().adjusted(-3, -3, 3, 3));
    }
}

void InkGraphicsItem::vertexMoved()
{
    // The live rectangle is part of boundingRect, so the scene must be told whenever a handle
    // moves.
    prepareGeometryChange();
    ShapeGraphicsItem::vertexMoved();
}

void InkGraphicsItem::setVertexHandleVisible(bool visible)
{
    if (visible) {
        // The hit shape gives even a single click a rectangle with an area for the handles to
        // surround. The group works in parent coordinates, so its callback maps both rectangles
        // back before calling updateBound.
        const QRectF bounds = mapRectToParent(hitShape().boundingRect());
        if (m_vertexGroup) {
            m_vertexGroup->layoutHandles(bounds, nullptr);
        } else {
            m_vertexGroup = std::make_unique<RectangleVertexGroup>(
                bounds, nullptr, nullptr,
                [this](const QRectF& oldRect, const QRectF& newRect) {
                    updateBound(mapRectFromParent(oldRect), mapRectFromParent(newRect));
                },
                this, parentItem());
        }
    } else {
        m_vertexGroup.reset();
    }
    ShapeGraphicsItem::setVertexHandleVisible(visible);
}

void InkGraphicsItem::updateBound(const QRectF& oldRect, const QRectF& newRect)
{
    const PageAnnotation::Ptr held = annotation();
    PageGraphicsItem* page = held ? held->pageItem() : nullptr;
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    const auto ink = inkAppearance();
    if (!context || !ink)
        return;
    // Strokes are stored in page space, so the rectangles are converted too; normalizing undoes
    // the inversion that a flipped y axis causes.
    const QRectF oldPage = context->mapRectToPage(oldRect).normalized();
    const QRectF newPage = context->mapRectToPage(newRect).normalized();
    // Keeps a click or a drag that ends where it began from adding an empty undo step.
    if (fuzzyEqualRect(oldPage, newPage))
        return;
    InkStrokes before;
    {
        QReadLocker locker(held->lock());
        before = ink->inkList();
    }
    // If the old rectangle spans x from 10 to 110 and the new one from 10 to 210, a point at x 60
    // moves to 110.
    const QTransform transform = transformBetweenRects(oldPage, newPage);
    InkStrokes after;
    after.reserve(before.size());
    for (const QVector<QPointF>& stroke : before)
        after.append(transform.map(QPolygonF(stroke)));
    // Each closure owns a copy of its strokes and keeps the appearance alive. Undo therefore
    // restores the exact former points instead of applying an inverse transform, which could add
    // rounding errors. The rectangle is fitted and the stream rebuilt after the strokes are set,
    // since both follow from them.
    const auto apply = [ink](const InkStrokes& strokes) {
        return [ink, strokes] {
            ink->setInkList(strokes);
            ink->fitRect();
            ink->updateAppearanceStream();
        };
    };
    pushChange(apply(after), apply(before));
}

void InkGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    const PageAnnotation::Ptr held = annotation();
    if (!held)
        return;
    PageGraphicsItem* page = held->pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    const auto ink = inkAppearance();
    if (context && ink) {
        // The lock is held only for this copy and released before updateBound, which takes it
        // again itself.
        QPainterPath outline;
        {
            QReadLocker locker(held->lock());
            outline = ink->painterPath();
        }
        const QRectF oldRect = context->mapPathFromPage(outline).boundingRect();
        // A body drag shows up as the item's position: at pos (12, -5) the ink's bounds shift by
        // that much. An item that was not moved gives equal rectangles, and updateBound does
        // nothing.
        updateBound(oldRect, oldRect.translated(pos()));
    }
    // Runs even when there was no ink to move, so that the release is still completed.
    finishMouseRelease(event);
}
