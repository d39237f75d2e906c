/*
 * Shows a DocumentGraphicsScene and keeps its zoom and current page in step with the document's
 * DisplayController. A zoom goes to the controller and comes back through scaleChanged to
 * applyZoom(), which sets the transform. A page is chosen by gotoPage() or by scrolling, and
 * setCurrentPageItem() announces it; the echo from the controller ends at the index check in
 * setCurrentPage(). m_scrollSyncGuard keeps scrolling done by code from choosing a page. Each
 * paint works out the visible pages, and caches of pages that left are dropped. The scene must be
 * set before setupMainView(), which connects to it.
 */
#include "view/DocumentGraphicsView.h"

#include "document/DocumentDetail.h"
#include "document/PDFProgress.h"
#include "document/PageNotifiers.h"
#include "document/PageTransform.h"
#include "document/PdfValueObjects.h"
#include "tools/CursorHandler.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"
#include "view/DocumentWindow.h"
#include "view/ViewportProxies.h"
#include "widgets/ProgressWidget.h"
#include "widgets/Toast.h"
#include "app/FileUtils.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace nsKestrum;

DocumentGraphicsView::DocumentGraphicsView(DocumentDetail* document, QWidget* parent)
    : QGraphicsView(parent),
      m_document(document),
      m_handModeProxy(std::make_unique<ViewHandModeProxy>(this)),
      m_editModeProxy(std::make_unique<ViewEditModeProxy>(this, document))
{
    setDragMode(QGraphicsView::NoDrag);
    // Pages stand out on grey; the application's style sheet may choose another colour.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor(0xE5, 0xE5, 0xE5));
    setPalette(palette);
    m_progressWidget = new ProgressWidget(this);
    m_progressWidget->hide();
}

// These widgets go while the view is still whole. A child widget takes itself off its parent when
// deleted, so the base destructor does not delete it a second time.
DocumentGraphicsView::~DocumentGraphicsView()
{
    delete m_toast;
    delete m_searchDialog;
    delete m_progressWidget;
}

// Meant to run once per view: a second call would connect the signals again and run the handlers
// twice.
void DocumentGraphicsView::setupMainView()
{
    if (m_document)
        m_document->setCursorHandler(CursorHandler::createHandOrSelectTool(false, this));
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    if (DisplayController* controller = m_document ? m_document->displayController() : nullptr) {
        connect(controller, &DisplayController::scaleChanged, this, &DocumentGraphicsView::applyZoom);
        connect(controller, &DisplayController::pageIndexChanged, this, &DocumentGraphicsView::setCurrentPage);
        // This closes a circle with the line above: the view reports a page, the controller
        // reports it back, and setCurrentPage() stops there because the index is already current.
        connect(this, &DocumentGraphicsView::activeIndexChanged, controller, &DisplayController::setPageIndex);
        connect(controller, &DisplayController::pageModeChanged, this, &DocumentGraphicsView::relayout);
        connect(controller, &DisplayController::pageCropBoxChange, this, &DocumentGraphicsView::onPageCropBoxChange);
    }
    // A layout in modes 2, 4 and 6 hides every page, so after one started by the scene the view
    // has to show its current pages again.
    if (DocumentGraphicsScene* scene = documentScene()) {
        connect(scene, &DocumentGraphicsScene::pagesRelaidOut, this, &DocumentGraphicsView::showCurrentPages);
    }
    if (DisplayController* controller = m_document ? m_document->displayController() : nullptr)
        connect(controller, &DisplayController::annotationVisibleChanged, this,
                &DocumentGraphicsView::refreshVisiblePages);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DocumentGraphicsView::trackCurrentPageByScroll);
    if (m_document) {
        // Reopening has two halves: objects of the old document are let go before it is replaced,
        // and pages are fetched anew once the new one is there.
        connect(m_document, &DocumentDetail::beginReopenDocumentNotify, this,
                &DocumentGraphicsView::releaseAllPageContexts);
        connect(m_document, &DocumentDetail::documentReopened, this, &DocumentGraphicsView::reloadExposedPages);
        // A reloaded document starts with the select tool.
        connect(m_document, &DocumentDetail::reloadDocumentNotify, this, [this] {
            m_document->setCursorHandler(CursorHandler::createHandOrSelectTool(false, this));
        });
    }
    viewport()->setAcceptDrops(true);
    // Only this set-up makes a toast. A view set up for navigation has none, and showToast() then
    // returns at once.
    if (!m_toast) {
        m_toast = new ToastWidget(this);
        m_toast->resize(100, 30);
        connect(m_toast, &ToastWidget::timeout, m_toast, &QWidget::hide);
    }
}

// Zoom and page follow the controller as in the main view, but changes of the page mode, reopening
// and the scene's own relayouts are not connected.
void DocumentGraphicsView::setupNavigationView()
{
    if (m_document)
        m_document->setCursorHandler(CursorHandler::createHandOrSelectTool(true, this));
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    if (DisplayController* controller = m_document ? m_document->displayController() : nullptr) {
        connect(controller, &DisplayController::scaleChanged, this, &DocumentGraphicsView::applyZoom);
        connect(controller, &DisplayController::pageIndexChanged, this, &DocumentGraphicsView::setCurrentPage);
        connect(this, &DocumentGraphicsView::activeIndexChanged, controller, &DisplayController::setPageIndex);
    }
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DocumentGraphicsView::trackCurrentPageByScroll);
    // Graphics views take drops by default; a picker opens no files.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
}

