#include "items/PageAnnotationGraphicsItem.h"

#include "items/PageBounds.h"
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

void PageAnnotationGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_dragBody = QRectF();
    if (m_annotation && (flags() & ItemIsMovable)) {
        m_dragBody = PageBounds::annotationRectInParent(this, m_annotation).translated(-pos());
        setFlag(ItemSendsGeometryChanges);
    }
    GraphicsItem::mousePressEvent(event);
}

QVariant PageAnnotationGraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemPositionChange && !m_dragBody.isNull())
        return PageBounds::offsetInside(PageBounds::pageAreaInParent(this), m_dragBody, value.toPointF());
    return GraphicsItem::itemChange(change, value);
}

void PageAnnotationGraphicsItem::settleRelease()
{
    // The drag is over: the item may go back to where it was.
    m_dragBody = QRectF();
    if (m_changePushed) {
        m_changePushed = false;
        return;
    }
    prepareGeometryChange();
    setPos(0, 0);
    reloadAnnotation();
    update();
}
