/*
 * Draws a red frame for an annotation and builds a read-only handle group over the same rectangle.
 * That rectangle is the annotation's appearance rectangle mapped out of page space by the page's
 * transform, and it is empty while the annotation, its page, its appearance or the transform is
 * absent.
 */
#include "items/UnknownAnnotGraphicsItem.h"

#include "annotation/UnknownAnnotation.h"
#include "document/PageTransform.h"
#include "items/ShapeVertexHandleItem.h"
#include "view/PageSpace.h"

#include <QPainter>
#include <QReadLocker>
#include <QStyleOptionGraphicsItem>

UnknownAnnotGraphicsItem::UnknownAnnotGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : PageAnnotationGraphicsItem(annotation, parent)
{
    setFlag(ItemIsMovable, false);
    setFlag(ItemIsSelectable, false);
    // The group gets the rectangle as it is at this moment, so an annotation without a page or
    // appearance here starts its group with an empty one.
    m_vertexGroup = std::make_unique<RectangleVertexGroup>(boundingRect(), nullptr, nullptr, nullptr, this,
                                                           parentItem());
    m_vertexGroup->setReadOnly();
}

UnknownAnnotGraphicsItem::~UnknownAnnotGraphicsItem()
{
    m_vertexGroup.reset();
}

QRectF UnknownAnnotGraphicsItem::boundingRect() const
{
    const PageAnnotation::Ptr held = annotation();
    PageGraphicsItem* page = held ? held->pageItem() : nullptr;
    if (!page)
        return QRectF();
    const auto typed = held->createUnknownAnnotation();
    const auto appearance = typed ? typed->appearance() : nullptr;
    if (!appearance)
        return QRectF();
    QReadLocker locker(held->lock());
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    return context ? context->mapRectFromPage(appearance->boundingRect()).normalized() : QRectF();
}

void UnknownAnnotGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    painter->setPen(QPen(Qt::red, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect);
}