// Drops raw pointers to page items without touching them, so it also works once the scene has
// deleted them. The index -1 keeps scroll tracking quiet until a page is chosen again.
void DocumentGraphicsView::resetPageState()
{
    m_currentPageIndex = -1;
    m_pressedPageItem = nullptr;
    m_currentPageItem = nullptr;
    m_exposedPages.clear();
    m_visiblePageItems.clear();
}

DocumentGraphicsScene* DocumentGraphicsView::documentScene() const
{
    return qobject_cast<DocumentGraphicsScene*>(scene());
}

// Pixels per point at 100 %: a display of 96 dpi gives 1.333.
float DocumentGraphicsView::pointToPixelScale() const
{
    return float(logicalDpiX()) / 72.0f;
}

int DocumentGraphicsView::pageMode() const
{
    DisplayController* controller = m_document ? m_document->displayController() : nullptr;
    // Without a controller the view behaves as one continuous column.
    return controller ? controller->pageMode() : 3;
}

// ---- zoom

void DocumentGraphicsView::applyZoom(int mode, int percent)
{
    // Mode 5, set on entering full screen, leaves the transform as it is.
    if (mode == 5)
        return;
    // A fit the view can measure now is drawn at its own size at once, so the first page is not
    // laid out and asked for at the given percentage first; the controller hears of it below.
    const int fitted = fittedPercent(mode);
    if (fitted > 0)
        percent = fitted;
    // At 96 dpi and 150 % the factor is 96 / 72 * 1.5 = 2 pixels per point.
    const qreal sx = float(logicalDpiX()) / 72.0f * float(percent) / 100.0f;
    const qreal sy = float(logicalDpiY()) / 72.0f * float(percent) / 100.0f;
    // The same zoom again (the stored state, then the view's set-up) keeps the layout as it is.
    if (transform() != QTransform::fromScale(sx, sy)) {
        // scale() multiplies onto the present transform, so the old zoom has to be cleared first.
        resetTransform();
        scale(sx, sy);
    }
    showToast(QStringLiteral("%1 %").arg(percent), 2000);
    // A fit asked for elsewhere (an open action, a link) comes with any percentage: the view
    // measures its own once every listener heard of this change.
    if (mode >= 2 && mode <= 4)
        QMetaObject::invokeMethod(this, [this] { keepFitted(); }, Qt::QueuedConnection);
}

void DocumentGraphicsView::actualSize()
{
    if (m_document)
        m_document->displayController()->setScale(1, 100);
}

// Modes 4 and 5 pair 0 with 1 and 2 with 3; mode 6 leaves 0 alone and pairs 1 with 2. A partner
// past the end gives -1: with five pages, page 4 in mode 4 has none. Every other mode, 7 included,
// gives -1.
int DocumentGraphicsView::partnerIndex(int index) const
{
    const int count = documentScene() ? documentScene()->pageItemCount() : 0;
    int partner = -1;
    switch (pageMode()) {
    case 4:
    case 5:
        partner = index % 2 ? index - 1 : index + 1;
        break;
    case 6:
        partner = index % 2 ? index + 1 : (index > 0 ? index - 1 : -1);
        break;
    default:
        break;
    }
    return partner >= 0 && partner < count ? partner : -1;
}

// The space in points that a fit must make room for, margins included. Modes 4 and 5 reserve two
// columns of the wider page: widths of 600 and 500 need 2 * 600 + 10 + 20 = 1230. The 0 returned
// without a current page makes fittedPercent() give up.
double DocumentGraphicsView::pageExtent(bool horizontal) const
{
    if (!m_currentPageItem)
        return 0;
    const QSizeF size = m_currentPageItem->pageSize();
    const int mode = pageMode();
    PageGraphicsItem* partner = nullptr;
    if ((mode == 4 || mode == 5) && documentScene())
        partner = documentScene()->pageItem(partnerIndex(m_currentPageIndex));
    if (horizontal) {
        if (mode != 4 && mode != 5)
            return size.width() + 20;
        const double w = partner ? std::max(size.width(), partner->pageSize().width()) : size.width();
        return 2 * w + 10 + 20;
    }
    const double h = partner ? std::max(size.height(), partner->pageSize().height()) : size.height();
    return h + 10;
}

// Both scroll bars are taken off even while hidden, so a bar that comes or goes does not change
// the fit and set off another one.
QSizeF DocumentGraphicsView::availableSize() const
{
    return QSizeF(width() - verticalScrollBar()->width(), height() - horizontalScrollBar()->height());
}

