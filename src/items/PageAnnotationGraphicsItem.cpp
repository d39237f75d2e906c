#include "items/PageAnnotationGraphicsItem.h"

PageAnnotationGraphicsItem::PageAnnotationGraphicsItem(QGraphicsItem* parent) : GraphicsItem(parent) {}

PageAnnotationGraphicsItem::PageAnnotationGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : GraphicsItem(parent), m_annotation(annotation)
{
}

PageAnnotationGraphicsItem::~PageAnnotationGraphicsItem() = default;

QPainterPath PageAnnotationGraphicsItem::hitShape() const
{
    return shape();
}
