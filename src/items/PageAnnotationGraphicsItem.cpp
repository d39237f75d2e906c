#include "items/PageAnnotationGraphicsItem.h"

#include "items/PageBounds.h"
#include "items/ShapeDrawingStyle.h"

#include <QGraphicsScene>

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
    // Every item the press may drag along (the selected ones) is told of its moves and takes
    // its body anew.
    QList<QGraphicsItem*> dragged{this};
    if (QGraphicsScene* owner = scene())
        dragged += owner->selectedItems();
    for (QGraphicsItem* item : dragged)
        if (auto* annotationItem = dynamic_cast<PageAnnotationGraphicsItem*>(item)) {
            annotationItem->m_dragBody = QRectF();
            annotationItem->setFlag(ItemSendsGeometryChanges);
        }
    GraphicsItem::mousePressEvent(event);
}

QVariant PageAnnotationGraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemPositionChange) {
        // A move the pointer makes, of this item or of one selected with it, keeps the annotation
        // on its page; the body is taken at the drag's first move.
        QGraphicsScene* owner = scene();
        QGraphicsItem* grabber = owner ? owner->mouseGrabberItem() : nullptr;
        const bool dragged = m_annotation && (flags() & ItemIsMovable) && grabber
            && (grabber == this || (isSelected() && grabber->isSelected()));
        if (!dragged)
            m_dragBody = QRectF();
        else if (m_dragBody.isNull())
            m_dragBody = PageBounds::annotationRectInParent(this, m_annotation).translated(-pos());
        if (!m_dragBody.isNull())
            return PageBounds::offsetInside(PageBounds::pageAreaInParent(this), m_dragBody, value.toPointF());
    }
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