// Fits measure the current page; without one there is nothing to fit.
int DocumentGraphicsView::fittedPercent(int mode) const
{
    // 0 stands for "no fit": another mode, no document, no current page or no room. Callers test
    // for it before they use the result.
    if (mode < 2 || mode > 4 || !m_document)
        return 0;
    const double horizontal = pageExtent(true);
    const double vertical = pageExtent(false);
    const QSizeF available = availableSize();
    if (horizontal <= 0 || vertical <= 0 || available.width() <= 0 || available.height() <= 0)
        return 0;
    const float sx = float(logicalDpiX()) / 72.0f;
    const float sy = float(logicalDpiY()) / 72.0f;
    // The percentage is cut, not rounded, so the page does not come out larger than the room
    // unless the lower limit lifts it. At 96 dpi, 816 pixels of room and an extent of 620 points
    // give 98.7, hence 98.
    int percent = 0;
    if (mode == 2) {
        percent = int(available.width() / horizontal * 100 / sx);
    } else if (mode == 3) {
        percent = int(available.height() / vertical * 100 / sy);
    } else {
        // Fitting the whole page takes the tighter of the two directions.
        const double byWidth = available.width() / horizontal / sx;
        const double byHeight = available.height() / vertical / sy;
        percent = int((byWidth < byHeight ? byWidth : byHeight) * 100);
    }
    return qBound(DisplayController::kMinScale, percent, DisplayController::kMaxScale);
}

void DocumentGraphicsView::fitTo(int mode)
{
    const int percent = fittedPercent(mode);
    // A positive percentage also means that m_document is set, which the calls below rely on.
    if (percent <= 0)
        return;
    // The new zoom reaches applyZoom() through the controller and moves the scroll bars; without
    // the guard that would make another page current before the alignment below.
    m_scrollSyncGuard = true;
    m_document->displayController()->setScale(mode, percent);
    // Fit width keeps the reading position; the others show the whole current page, not the
    // gap between two pages.
    if (mode == 2)
        centerHorizontally();
    else
        alignToPageTop();
    m_scrollSyncGuard = false;
}

void DocumentGraphicsView::fitWidth()
{
    fitTo(2);
}

void DocumentGraphicsView::fitHeight()
{
    fitTo(3);
}

void DocumentGraphicsView::fitPage()
{
    fitTo(4);
}

// Fits again only when the measured percentage differs from the controller's. That comparison ends
// the circle of fitTo(), scaleChanged, applyZoom() and the queued call back to here. Zoom modes
// without a fit measure 0 and do nothing.
void DocumentGraphicsView::keepFitted()
{
    const int mode = m_document ? m_document->displayController()->scaleMode() : 0;
    const int percent = fittedPercent(mode);
    if (percent > 0 && percent != m_document->displayController()->scaleFactor())
        fitTo(mode);
}

// ---- layout and navigation

void DocumentGraphicsView::setPageMode(int mode, int zoomMode, int percent, int pageIndex)
{
    // Positions come first, then the zoom, then the page, as scrolling to a page needs both.
    // gotoPage() goes by the controller's page mode and not by this argument, so the two have to
    // agree.
    if (DocumentGraphicsScene* scene = documentScene())
        scene->layoutPages(mode);
    centerHorizontally();
    if (zoomMode != 5)
        applyZoom(zoomMode, percent);
    // The first paint shows the page already: it is gone to now and again after each resize
    // until the layout settled, so that its first render is of the slice that stays.
    // The first paint ends it (a view never painted, after 10 ms); a page gone to meanwhile (an
    // open action) stays.
    m_startPageIndex = pageIndex;
    goToStartPage();
    // The comparison keeps this timer from ending a different start page that a later call has
    // set.
    QTimer::singleShot(10, this, [this, pageIndex] {
        if (m_startPageIndex == pageIndex)
            m_startPageIndex = -1;
    });
}

void DocumentGraphicsView::goToStartPage()
{
    const int start = m_startPageIndex;
    if (start < 0)
        return;
    gotoPage(start, QPointF(0, 0));
    // gotoPage() clears the start page, since any other jump is meant to cancel it. It is put back
    // here so that the next resize goes there again.
    m_startPageIndex = start;
}

void DocumentGraphicsView::relayout(int mode)
{
    // The scene emptied and refilled on the way moves the scroll bars: that chooses no other
    // page. The current page stays, scrolled as far into it as it was.
    const bool guard = m_scrollSyncGuard;
    // The earlier guard value is put back at the end, so a caller that already holds the guard
    // does not lose it.
    m_scrollSyncGuard = true;
    PageGraphicsItem* current = m_currentPageItem;
    const double top = current ? current->scenePos().y() : 0;
    const int value = verticalScrollBar()->value();
    if (DocumentGraphicsScene* scene = documentScene())
        scene->layoutPages(mode);
    // In modes 2, 4 and 6 this shows the current page again after the layout hid them all.
    gotoPage(m_currentPageIndex, QPointF(0, 0));
    // Moves the scroll value by as much as the page's top moved: from 1000 to 1500 points at scale
    // 2 adds 1000 pixels.
    if (current && current == m_currentPageItem)
        verticalScrollBar()->setValue(value + qRound(transform().m22() * (current->scenePos().y() - top)));
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum() / 2);
    m_scrollSyncGuard = guard;
    update();
}

void DocumentGraphicsView::showCurrentPages()
{
    const int mode = pageMode();
    if ((mode != 2 && mode != 4 && mode != 6) || !m_currentPageItem || !documentScene())
        return;
    m_currentPageItem->setShown(true);
    if (PageGraphicsItem* partner = documentScene()->pageItem(partnerIndex(m_currentPageIndex)))
        partner->setShown(true);
}

