// Keeping annotations on their page while they are dragged or resized: the page's area and an
// annotation's rectangle in an item's parent coordinates, and offsets and points kept in it.
#pragma once

#include "annotation/PageAnnotation.h"

#include <QPointF>
#include <QRectF>

class PageGraphicsItem;
class QGraphicsItem;

namespace PageBounds {

// The page's box in its page item's coordinates: the page item's area, less the fraction of a
// point by which it may exceed the page where the display matrix puts it; empty without a page.
QRectF pageBoxOf(PageGraphicsItem* page);
// The point kept on the page box when item is a page item; the point itself otherwise.
QPointF pointOnPage(QGraphicsItem* item, const QPointF& point);

// The page's area in the coordinates of the item's parent; empty off a page.
QRectF pageAreaInParent(const QGraphicsItem* item);
// The annotation's rectangle in the coordinates of the item's parent; empty without one.
QRectF annotationRectInParent(const QGraphicsItem* item, const PageAnnotation::Ptr& annotation);
// The offset nearest to offset at which body (where it lies at offset 0) is inside area; along
// a side where body is longer than area it keeps to area's near edge. offset itself when area
// or body is empty.
QPointF offsetInside(const QRectF& area, const QRectF& body, const QPointF& offset);
// The point nearest to point inside area; point itself when area is empty.
QPointF pointInside(const QRectF& area, const QPointF& point);

} // namespace PageBounds
