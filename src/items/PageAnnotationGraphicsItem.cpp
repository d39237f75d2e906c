#include "items/PageAnnotationGraphicsItem.h"

#include "items/ShapeDrawingStyle.h"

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

bool PageAnnotationGraphicsItem::pushChange(std::function<void()> redo, std::function<void()> undo)
{
    const bool pushed = pushAnnotationChange(this, m_annotation, std::move(redo), std::move(undo));
    m_changePushed = m_changePushed || pushed;
    return pushed;
}

void PageAnnotationGraphicsItem::settleRelease()
{
    if (m_changePushed) {
        m_changePushed = false;
        return;
    }
    prepareGeometryChange();
    setPos(0, 0);
    reloadAnnotation();
    update();
}
