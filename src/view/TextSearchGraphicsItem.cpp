/*
 * Keeps one page's search hits and paints them as translucent overlays. Rectangles arrive in page
 * space and are converted when set, not when painted, so a changed page transform shows only after
 * the hits are set again. The current hit is stored apart from the list and painted last, on top
 * of the ordinary fill.
 */
#include "view/TextSearchGraphicsItem.h"

#include "app/StyleProvider.h"
#include "document/PageTransform.h"
#include "view/PageSpace.h"

#include <QPainter>

TextSearchGraphicsItem::TextSearchGraphicsItem(DocumentDetail* document, PageGraphicsItem* pageItem,
                                               QGraphicsItem* parent)
    : LayerGraphicsItem(document, pageItem, parent)
{
    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemIsFocusable);
    setAcceptedMouseButtons(Qt::LeftButton);
}

TextSearchGraphicsItem::~TextSearchGraphicsItem() = default;

QRectF TextSearchGraphicsItem::boundingRect() const
{
    return pageItem() ? pageGraphicsOf(pageItem())->boundingRect() : QRectF();
}

void TextSearchGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Without hits the current hit is not drawn either, so one left over from an earlier search
    // stays hidden although setHits() does not clear it.
    if (m_hits.isEmpty())
        return;
    const QColor fill = StyleProvider::instance()->textSearchColor();
    for (const QRectF& hit : qAsConst(m_hits))
        painter->fillRect(hit, fill);
    if (m_currentHit.isNull())
        return;
    const QColor current(255, 190, 66, 128);
    painter->setPen(QPen(QBrush(current), 0.5));
    painter->setBrush(QBrush(current));
    painter->drawRect(m_currentHit);
}

void TextSearchGraphicsItem::setHits(const QList<QRectF>& pageRects)
{
    m_hits.clear();
    // Without a transform the rectangles are only normalized and keep their page coordinates.
    QSharedPointer<PageTransform> context = pageContextOf(pageItem());
    for (const QRectF& rect : pageRects)
        m_hits.append(context ? context->mapRectFromPageNormalized(rect) : rect.normalized());
    update();
}

void TextSearchGraphicsItem::setCurrentHitRect(const QRectF& pageRect)
{
    QSharedPointer<PageTransform> context = pageContextOf(pageItem());
    m_currentHit = context ? context->mapRectFromPageNormalized(pageRect) : pageRect.normalized();
}
