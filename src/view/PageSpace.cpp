/*
 * Lets code that holds only a forward-declared page item query it, convert it to a base class or
 * recognise it among scene items.
 */
#include "view/PageSpace.h"

#include "document/PageTransform.h"
#include "view/PageGraphicsItem.h"

QSharedPointer<PageTransform> pageContextOf(PageGraphicsItem* page)
{
    return page ? page->pageContext() : nullptr;
}

AnnotatedPage* annotatedPageOf(PageGraphicsItem* page)
{
    return page;
}

AnnotationLayerGraphicsItem* annotationLayerOf(PageGraphicsItem* page)
{
    return page ? page->annotationLayerItem() : nullptr;
}

PageGraphicsItem* pageItemAbove(const QGraphicsItem* item)
{
    return asPageItem(item ? item->topLevelItem() : nullptr);
}

PageGraphicsItem* asPageItem(QGraphicsItem* item)
{
    // The static_cast relies on the type number alone, so no other item class in the scene may
    // return the same Type.
    return item && item->type() == PageGraphicsItem::Type ? static_cast<PageGraphicsItem*>(item) : nullptr;
}

QGraphicsItem* pageGraphicsOf(PageGraphicsItem* page)
{
    return page;
}

void refetchPage(PageGraphicsItem* page)
{
    if (page)
        page->refetch();
}
