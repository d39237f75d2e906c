/*
 * Drives the placing of one seal: a move over a page creates or moves the preview, and a press
 * needs that preview before it emits sealPlaced. Move and press both compute the spot with
 * placedRect, so the preview and the rectangle to be signed follow the same rule. The stamp tool's
 * move and release are overridden without being called, so no stamp annotation is made here.
 */
#include "tools/SignatureCursorHandler.h"

#include "items/PageBounds.h"
#include "items/SignatureGraphicsItem.h"
#include "view/PageGraphicsItem.h"

#include <QGraphicsView>
#include <QMouseEvent>

SignatureCursorHandler::SignatureCursorHandler(const SignatureInfo::Ptr& seal, QGraphicsView* view)
    : StampCursorHandler(seal, view), m_seal(seal)
{
    if (view)
        view->setDragMode(QGraphicsView::NoDrag);
}

// The seal centred on the point, moved inside the page where it would cross an edge; a seal
// keeps its size, so one larger than the page keeps to its top left.
QRectF SignatureCursorHandler::placedRect(PageGraphicsItem* page, const QPointF& at) const
{
    // A 100 by 50 seal at (30, 40) first gives (-20, 15) to (80, 65); with a page box starting at
    // (0, 0) it is then moved 20 to the right.
    const QRectF rect(at.x() - m_seal->width / 2.0, at.y() - m_seal->height / 2.0, m_seal->width, m_seal->height);
    return rect.translated(PageBounds::offsetInside(PageBounds::pageBoxOf(page), rect, QPointF()));
}

SignatureCursorHandler::~SignatureCursorHandler()
{
    deleteSealPreview();
}

SignatureGraphicsItem* SignatureCursorHandler::sealPreview() const
{
    return m_sealPreviewPage ? m_sealPreview : nullptr;
}

void SignatureCursorHandler::deleteSealPreview()
{
    // sealPreview() is null once the page is gone, as a page item deletes its children; deleting
    // m_sealPreview directly could free it twice.
    delete sealPreview();
    m_sealPreview = nullptr;
    m_sealPreviewPage = nullptr;
}

void SignatureCursorHandler::clearTemporaryItem()
{
    deleteSealPreview();
    m_seal.reset();
    StampCursorHandler::clearTemporaryItem();
}

bool SignatureCursorHandler::mouseMoveEvent(QMouseEvent* event)
{
    PageGraphicsItem* page = pageAt(event);
    if (!page) {
        deleteSealPreview();
        return false;
    }
    if (!m_seal || m_seal->id.isEmpty())
        return false;
    if (!sealPreview())
        m_sealPreview = new SignatureGraphicsItem(m_seal, page);
    else if (m_sealPreview->parentItem() != page)
        m_sealPreview->setParentItem(page);
    m_sealPreviewPage = page;
    m_sealPreview->setPreviewPos(placedRect(page, mapToItem(event, page)).center());
    return true;
}

bool SignatureCursorHandler::mousePressEvent(QMouseEvent* event)
{
    if (!sealPreview())
        return false;
    if (event->button() == Qt::LeftButton) {
        PageGraphicsItem* page = pageAt(event);
        if (page && m_seal) {
            const QRectF rect = placedRect(page, mapToItem(event, page));
            const QString sealId = m_seal->id;
            // The signing may take the preview's page away: the preview goes first.
            deleteSealPreview();
            // Cleared first, so that only a keepPlacing() call made while this signal is handled
            // counts. The flag is read right after the emit, so a queued slot would set it too
            // late.
            m_keepPlacing = false;
            emit sealPlaced(sealId, page, rect);
            if (m_keepPlacing) {
                m_keepPlacing = false;
                return true;
            }
        }
        switchToSelectMode();
        return true;
    }
    if (event->button() == Qt::RightButton) {
        switchToSelectMode();
        return true;
    }
    return false;
}

bool SignatureCursorHandler::mouseReleaseEvent(QMouseEvent*)
{
    return false;
}