// Makes a page current and brings it into view; the point is in the page item's own coordinates
// and counts only in the continuous modes 3, 5 and 7. An index without a page changes neither the
// view nor the current page, but still cancels a waiting start page.
void DocumentGraphicsView::gotoPage(int index, const QPointF& point)
{
    m_startPageIndex = -1;
    DocumentGraphicsScene* scene = documentScene();
    PageGraphicsItem* target = scene ? scene->pageItem(index) : nullptr;
    switch (pageMode()) {
    case 2:
        if (target) {
            // Hiding comes before showing because the current page may be the target itself; the
            // other order would leave it hidden.
            if (m_currentPageItem)
                m_currentPageItem->setShown(false);
            target->setShown(true);
        }
        break;
    case 4:
    case 6:
        if (target) {
            if (m_currentPageItem)
                m_currentPageItem->setShown(false);
            // Old pages are hidden before new ones are shown, since the two pairs can overlap:
            // going from page 0 to 1 in mode 4 first hides page 1 as the partner, then shows it as
            // the target.
            if (PageGraphicsItem* partner = scene->pageItem(partnerIndex(m_currentPageIndex)))
                partner->setShown(false);
            target->setShown(true);
            if (PageGraphicsItem* partner = scene->pageItem(partnerIndex(index)))
                partner->setShown(true);
        }
        break;
    case 3:
    case 5:
    case 7:
        if (target) {
            const QPointF p = target->mapToScene(point);
            const double m11 = transform().m11();
            // The target becomes current below, not by scroll tracking on the way.
            const bool guard = m_scrollSyncGuard;
            m_scrollSyncGuard = true;
            // A scroll value is the scene position times the scale: a page at y = 861 and scale 2
            // asks for 1722. The bar limits values beyond its range, so the last page may not
            // reach the top.
            verticalScrollBar()->setValue(int(m11 * p.y()));
            horizontalScrollBar()->setValue(int(m11 * p.x()));
            m_scrollSyncGuard = guard;
        }
        break;
    default:
        target = nullptr;
        break;
    }
    setCurrentPageItem(target);
}

// Brings a rectangle of a page, in the item's coordinates, into the part of the viewport that the
// search box leaves uncovered, and makes that page current even if nothing had to scroll.
void DocumentGraphicsView::showRectInFreePart(int index, const QRectF& rect)
{
    DocumentGraphicsScene* scene = documentScene();
    PageGraphicsItem* item = scene ? scene->pageItem(index) : nullptr;
    if (!item)
        return;
    const int mode = pageMode();
    if (mode == 2 || mode == 4 || mode == 6)
        gotoPage(index, QPointF(0, 0)); // shows the page; nothing scrolls

    const QRect port = viewport()->rect();
    QRect free = port;
    if (m_searchDialog && m_searchDialog->widget()->isVisible()) {
        const QRect frame = m_searchDialog->widget()->frameGeometry();
        // The box's frame is in screen coordinates and has to be mapped into the viewport before
        // the two can be compared.
        const QRect dialog(viewport()->mapFromGlobal(frame.topLeft()), frame.size());
        // The dialog hangs in the view: the free part is the band below it, or above it when
        // that is the larger one.
        if (dialog.intersects(port)) {
            const int below = port.bottom() - dialog.bottom();
            const int above = dialog.top() - port.top();
            free = below >= above ? QRect(port.left(), dialog.bottom() + 1, port.width(), below)
                                  : QRect(port.left(), port.top(), port.width(), above);
        }
    }
    const QRectF target = item->mapRectToScene(rect);
    const QRect now = mapFromScene(target).boundingRect();
    // A rectangle already wholly in the free part stays where it is, so stepping through matches
    // on one screen does not jump.
    if (!free.contains(now)) {
        // Across, the place is kept if it already fits. Down, the centre goes to a third of the
        // free height, or to half the rectangle's height if that is more: with 600 pixels free,
        // one 40 high is centred at 200, while one 500 high is centred at 250 and starts at the
        // top edge.
        const QPoint wanted(now.width() < free.width() && now.left() >= free.left() && now.right() <= free.right()
                                ? now.center().x()
                                : free.center().x(),
                            free.top() + std::max(free.height() / 3, now.height() / 2));
        const QPoint shift = now.center() - wanted;
        const bool guard = m_scrollSyncGuard;
        m_scrollSyncGuard = true;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + shift.y());
        m_scrollSyncGuard = guard;
    }
    setCurrentPageItem(item);
}

// The check also ends the echo of this view's own activeIndexChanged, which would otherwise scroll
// back to the page's top during reading.
void DocumentGraphicsView::setCurrentPage(int index)
{
    if (index == m_currentPageIndex)
        return;
    gotoPage(index, QPointF(0, 0));
}

void DocumentGraphicsView::setCurrentPageItem(PageGraphicsItem* item)
{
    // A null item leaves the old page current, and the same item sends no signals again.
    if (!item || item == m_currentPageItem)
        return;
    const bool first = !m_currentPageItem;
    m_currentPageItem = item;
    // A fit asked for before there was a page to measure is made now.
    if (first)
        keepFitted();
    // The index is set before the signals go out, because the controller's answer is compared with
    // it in setCurrentPage().
    m_currentPageIndex = item->pageIndex();
    IPDFDocPagePtr page = item->pdfDocPage(true);
    emit activePageChanged(page);
    emit activeIndexChanged(m_currentPageIndex);
    showToast(QStringLiteral("%1 / %2").arg(m_currentPageIndex + 1).arg(m_document ? m_document->pageCount() : 0),
              2000);
    if (m_document)
        m_document->postNotifier(NotifierPtr(new ActivePageChangeNotifier(m_currentPageIndex, page)));
}

