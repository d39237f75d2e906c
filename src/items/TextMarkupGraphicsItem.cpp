/*
 * Gives text markup and caret annotations their shape and their frames on the page. Nothing is
 * cached: geometry is read from the annotation's appearance at each call, in page coordinates, and
 * mapped through the page's transform. shape and paint take the annotation's read lock before they
 * ask outlinePath or frameRects for it; CaretGraphicsItem supplies its own pair.
 */
#include "items/TextMarkupGraphicsItem.h"

#include "annotation/Annotation.h"
#include "annotation/InsertCaretAnnotation.h"
#include "annotation/TextMarkupAnnotation.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "view/GraphicsHelpers.h"
#include "view/PageSpace.h"

#include <QPainter>
#include <QReadLocker>

namespace {

// Null when the annotation, its typed form or a matching appearance is missing; callers then
// return empty geometry.
std::shared_ptr<TextMarkupAppearance> markupAppearance(const PageAnnotation::Ptr& annotation)
{
    const auto typed = annotation ? annotation->createTextMarkupAnnotation(false) : nullptr;
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asTextMarkupAppearance() : nullptr;
}

std::shared_ptr<InsertCaretAppearance> caretAppearance(const PageAnnotation::Ptr& annotation)
{
    const auto typed = annotation ? annotation->createInsertCaretAnnotation() : nullptr;
    const auto appearance = typed ? typed->appearance() : nullptr;
    return appearance ? appearance->asInsertCaretAppearance() : nullptr;
}

} // namespace

TextMarkupGraphicsItem::~TextMarkupGraphicsItem() = default;

QSharedPointer<PageTransform> TextMarkupGraphicsItem::pageContext() const
{
    return pageContextOf(pageItemAbove(this));
}

// Takes no lock itself; shape already holds it around this call.
QPainterPath TextMarkupGraphicsItem::outlinePath() const
{
    const auto appearance = markupAppearance(annotation());
    return appearance ? appearance->painterPath() : QPainterPath();
}

QVector<QRectF> TextMarkupGraphicsItem::frameRects() const
{
    const auto appearance = markupAppearance(annotation());
    return appearance ? quadPointsToRects(appearance->points()) : QVector<QRectF>();
}

QPainterPath TextMarkupGraphicsItem::shape() const
{
    const QSharedPointer<PageTransform> context = pageContext();
    const PageAnnotation::Ptr held = annotation();
    // An empty path leaves the item with empty bounds and nothing to hit.
    if (!context || !held)
        return QPainterPath();
    QReadLocker locker(held->lock());
    return context->mapPathFromPage(outlinePath());
}

// Goes through shape, so each call takes the read lock and maps the path again.
QRectF TextMarkupGraphicsItem::boundingRect() const
{
    return shape().boundingRect();
}

void TextMarkupGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QSharedPointer<PageTransform> context = pageContext();
    const PageAnnotation::Ptr held = annotation();
    if (!context || !held)
        return;
    // The rectangles are copied out under the lock and painted after its release, so drawing does
    // not hold up a writer.
    QVector<QRectF> rects;
    {
        QReadLocker locker(held->lock());
        rects = frameRects();
    }
    painter->save();
    painter->setPen(QPen(QColor(QStringLiteral("#798caa")), 1));
    painter->setBrush(Qt::NoBrush);
    for (const QRectF& rect : qAsConst(rects)) {
        paintRectInDeviceSpace(
            painter, [painter](const QRectF& device) { painter->drawRect(device); },
            context->mapRectFromPageNormalized(rect));
    }
    painter->restore();
}

QPainterPath CaretGraphicsItem::outlinePath() const
{
    const auto appearance = caretAppearance(annotation());
    return appearance ? appearance->painterPath() : QPainterPath();
}

QVector<QRectF> CaretGraphicsItem::frameRects() const
{
    const auto appearance = caretAppearance(annotation());
    // A caret has one frame, its bounding rectangle; without an appearance the empty list makes
    // paint draw none.
    return appearance ? QVector<QRectF>{appearance->boundingRect()} : QVector<QRectF>();
}
