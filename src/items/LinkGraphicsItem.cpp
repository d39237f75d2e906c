/*
 * Shows a link's rectangle in the stored style, inverts the area under it while it is pressed, and
 * has the link followed on release. The state flags carry the control: Drawing makes paint() draw
 * the styled rectangle, PaintAppearance, set by a left press, makes it draw the highlight, and the
 * release ends that state. The rectangle comes from the annotation, mapped from page to item
 * coordinates under the annotation's read lock.
 */
#include "items/LinkGraphicsItem.h"

#include "annotation/AnnotationStyles.h"
#include "annotation/AnnotationTypes.h"
#include "annotation/LinkAnnotation.h"
#include "document/PageTransform.h"
#include "items/LinkFollowing.h"
#include "view/PageSpace.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QReadLocker>

LinkGraphicsItem::LinkGraphicsItem(QGraphicsItem* parent) : ShapeGraphicsItemByTwoPoint(parent)
{
    setStateFlags(Drawing);
    setFlag(ItemIsMovable, false);
}

LinkGraphicsItem::LinkGraphicsItem(const PageAnnotation::Ptr& annotation, QGraphicsItem* parent,
                                   DocumentDetail* document)
    : ShapeGraphicsItemByTwoPoint(annotation, parent), m_document(document)
{
    // An item made for an annotation starts in the Drawing state too, so paint() shows the styled
    // rectangle until a press changes the state.
    setStateFlags(Drawing);
    setFlag(ItemIsMovable, false);
    if (annotation && annotation->pageItem()) {
        const auto appearance = linkAppearance();
        const QSharedPointer<PageTransform> context = pageContextOf(annotation->pageItem());
        if (appearance && context) {
            QReadLocker locker(annotation->lock());
            // normalized() keeps width and height from being negative, whichever way the page
            // mapping turns the axes.
            setRect(context->mapRectFromPage(appearance->boundingRect()).normalized());
        }
    }
}

LinkGraphicsItem::~LinkGraphicsItem() = default;

// Null when there is no annotation, when it is not a link, or when it has no link appearance;
// callers test just this result.
std::shared_ptr<LinkAppearance> LinkGraphicsItem::linkAppearance() const
{
    const PageAnnotation::Ptr held = annotation();
    const auto link = held ? held->createLinkAnnotation() : nullptr;
    const auto appearance = link ? link->appearance() : nullptr;
    return appearance ? appearance->asLinkAppearance() : nullptr;
}

QPainterPath LinkGraphicsItem::shape() const
{
    QPainterPath path;
    // The size may be negative, as in a drag from (50, 50) to (20, 30), which gives -30 by -20;
    // the path still covers the same area.
    path.addRect(QRectF(startPoint(), endPoint() - startPoint()));
    return path;
}

int LinkGraphicsItem::lineWidth() const
{
    const auto appearance = linkAppearance();
    if (!appearance)
        return 0;
    QReadLocker locker(annotation()->lock());
    // The fraction is cut off: a border width of 2.7 gives 2.
    return static_cast<int>(appearance->border()->width());
}

void LinkGraphicsItem::loadGeometry()
{
    const auto appearance = linkAppearance();
    PageGraphicsItem* page = pageItem();
    const QSharedPointer<PageTransform> context = pageContextOf(page);
    if (!appearance || !context)
        return;
    QReadLocker locker(annotation()->lock());
    setRect(context->mapRectFromPage(appearance->boundingRect()).normalized());
}

// The rectangle in the stored style of links, read anew on every paint.
void LinkGraphicsItem::paintDrawing(QPainter* painter)
{
    const QJsonObject style = AnnotationStyles::load(int(AnnotationType::Link));
    setOpacity(AnnotationStyles::number(style, QStringLiteral("Opacity"), 1.0));
    const int stroke = AnnotationStyles::integer(style, QStringLiteral("StrokeColor"), int(0x808080ffu));
    QPen pen(QColor(QRgb(static_cast<quint32>(stroke))).rgb());
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setDashOffset(0);
    if (AnnotationStyles::integer(style, QStringLiteral("BorderStyle"), 0) == 1) {
        QVector<qreal> pattern;
        for (int dash : AnnotationStyles::dashes(style, QStringLiteral("BorderDashs")))
            pattern << qreal(dash);
        // An empty stored pattern leaves the pen solid even when the border style asks for dashes.
        if (!pattern.isEmpty())
            pen.setDashPattern(pattern);
    }
    const int width = static_cast<int>(AnnotationStyles::number(style, QStringLiteral("BorderWidth"), 1.0));
    pen.setWidth(width);
    // This is an integer division: a width of 4 moves the rectangle in by 2, a width of 3 by 1 and
    // a width of 1 not at all.
    const qreal inset = qreal(width / 2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(boundingRect().adjusted(inset, inset, -inset, -inset));
}

void LinkGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // Drawing is tested first, so the highlight can appear only when that flag is off.
    if (testStateFlag(Drawing)) {
        paintDrawing(painter);
        return;
    }
    if (!testStateFlag(PaintAppearance))
        return;
    const auto appearance = linkAppearance();
    if (!appearance)
        return;
    int mode = 0;
    {
        // The mode is copied out so that the lock is not held while painting.
        QReadLocker locker(annotation()->lock());
        mode = appearance->highlightMode();
    }
    if (mode != 0)
        return;
    // The pressed link inverts what lies under it.
    painter->setCompositionMode(QPainter::CompositionMode_Difference);
    // Difference with white gives 255 minus each colour channel: 200 becomes 55, and black text
    // turns white.
    painter->fillRect(rect(), Qt::white);
}

void LinkGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        setCursor(Qt::PointingHandCursor);
        setStateFlags(PaintAppearance);
        update();
    }
    // Calling QGraphicsItem directly passes over the body drag that PageAnnotationGraphicsItem
    // starts on a press.
    QGraphicsItem::mousePressEvent(event);
}

void LinkGraphicsItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    setStateFlags(ShowHandles | PaintOutline);
    // A prompt on the way may remove this item: the link is followed after the handler.
    if (const PageAnnotation::Ptr held = annotation())
        LinkFollowing::followQueued(m_document, held);
    finishMouseRelease(event);
}