// ---- scrolling

void DocumentGraphicsView::scrollOrFlip(bool down, int step)
{
    QScrollBar* bar = verticalScrollBar();
    const int mode = pageMode();
    // Paged modes scroll within the shown page until the bar is at its end, and only the next step
    // turns the page.
    if (mode == 2 || mode == 4 || mode == 6) {
        const int n = documentScene() ? documentScene()->pageItemCount() : 0;
        const int i = m_currentPageIndex;
        if (down) {
            if (bar->value() != bar->maximum()) {
                bar->setValue(bar->value() + step);
                return;
            }
            // Two-page modes go on by two, or by one when just one page is left: of five pages, 2
            // leads to 4, 3 leads to 4, and 4 stays.
            int target = i;
            if (mode == 2)
                target = i < n - 1 ? i + 1 : i;
            else if (i < n - 2)
                target = i + 2;
            else if (i == n - 2)
                target = i + 1;
            gotoPage(target, QPointF(0, 0));
        } else {
            if (bar->value() != 0) {
                if (bar->value() != bar->minimum())
                    bar->setValue(bar->value() - step);
                return;
            }
            int target = i;
            if (mode == 2)
                target = i > 0 ? i - 1 : 0;
            else
                target = i >= 2 ? i - 2 : 0;
            gotoPage(target, QPointF(0, 0));
        }
        return;
    }
    if (down && bar->value() != bar->maximum())
        bar->setValue(bar->value() + step);
    else if (!down && bar->value() != bar->minimum())
        bar->setValue(bar->value() - step);
}

void DocumentGraphicsView::scrollUp()
{
    scrollOrFlip(false, 30);
}

void DocumentGraphicsView::scrollDown()
{
    scrollOrFlip(true, 30);
}

void DocumentGraphicsView::scrollLeft()
{
    QScrollBar* bar = horizontalScrollBar();
    if (bar->value() > bar->minimum())
        bar->setValue(bar->value() - 30);
}

void DocumentGraphicsView::scrollRight()
{
    QScrollBar* bar = horizontalScrollBar();
    if (bar->value() < bar->maximum())
        bar->setValue(bar->value() + 30);
}

// Half the maximum is the middle as long as the scene starts at x = 0, which every layout sets.
// The guard's earlier value is restored because callers such as alignToPageTop() hold it
// themselves.
void DocumentGraphicsView::centerHorizontally()
{
    const bool guard = m_scrollSyncGuard;
    m_scrollSyncGuard = true;
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum() / 2);
    m_scrollSyncGuard = guard;
}

void DocumentGraphicsView::alignToPageTop()
{
    const bool guard = m_scrollSyncGuard;
    m_scrollSyncGuard = true;
    if (verticalScrollBar() && m_currentPageItem) {
        PageGraphicsItem* item = m_currentPageItem;
        const int mode = pageMode();
        if ((mode == 4 || mode == 5) && documentScene()) {
            // Pages of a row are centred on each other, so the taller one starts higher; its top
            // is the one to align to.
            PageGraphicsItem* partner = documentScene()->pageItem(partnerIndex(m_currentPageIndex));
            if (partner && partner->pageSize().height() > item->pageSize().height())
                item = partner;
        }
        const double y = item->mapToScene(QPointF(0, 0)).y();
        // Leaves 5 points above the page, half of the gap: y = 861 at scale 2 scrolls to 1712.
        verticalScrollBar()->setValue(int((y - 5) * transform().m22()));
    }
    centerHorizontally();
    m_scrollSyncGuard = guard;
}

// ---- destination, toast, progress

PdfAutoPtr<IPDFDestination> DocumentGraphicsView::currentDestination()
{
    auto* destination = new nsPdfProtocol::CPdfDestination();
    PdfAutoPtr<IPDFDestination> result(destination);
    destination->setFitType(1);
    // Destinations count pages from 1, the view counts from 0.
    destination->setPageIndex(m_currentPageIndex + 1);
    if (m_document)
        destination->setZoom(float(m_document->displayController()->scaleFactor()) / 100.0f);
    if (m_currentPageItem) {
        // The view's top left corner in the page's coordinates; it lies outside the page when the
        // view begins in a gap or margin. Without a page context, left and top are not set.
        const QPointF itemPoint = m_currentPageItem->mapFromScene(mapToScene(QPoint(0, 0)));
        if (QSharedPointer<PageTransform> context = m_currentPageItem->pageContext()) {
            const TPDFPoint<float> point = context->mapPointToPage(itemPoint);
            destination->setLeft(point.x);
            destination->setTop(point.y);
        }
    }
    return result;
}

