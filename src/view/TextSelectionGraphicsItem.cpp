/*
 * Paints the text selection of one page without storing it. Each paint asks the document's current
 * cursor handler for this page's rectangles and maps them from page to item space, so a changed
 * selection appears only once the item is repainted.
 */
#include "view/TextSelectionGraphicsItem.h"

#include "app/StyleProvider.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "tools/CursorHandler.h"
#include "view/PageSpace.h"

#include <QPainter>

TextSelectionGraphicsItem::TextSelectionGraphicsItem(DocumentDetail* document, PageGraphicsItem* pageItem,
                                                     QGraphicsItem* parent)
    : LayerGraphicsItem(document, pageItem, parent)
{
    setAcceptHoverEvents(true);
    setFlag(QGraphicsItem::ItemIsFocusable);
    setAcceptedMouseButtons(Qt::LeftButton);
}

TextSelectionGraphicsItem::~TextSelectionGraphicsItem() = default;

QRectF TextSelectionGraphicsItem::boundingRect() const
{
    // The whole page is claimed, so the bounds do not depend on the selection.
    return pageItem() ? pageGraphicsOf(pageItem())->boundingRect() : QRectF();
}

void TextSelectionGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    CursorHandler::Ptr handler = documentDetail() ? documentDetail()->cursorHandler() : CursorHandler::Ptr();
    // Under any other tool nothing is painted, even if its handler could report rectangles.
    if (!handler || (handler->kind() != CursorHandler::SelectKind && handler->kind() != CursorHandler::TextMarkupKind))
        return;
    const QVector<QRectF> rects = handler->selectedTextRects(pageItem());
    if (rects.isEmpty())
        return;
    QSharedPointer<PageTransform> context = pageContextOf(pageItem());
    // There is no fallback to unmapped rectangles here: without a transform the selection is not
    // drawn.
    if (!context)
        return;
    const QColor fill = StyleProvider::instance()->textSelectedColor();
    for (const QRectF& rect : rects)
        painter->fillRect(context->mapRectFromPage(rect), fill);
}
