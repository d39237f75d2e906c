/*
 * Shows a stamp as the tool's preview, or as a frame with resize handles over an existing
 * annotation. The preview's content is loaded once in the constructor. For an annotation, the
 * rectangle is read from its appearance under the lock and mapped to page item coordinates. Moving
 * the item and dragging a handle both end in updateBound, which maps back to the page and pushes a
 * change with its reverse; settleRelease follows in both cases.
 */
#include "items/StampGraphicsItem.h"

#include "annotation/StampAnnotation.h"
#include "document/AnnotationShapes.h"
#include "document/PageTransform.h"
#include "items/ShapeDrawingStyle.h"
#include "items/ShapeGraphicsItem.h"
#include "items/ShapeVertexHandleItem.h"
#include "view/PageSpace.h"

#include <QPainter>
#include <QReadLocker>

namespace {

constexpr int kCustomImageStamp = 2;

QPen framePen()
{
    QPen pen(QColor(QStringLiteral("#c6e6ea")), 1);
    pen.setCosmetic(true);
    return pen;
}

} // namespace

StampGraphicsItem::StampGraphicsItem(const IStampDataBase::Ptr& stamp, QGraphicsItem* parent)
    : PageAnnotationGraphicsItem(parent), m_stamp(stamp)
{
    if (!m_stamp)
        return;
    const QString name = m_stamp->name();
    const StampProvider* provider = StampProvider::instance();
    // A path stamp is recognised by name before the type is looked at. A stamp that is neither
    // kind leaves both members empty, and the preview paints nothing.
    if (provider->isPathStamp(name))
        m_template = provider->stampPainterPath(name, false);
    else if (m_stamp->type() == kCustomImageStamp)
        m_picture = StampAppearance::picture(name);
}

StampGraphicsItem::StampGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent)
    : PageAnnotationGraphicsItem(annotation, parent)
{
    setFlags(ItemIsMovable | ItemIsSelectable);
}

StampGraphicsItem::~StampGraphicsItem()
{
    // The handles are children of this item's parent, so they would not go with this item by
    // themselves, and they hold it as their owner.
    m_vertexGroup.reset();
}

PageGraphicsItem* StampGraphicsItem::pageItem() const
{
    return pageItemAbove(this);
}

// Null as soon as one link is absent: no annotation, no typed annotation, no appearance, or one of
// another kind.
std::shared_ptr<StampAppearance> StampGraphicsItem::stampAppearance() const
{
    const PageAnnotation::Ptr held = annotation();
    const auto typed = held ? held->createStampAnnotation() : nullptr;
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asStampAppearance() : nullptr;
}

QRectF StampGraphicsItem::annotationRect() const
{
    PageGraphicsItem* page = pageItem();
    const auto appearance = stampAppearance();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!appearance || !context)
        return QRectF();
    // annotation() is not null here, because the appearance was reached through it.
    QReadLocker locker(annotation()->lock());
    return context->mapRectFromPage(appearance->boundingRect()).normalized();
}

QRectF StampGraphicsItem::boundingRect() const
{
    if (m_stamp) {
        if (m_template)
            return QRectF(0, 0, m_template->size.width(), m_template->size.height());
        if (!m_picture.isNull())
            return QRectF(QPointF(0, 0), QSizeF(m_picture.size()));
    }
    if (!annotation())
        return QRectF();
    QRectF bounds = annotationRect();
    // The frame follows a dragged handle beyond the stamp.
    if (m_vertexGroup)
        bounds = bounds.united(mapRectFromParent(m_vertexGroup->currentRect().normalized()));
    // One unit more on each side leaves room for the frame's pen, which is centred on the edge.
    return bounds.adjusted(-1, -1, 1, 1);
}

void StampGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_stamp) {
        if (m_template)
            paintPathItems(m_template->items, painter);
        else if (!m_picture.isNull())
            painter->drawPixmap(0, 0, m_picture);
    }
    if (m_frameShown && m_vertexGroup) {
        painter->setPen(framePen());
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(mapRectFromParent(m_vertexGroup->currentRect()));
    }
}

void StampGraphicsItem::vertexMoved()
{
    // boundingRect() includes the group's live rectangle, so it changes with the handle.
    prepareGeometryChange();
    update();
}

void StampGraphicsItem::vertexReleased()
{
    settleRelease();
}

void StampGraphicsItem::reloadAnnotation()
{
    // Hiding first is needed: showing does nothing while a group exists, and only a new group
    // reads the annotation's rectangle again.
    setVertexHandleVisible(false);
    setVertexHandleVisible(true);
}

void StampGraphicsItem::setStateFlags(bool shown)
{
    m_frameShown = shown;
    setVertexHandleVisible(shown);
}

void StampGraphicsItem::setVertexHandleVisible(bool show)
{
    if (show && !m_vertexGroup) {
        prepareGeometryChange();
        // The handles become siblings of this item, so their rectangle is in the parent's
        // coordinates. It is mapped there on creation and back again for painting and bounds.
        m_vertexGroup = std::make_unique<RectangleVertexGroup>(
            mapRectToParent(annotationRect()), nullptr, nullptr,
            [this](const QRectF& oldRect, const QRectF& newRect) { updateBound(oldRect, newRect); }, this,
            parentItem());
    } else if (!show && m_vertexGroup) {
        prepareGeometryChange();
        m_vertexGroup.reset();
    }
    update();
}

void StampGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    const PageAnnotation::Ptr held = annotation();
    PageGraphicsItem* page = held ? held->pageItem() : nullptr;
    const auto appearance = stampAppearance();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!appearance || !context)
        return;
    QPainterPath outline;
    {
        // The lock is confined to this block, so it is no longer held when updateBound pushes its
        // change.
        QReadLocker locker(held->lock());
        outline.addRect(appearance->boundingRect());
    }
    const QRectF oldRect = context->mapPathFromPage(outline).boundingRect();
    // The drag has only changed pos(), so that is the whole offset: a stamp at (50, 60) with pos()
    // (20, -10) goes to (70, 50) at the same size.
    updateBound(oldRect, oldRect.translated(pos()));
    settleRelease();
}

void StampGraphicsItem::updateBound(const QRectF& oldRect, const QRectF& newRect)
{
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    const auto appearance = stampAppearance();
    if (!context || !appearance)
        return;
    const QRectF oldPage = context->mapRectToPage(oldRect).normalized();
    // A handle dragged past the opposite edge gives a negative size; normalising makes it an
    // ordinary rectangle before it is compared and stored.
    const QRectF newPage = context->mapRectToPage(newRect).normalized();
    // A click without a drag ends here and adds no undo step.
    if (fuzzyEqualRect(oldPage, newPage))
        return;
    // Both closures hold the appearance and the rectangle by value and not this item, so they stay
    // usable after the item is gone.
    const auto apply = [appearance](const QRectF& rect) {
        return [appearance, rect] {
            appearance->setBoundingRect(rect);
            appearance->updateAppearanceStream();
        };
    };
    pushChange(apply(newPage), apply(oldPage));
}