void DocumentGraphicsView::showToast(const QString& text, int milliseconds)
{
    if (!m_toast)
        return;
    // Until the first paint only the latest text is kept, so zoom and page messages from the
    // set-up do not follow one another. paintEvent() shows the one that waits.
    if (!m_viewportPainted) {
        m_waitingToast = text;
        m_waitingToastMs = milliseconds;
        return;
    }
    ToastStyle style = ToastWidget::defaultStyle();
    style.setPixelSize(13);
    style.paddingLeft = 12;
    style.paddingTop = 8;
    style.paddingRight = 12;
    style.paddingBottom = 8;
    m_toast->showText(text, milliseconds, style);
    // Placed after showing, because the position depends on the toast's size and a hidden toast is
    // not moved.
    placeFullScreenHint();
}

// The toast is a window of its own: it goes with the view, so that the next view's toast
// does not come over it.
void DocumentGraphicsView::hideEvent(QHideEvent* event)
{
    if (m_toast)
        m_toast->hide();
    QGraphicsView::hideEvent(event);
}

// Places whatever toast is visible, 30 pixels from the lower right corner. The position is in
// screen coordinates, as the toast is a window of its own.
void DocumentGraphicsView::placeFullScreenHint()
{
    if (!m_toast || !m_toast->isVisible())
        return;
    m_toast->move(mapToGlobal(QPoint(0, 0))
                  + QPoint(width() - m_toast->width() - 30, height() - m_toast->height() - 30));
}

namespace {

// One maker serves all views. As a static inside a function it is built at first use, so it can be
// set during start-up regardless of the order in which other statics are built.
ViewSearchBox::Maker& searchBoxMaker()
{
    static ViewSearchBox::Maker maker;
    return maker;
}

} // namespace

void DocumentGraphicsView::setSearchBoxMaker(ViewSearchBox::Maker maker)
{
    searchBoxMaker() = std::move(maker);
}

// The box is made at the first opening and reused later. With no maker set, nothing opens.
void DocumentGraphicsView::openSearchDialog()
{
    if (!m_searchDialog && searchBoxMaker())
        m_searchDialog = searchBoxMaker()(this);
    if (!m_searchDialog)
        return;
    m_searchDialog->showAndReset();
    placeSearchDialog();
}

// The box is placed in screen coordinates, 50 pixels from the right edge and 10 from the top, and
// has to be placed again after each resize.
void DocumentGraphicsView::placeSearchDialog()
{
    if (!m_searchDialog)
        return;
    const QPoint g = mapToGlobal(QPoint(0, 0));
    m_searchDialog->setBoundingRect(QRect(g, size()));
    QWidget* box = m_searchDialog->widget();
    box->move(g + QPoint(width() - box->width() - 50, 10));
}

void DocumentGraphicsView::centerProgressWidget()
{
    if (!m_progressWidget)
        return;
    m_progressWidget->move(mapToGlobal(QPoint(0, 0))
                           + QPoint((width() - m_progressWidget->width()) / 2,
                                    (height() - m_progressWidget->height()) / 2));
}

// Only forwards the signals; showing the widget is left to the caller. Connecting the same
// progress object twice would deliver each step twice.
void DocumentGraphicsView::connectProgress(PDFProgress* progress)
{
    if (!progress || !m_progressWidget)
        return;
    connect(progress, &PDFProgress::rangeNotify, m_progressWidget, &ProgressWidget::setRange);
    connect(progress, &PDFProgress::progressChanged, m_progressWidget, &ProgressWidget::setProgress);
    connect(progress, &PDFProgress::actionChanged, m_progressWidget, &ProgressWidget::setAction);
}

// ---- visible pages

void DocumentGraphicsView::paintEvent(QPaintEvent* event)
{
    // Visible pages are worked out before the base class paints, so dirty pages are asked for
    // first. Mode 6 searches for its items because collectVisiblePair() pairs an even page with
    // the next one, while mode 6 pairs an odd page with the next.
    switch (pageMode()) {
    case 2:
        collectVisibleSingle();
        break;
    case 4:
        collectVisiblePair();
        break;
    case 3:
    case 5:
    case 6:
    case 7:
        collectVisibleContinuous();
        break;
    default:
        break;
    }
    QGraphicsView::paintEvent(event);
    if (!m_viewportPainted) {
        // Set before the waiting toast is shown, or showToast() would only store the text again.
        // The queued call shows it after this paint event, and taking the text out keeps it from
        // being shown twice.
        m_viewportPainted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_waitingToast.isEmpty())
                    showToast(std::exchange(m_waitingToast, QString()), m_waitingToastMs);
            },
            Qt::QueuedConnection);
    }
}

void DocumentGraphicsView::collectVisibleSingle()
{
    QList<PageGraphicsItem*> items;
    if (m_currentPageItem)
        items.append(m_currentPageItem);
    updateVisiblePages(items, IndexRange(m_currentPageIndex, m_currentPageIndex));
}

// An odd current page is joined by the one before it, an even one by the one after: 3 gives the
// range 2 to 3, 2 gives the same, and 4 as the last of five stands alone.
void DocumentGraphicsView::collectVisiblePair()
{
    DocumentGraphicsScene* scene = documentScene();
    if (!scene || !m_currentPageItem)
        return;
    const int i = m_currentPageIndex;
    QList<PageGraphicsItem*> items;
    IndexRange range(i, i);
    if (i % 2) {
        if (PageGraphicsItem* before = scene->pageItem(i - 1))
            items.append(before);
        items.append(m_currentPageItem);
        range = IndexRange(i - 1, i);
    } else if (i + 1 >= scene->pageItemCount()) {
        items.append(m_currentPageItem);
    } else {
        items.append(m_currentPageItem);
        if (PageGraphicsItem* after = scene->pageItem(i + 1))
            items.append(after);
        range = IndexRange(i, i + 1);
    }
    updateVisiblePages(items, range);
}

