#pragma once

#include <QSharedPointer>

class AnnotatedPage;
class AnnotationLayerGraphicsItem;
class PageGraphicsItem;
class PageTransform;
class QGraphicsItem;

// The few things most users of a page item ask of it, for files that only hold a pointer to
// one. Each takes a null page and answers null for it.

// The page's transform between engine and item space; null without an engine page.
QSharedPointer<PageTransform> pageContextOf(PageGraphicsItem* page);
// The page as the annotation model reads it.
AnnotatedPage* annotatedPageOf(PageGraphicsItem* page);
// The page's annotation layer, made on first use.
AnnotationLayerGraphicsItem* annotationLayerOf(PageGraphicsItem* page);
// The page item an item lies on: its topmost ancestor when that is a page item.
PageGraphicsItem* pageItemAbove(const QGraphicsItem* item);
// The item itself when it is a page item.
PageGraphicsItem* asPageItem(QGraphicsItem* item);
// The page as an item of its scene, for mapping and bounds.
QGraphicsItem* pageGraphicsOf(PageGraphicsItem* page);
// The page image is asked for again.
void refetchPage(PageGraphicsItem* page);
