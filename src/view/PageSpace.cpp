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
    QGraphicsItem* top = item ? item->topLevelItem() : nullptr;
    return top && top->type() == PageGraphicsItem::Type ? static_cast<PageGraphicsItem*>(top) : nullptr;
}