void DocumentGraphicsView::collectVisibleContinuous()
{
    QList<PageGraphicsItem*> pages;
    int first = -1;
    int last = -1;
    // Items come in stacking order, not page order, so the range is built with minimum and
    // maximum. If no page is found it stays at -1 to -1.
    const QList<QGraphicsItem*> found = items(QRect(QPoint(0, 0), size()), Qt::IntersectsItemBoundingRect);
    for (QGraphicsItem* item : found) {
        if (item->type() != PageGraphicsItem::Type)
            continue;
        auto* page = static_cast<PageGraphicsItem*>(item);
        pages.append(page);
        first = first < 0 ? page->pageIndex() : std::min(first, page->pageIndex());
        last = std::max(last, page->pageIndex());
    }
    updateVisiblePages(pages, IndexRange(first, last));
}

void DocumentGraphicsView::updateVisiblePages(const QList<PageGraphicsItem*>& items, IndexRange range)
{
    DisplayController* controller = m_document ? m_document->displayController() : nullptr;
    // This runs at each paint, so an unchanged range ends it early, and a repaint of the same
    // pages clears no cache and sends no signal.
    if (!controller || range == controller->mainViewVisibleRange())
        return;
    // Pages stay in this set after they leave the view, until resetPageState();
    // reloadExposedPages() goes through it once the document is reopened.
    for (PageGraphicsItem* item : items)
        m_exposedPages.insert(item);
    // One page of slack on either side: when the range goes from 3-4 to 4-5, lo is 3 and hi is 6,
    // so page 3 passes the first loop and is handled only by the second, which clears its cache.
    const int lo = std::max(range.first - 1, 0);
    const int hi = range.last + 1;
    for (PageGraphicsItem* item : qAsConst(m_visiblePageItems)) {
        if (item->pageIndex() < lo || item->pageIndex() > hi)
            emit pageExposedRectChanged(item->pageIndex());
    }
    for (PageGraphicsItem* item : qAsConst(m_visiblePageItems)) {
        item->fetchIfDirty();
        if (!items.contains(item)) {
            item->clearCache();
            emit pageExposedRectChanged(item->pageIndex());
        }
    }
    controller->setMainViewVisibleRange(range);
    // Replaced only after the loops, which need the old list to find the pages that left.
    m_visiblePageItems = items;
    emit visibleRectChanged();
}

void DocumentGraphicsView::trackCurrentPageByScroll()
{
    if (m_scrollSyncGuard || !m_document || m_currentPageIndex < 0)
        return;
    const int mode = pageMode();
    if (mode != 3 && mode != 5)
        return;
    // The probe is 14 points square at the top middle of the viewport. That is more than the
    // 10-point gaps, so it still meets a page when a gap lies there; with the spine of mode 5 in
    // the middle it reaches 2 points into both columns.
    const int w = int(14 * transform().m11());
    const int h = int(14 * transform().m22());
    const QRect probe((viewport()->width() - 1) / 2 - w / 2, 0, w, h);
    for (QGraphicsItem* item : items(probe, Qt::IntersectsItemShape)) {
        if (item->type() == PageGraphicsItem::Type) {
            setCurrentPageItem(static_cast<PageGraphicsItem*>(item));
            return;
        }
    }
}

// What a page's rendering contains depends on whether annotations are shown, so a repaint alone is
// not enough and the visible pages are fetched again.
void DocumentGraphicsView::refreshVisiblePages()
{
    for (QGraphicsItem* item : items(viewport()->rect(), Qt::IntersectsItemShape)) {
        if (item->type() != PageGraphicsItem::Type)
            continue;
        auto* page = static_cast<PageGraphicsItem*>(item);
        page->refetch();
        page->update();
    }
}

void DocumentGraphicsView::releaseAllPageContexts()
{
    // Every page item, not only the exposed ones, may hold objects of the old document.
    if (DocumentGraphicsScene* scene = documentScene()) {
        for (PageGraphicsItem* item : scene->pageItems())
            item->releasePageContext();
    }
}

void DocumentGraphicsView::reloadExposedPages()
{
    for (PageGraphicsItem* item : qAsConst(m_exposedPages)) {
        // The pages are marked dirty first, because their contents still come from the document
        // that was replaced.
        item->setDirty(true);
        item->fetchIfDirty();
    }
}

// ---- full screen

void DocumentGraphicsView::enterFullScreen()
{
    // Changing window flags hides a widget, so it has to be shown again. The toast comes after
    // that, as hideEvent() would otherwise take it away.
    setWindowFlags(Qt::Window);
    showFullScreen();
    showToast(tr("按Esc可退出全屏"), 5000);
    if (m_document)
        m_document->displayController()->setScale(5, 100);
}

