#include "tools/TextAnnotCursorHandler.h"

#include "annotation/AnnotationCreator.h"
#include "document/DocumentDetail.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "items/TextAnnotGraphicsItem.h"
#include "tools/AnnotationCreation.h"
#include "tools/TextAnnotCreation.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QMouseEvent>

TextAnnotCursorHandler::TextAnnotCursorHandler(QGraphicsView* view, int textKind)
    : AnnotationCursorHandler(view), m_kind(textKind)
{
    if (view) {
        view->setDragMode(QGraphicsView::NoDrag);
        setCursor(DashedBoxCursor);
    }
}

TextAnnotCursorHandler::~TextAnnotCursorHandler() = default;

bool TextAnnotCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (!keepTool() && !m_firstPress) {
        onItemFoucsOut();
        return false;
    }
    PageGraphicsItem* page = pageAt(event);
    if (!page)
        return false;
    // Only a press on a page uses up a tool without keep-tool.
    if (!keepTool())
        m_firstPress = false;
    m_pressPoint = mapToItem(event, page);
    if (m_pendingItem) {
        onItemFoucsOut();
        QCoreApplication::processEvents();
    }
    m_itemPosition = m_pressPoint;
    m_pressPage = page;
    page->setLayerMode(1);
    return false;
}

bool TextAnnotCursorHandler::mouseMoveEvent(QMouseEvent*)
{
    return false;
}

bool TextAnnotCursorHandler::mouseReleaseEvent(QMouseEvent* event)
{
    // A drag belongs to the page it started on, wherever it ends: the text opens there.
    PageGraphicsItem* pressed = m_pressPage.get();
    m_pressPage = nullptr;
    PageGraphicsItem* page = pressed ? pressed : pageAt(event);
    if (!page)
        return false;
    if (DocumentDetail* detail = document())
        detail->setFocusItem(page);
    page->pdfDocPage(true);
    page->setLayerMode(1);
    // A text opens only where a press placed it, and never while another is pending. A drag
    // gives its rectangle, moved inside the page when it went past an edge; a short one counts
    // as a click.
    if ((m_kind == 1 || m_kind == 2) && pressed && !m_pendingItem) {
        QRectF dragged = QRectF(m_pressPoint, mapToItem(event, page)).normalized();
        // No larger than the page, so that it fits once moved inside.
        dragged.setSize(dragged.size().boundedTo(page->pageSize()));
        constexpr double kSmallestDrag = 8;
        const bool drawn = dragged.width() >= kSmallestDrag && dragged.height() >= kSmallestDrag;
        openText(page, drawn ? dragged : QRectF());
    }
    return false;
}

void TextAnnotCursorHandler::openText(PageGraphicsItem* page, const QRectF& drawn)
{
    auto* item = new TextAnnotGraphicsItem(page->annotationLayerItem(), m_kind);
    m_pendingItem = item;
    item->setStateFlags(TextAnnotGraphicsItem::ShowHandles | TextAnnotGraphicsItem::PaintOutline);
    item->setTextInteractionFlags(Qt::TextEditorInteraction);
    item->setFocus(Qt::OtherFocusReason);
    if (drawn.isEmpty()) {
        item->setPos(m_itemPosition);
        item->setBoundRect(m_itemPosition, true);
    } else {
        item->setBoundRect(drawn);
    }
    item->keepInsidePage();
    item->applyBoundWidth();
    item->update();
}

void TextAnnotCursorHandler::clearTemporaryItem()
{
    delete m_pendingItem.data();
    m_pendingItem = nullptr;
}

void TextAnnotCursorHandler::onItemFoucsOut()
{
    if (!m_pendingItem)
        return;
    TextAnnotGraphicsItem* item = m_pendingItem;
    // Taken first: committing may switch tools, which asks this tool again.
    m_pendingItem = nullptr;
    DocumentDetail* detail = document();
    // Keeps this tool alive until the end, also when the select tool replaces it.
    const CursorHandler::Ptr self = detail ? detail->cursorHandler() : CursorHandler::Ptr();
    PageGraphicsItem* page = item->pageItem();
    const QSharedPointer<PageTransform> context = page ? page->pageContext() : nullptr;
    // A text left empty (or only blanks) is dropped: nothing on the page, nothing to undo.
    const bool empty = item->toPlainText().trimmed().isEmpty();
    if (detail && context && !empty) {
        // Text typed past the page's edge brings the box back inside.
        item->keepInsidePage();
        // The text's bottom-left and top-right corners in page space.
        const QRectF r = page->mapRectFromItem(item->parentItem(), item->boundRect());
        const QPointF a = toQPointF(context->mapPointToPage(r.bottomLeft()));
        const QPointF b = toQPointF(context->mapPointToPage(r.topRight()));
        TextAnnotCreation::Request request;
        request.kind = m_kind;
        request.pageRect = QRectF(a.x(), a.y(), b.x() - a.x(), b.y() - a.y());
        request.text = item->toPlainText();
        request.style = item->textStyle();
        const nsKestrum::PdfAutoPtr<nsKestrum::IPDFDocPage> enginePage = page->pdfDocPage(true);
        const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
            detail, page,
            [enginePage, request](AnnotationCreator& creator) {
                return TextAnnotCreation::create(creator, enginePage, request);
            });
        AnnotationCreation::add(detail, created, false);
    }
    delete item;
    finishTool();
}
