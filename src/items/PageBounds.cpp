/*
 * Computes where a page and an annotation lie in an item's parent coordinates, and limits offsets
 * and points to that area. A body drag takes the annotation's rectangle once, then passes every
 * proposed position through offsetInside() with the page's area. Without a page the area is empty,
 * and an empty area means no limit.
 */
#include "items/PageBounds.h"

#include "annotation/Annotation.h"
#include "annotation/AnnotationAppearance.h"
#include "document/PageTransform.h"
#include "view/PageSpace.h"

#include <QGraphicsItem>
#include <QReadLocker>

#include <algorithm>

namespace PageBounds {

namespace {

// Where a span [start, start + length) starting at start goes to lie in [low, high].
double startInside(double start, double length, double low, double high)
{
    // This case must come first: std::clamp needs its lower bound not to exceed the upper one, and
    // here high - length would lie below low.
    if (length > high - low)
        return low;
    // A span of length 30 starting at 90 in [0, 100] is moved to 70, so that it ends at 100.
    return std::clamp(start, low, high - length);
}

} // namespace

QRectF pageBoxOf(PageGraphicsItem* page)
{
    QGraphicsItem* pageItem = pageGraphicsOf(page);
    if (!pageItem)
        return QRectF();
    QRectF box = pageItem->boundingRect();
    if (const QSharedPointer<PageTransform> context = pageContextOf(page); context && !context->displayBox().isEmpty())
        box = box.intersected(context->displayBox());
    return box;
}

QPointF pointOnPage(QGraphicsItem* item, const QPointF& point)
{
    PageGraphicsItem* page = asPageItem(item);
    return page ? pointInside(pageBoxOf(page), point) : point;
}

QRectF pageAreaInParent(const QGraphicsItem* item)
{
    PageGraphicsItem* page = pageItemAbove(item);
    QGraphicsItem* pageItem = pageGraphicsOf(page);
    if (!item || !pageItem)
        return QRectF();
    const QRectF area = pageBoxOf(page);
    // An item without a parent has its position in scene coordinates.
    return item->parentItem() ? pageItem->mapRectToItem(item->parentItem(), area) : pageItem->mapRectToScene(area);
}

QRectF annotationRectInParent(const QGraphicsItem* item, const PageAnnotation::Ptr& annotation)
{
    PageGraphicsItem* page = pageItemAbove(item);
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!item || !annotation || !context)
        return QRectF();
    QRectF rect;
    {
        QReadLocker locker(annotation->lock());
        const std::shared_ptr<Annotation> typed = annotation->createAnnotation();
        const auto appearance = typed ? typed->appearance() : nullptr;
        if (!appearance)
            return QRectF();
        rect = appearance->boundingRect().normalized();
    }
    const QRectF onPage = context->mapRectFromPage(rect).normalized();
    QGraphicsItem* pageItem = pageGraphicsOf(page);
    return item->parentItem() ? pageItem->mapRectToItem(item->parentItem(), onPage) : pageItem->mapRectToScene(onPage);
}

QPointF offsetInside(const QRectF& area, const QRectF& body, const QPointF& offset)
{
    // isNull() is true only when width and height are both 0, so the flat rectangle of a
    // horizontal line is still kept on the page.
    if (area.isEmpty() || body.isNull())
        return offset;
    const QRectF moved = body.translated(offset);
    const double left = startInside(moved.left(), moved.width(), area.left(), area.right());
    const double top = startInside(moved.top(), moved.height(), area.top(), area.bottom());
    // The correction is added to the wish: a body from 10 to 30 with offset 85 would reach 115 in
    // an area ending at 100, so its left edge goes from 95 to 80 and the offset becomes 70.
    return offset + QPointF(left - moved.left(), top - moved.top());
}

QPointF pointInside(const QRectF& area, const QPointF& point)
{
    if (area.isEmpty())
        return point;
    return QPointF(std::clamp(point.x(), area.left(), area.right()), std::clamp(point.y(), area.top(), area.bottom()));
}

} // namespace PageBounds