// Puts the view back into its parent and shows it again. The zoom becomes 100 % whatever it was
// before full screen.
void DocumentGraphicsView::exitFullScreen()
{
    if (!isFullScreen())
        return;
    setWindowFlags(Qt::Widget);
    showNormal();
    if (m_toast && m_toast->isVisible())
        m_toast->hide();
    if (m_document)
        m_document->displayController()->setScale(0, 100);
}

// ---- input

void DocumentGraphicsView::mousePressEvent(QMouseEvent* event)
{
    // The topmost page under the pointer is noted before the base class hands the press to the
    // items. A press beside all pages keeps the page noted earlier.
    for (QGraphicsItem* item : items(event->pos())) {
        if (item->type() == PageGraphicsItem::Type) {
            m_pressedPageItem = static_cast<PageGraphicsItem*>(item);
            break;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void DocumentGraphicsView::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (event->modifiers() == Qt::ControlModifier) {
        if (m_document) {
            if (dy > 0)
                m_document->displayController()->zoomIn();
            else
                m_document->displayController()->zoomOut();
        }
        event->accept();
        return;
    }
    if (dy == 0) {
        // Horizontal turns only: the base handling scrolls sideways.
        QGraphicsView::wheelEvent(event);
        return;
    }
    // A usual wheel notch is 120 units and scrolls 100 pixels; -40 scrolls down by 33. Tiny turns
    // of a touchpad would round to 0, so at least one pixel is used.
    scrollOrFlip(dy < 0, std::max(1, std::abs(dy) * 100 / 120));
    event->accept();
}

namespace {

// While a save runs nothing starts an edit: presses, double clicks, menus, drops and keys are
// dropped; scrolling, painting and the end of a gesture begun before go on.
bool startsEdit(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::KeyPress:
        return true;
    default:
        return false;
    }
}

} // namespace

void DocumentGraphicsView::keyPressEvent(QKeyEvent* event)
{
    // Keys arrive at the view itself and not through viewportEvent(), so the block has to be
    // tested here as well. While it lasts, Escape does not leave full screen either.
    if (m_document && m_document->isInputBlocked() && startsEdit(event)) {
        event->accept();
        return;
    }
    // The tool sees the key first, but whether it used it is not asked: full screen and the base
    // class get the same event.
    if (CursorHandler::Ptr handler = m_document ? m_document->cursorHandler() : CursorHandler::Ptr())
        handler->keyPressEvent(event);
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_F11) && isFullScreen())
        exitFullScreen();
    QGraphicsView::keyPressEvent(event);
}

void DocumentGraphicsView::keyReleaseEvent(QKeyEvent* event)
{
    if (CursorHandler::Ptr handler = m_document ? m_document->cursorHandler() : CursorHandler::Ptr())
        handler->keyReleaseEvent(event);
    QGraphicsView::keyReleaseEvent(event);
}

void DocumentGraphicsView::resizeEvent(QResizeEvent* event)
{
    placeFullScreenHint();
    placeSearchDialog();
    centerProgressWidget();
    QGraphicsView::resizeEvent(event);
    // A fitted zoom follows the view's size.
    keepFitted();
    goToStartPage();
}

static const QStringList& documentSuffixes()
{
    static const QStringList suffixes = {QStringLiteral(".pdf"), QStringLiteral(".ofd")};
    return suffixes;
}

void DocumentGraphicsView::dragEnterEvent(QDragEnterEvent* event)
{
    // The callback does nothing: the call only tests whether the drag carries a fitting file.
    if (forOneLocalFile(event->mimeData(), [](const QString&) {}, documentSuffixes()))
        event->acceptProposedAction();
}

void DocumentGraphicsView::dragMoveEvent(QDragMoveEvent* event)
{
    // The base class would pass the move to the scene, where a spot without an item that takes
    // drops refuses it; accepting here keeps the drop possible over the whole view.
    event->accept();
}

void DocumentGraphicsView::dropEvent(QDropEvent* event)
{
    DocumentWindow* context = DocumentWindow::of(m_document);
    if (!context)
        return;
    QStringList paths;
    // Unlike the drag test, the drop takes every fitting file. Without a document window the event
    // is left unaccepted.
    forEachLocalFile(event->mimeData(), [&paths](const QString& path) { paths << path; }, documentSuffixes());
    for (const QString& path : qAsConst(paths))
        context->openDocument(path, false);
    if (!paths.isEmpty())
        event->acceptProposedAction();
}


bool DocumentGraphicsView::viewportEvent(QEvent* event)
{
    // The first paint ends the start page, so later resizes no longer pull the reader back to it.
    if (event->type() == QEvent::Paint)
        m_startPageIndex = -1;
    if (m_document && m_document->isInputBlocked() && startsEdit(event)) {
        event->accept();
        return true;
    }
    // The drag mode picks which proxy sees the event first; rubber band dragging has none. A proxy
    // that returns true ends the event, and the view's own mouse and wheel handlers do not run for
    // it.
    ViewportProxyBase* proxy = nullptr;
    if (dragMode() == QGraphicsView::ScrollHandDrag)
        proxy = m_handModeProxy.get();
    else if (dragMode() == QGraphicsView::NoDrag)
        proxy = m_editModeProxy.get();
    if (proxy && proxy->viewportEvent(event))
        return true;
    return QGraphicsView::viewportEvent(event);
}
