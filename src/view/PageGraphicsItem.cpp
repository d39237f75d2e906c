/*
 * Draws one page from a bitmap of its exposed slice, rendered on the document worker. paint
 * compares slice and scale with the image at hand and the pending request, asks requestImage for a
 * new render if neither serves, and meanwhile draws what it has. The worker posts the image back
 * to the document's thread, where setRenderedImage judges and stores it. What both sides need sits
 * in Shared, which tasks keep alive after the item has gone; its request number makes older
 * renders stop. The item also owns the layers and marker rectangles above the page.
 */
#include "view/PageGraphicsItem.h"

#include "app/RunMeasure.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"
#include "document/PageTransform.h"
#include "document/PdfConversions.h"
#include "document/RenderOptions.h"
#include "document/TaskGuard.h"
#include "view/AnnotationLayerGraphicsItem.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/TextSearchGraphicsItem.h"
#include "view/TextSelectionGraphicsItem.h"

#include <QDateTime>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QThread>
#include <QTransform>

using namespace nsKestrum;

namespace {

// qFuzzyCompare is relative, to about one part in 10^12, so a coordinate of 0 matches only an
// exact 0: 0 and 1e-15 count as different.
bool fuzzyEqual(const QRectF& a, const QRectF& b)
{
    return qFuzzyCompare(a.x(), b.x()) && qFuzzyCompare(a.y(), b.y()) && qFuzzyCompare(a.width(), b.width())
        && qFuzzyCompare(a.height(), b.height());
}

bool fuzzyEqual(const QSizeF& a, const QSizeF& b)
{
    return qFuzzyCompare(a.width(), b.width()) && qFuzzyCompare(a.height(), b.height());
}

// The page-image info of a queued render, if it is one.
bool pageImageInfo(const DocumentWorker::TaskItem& task, DocumentWorker::ImageRenderInfo* info)
{
    if (task.role != DocumentWorker::ImageRequest || !task.userData.canConvert<DocumentWorker::ImageRenderInfo>())
        return false;
    *info = task.userData.value<DocumentWorker::ImageRenderInfo>();
    // The role alone is not enough: for an image of another kind info is filled in, yet the result
    // is false.
    return info->kind == DocumentWorker::ImageRenderInfo::PageImage;
}

} // namespace

PageGraphicsItem::PageGraphicsItem(int pageIndex, const QSizeF& size, DocumentDetail* document, QGraphicsItem* parent)
    : LayerGraphicsItem(document, nullptr, parent),
      m_pageIndex(pageIndex),
      m_pageSize(size),
      m_shared(std::make_shared<Shared>(document, pageIndex))
{
    setPageItem(this);
    m_shared->item = this;
    setCacheMode(QGraphicsItem::NoCache);
    // Without this flag exposedRect would be the whole bounding rectangle, and paint would ask for
    // a bitmap of the full page instead of the slice in view.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
}

PageGraphicsItem::~PageGraphicsItem()
{
    // A render still running stops; one that delivers later finds no item.
    m_shared->item = nullptr;
    ++m_shared->lastRequest;
    // The document must not keep areas whose rectangles go with this item.
    if (!m_markerRects.isEmpty()) {
        if (DocumentDetail* document = documentDetail()) {
            const int index = enginePageIndex();
            // Only the document's records are removed here. The markers are child items, which the
            // QGraphicsItem destructor deletes.
            for (QGraphicsRectItem* marker : qAsConst(m_markerRects))
                document->removeOverlapPrintArea(index, marker);
        }
    }
}

QRectF PageGraphicsItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_pageSize);
}

void PageGraphicsItem::setPageIndex(int index)
{
    m_pageIndex = index;
    // The index is kept twice: m_pageIndex for the item, and an atomic copy that worker tasks read
    // while they load or render.
    m_shared->engine.setPageIndex(index);
}

void PageGraphicsItem::setShown(bool shown)
{
    if (shown) {
        setPos(m_layoutPosition);
    } else {
        // Forgetting the slice makes the next full paint count as a change, so
        // pageExposedRectChanged is emitted even if the same part comes back into view.
        m_lastExposedRect = QRectF();
        // The page is parked far away rather than hidden; m_layoutPosition keeps the place to
        // which it returns.
        setPos(-10000, -10000);
    }
}

double PageGraphicsItem::pendingScale() const
{
    return m_shared->pendingScale.load();
}

// ---- engine objects

void PageGraphicsItem::reportLoadedPage(const std::shared_ptr<Shared>& shared, DocumentDetail* document,
                                        const PdfAutoPtr<IPDFDocPage>& page)
{
    const QSizeF size = toQSizeF(page->GetSize());
    if (QThread::currentThread() == document->thread()) {
        if (shared->item)
            shared->item->applyEngineSize(size);
        return;
    }
    // The item may only be touched on the document's thread, so the worker posts the size there.
    // The lambda holds Shared and tests item when it runs, because the item may have been
    // destroyed in between.
    QMetaObject::invokeMethod(
        document, [shared, size] { if (shared->item) shared->item->applyEngineSize(size); }, Qt::QueuedConnection);
}

void PageGraphicsItem::applyEngineSize(const QSizeF& size)
{
    if (fuzzyEqual(size, m_pageSize))
        return;
    // Has to come before m_pageSize changes: boundingRect is computed from it, and the scene must
    // learn of the change while the old rectangle still holds.
    prepareGeometryChange();
    m_pageSize = size;
    auto* documentScene = dynamic_cast<DocumentGraphicsScene*>(scene());
    if (!documentScene)
        return;
    // The scene was laid out with the old size, so it takes in the new one first and then lays the
    // pages out again. Outside a DocumentGraphicsScene only the item's own size changes.
    documentScene->growReferenceSize(size);
    if (DisplayController* controller = documentDetail()->displayController())
        documentScene->relayoutForPageSize(controller->pageMode());
}

PdfAutoPtr<IPDFDocPage> PageGraphicsItem::pdfDocPage(bool blocking)
{
    bool loaded = false;
    PdfAutoPtr<IPDFDocPage> page = m_shared->engine.page(blocking, &loaded);
    // Only the call that really loaded the page reports its size, so reading a cached page never
    // starts a new layout.
    if (loaded)
        reportLoadedPage(m_shared, documentDetail(), page);
    return page;
}

PdfAutoPtr<IPDFTextSelector> PageGraphicsItem::pdfTextSelector(bool blocking)
{
    return m_shared->engine.textSelector(blocking);
}

PdfAutoPtr<IPDFPageObjects> PageGraphicsItem::pdfPageContentList(bool blocking)
{
    return m_shared->engine.pageObjects(blocking);
}

PdfAutoPtr<IPDFTextSearch> PageGraphicsItem::pdfTextSearch()
{
    return m_shared->engine.textSearch();
}

PdfAutoPtr<IPDFPageAnnots> PageGraphicsItem::pdfPageAnnots(bool blocking)
{
    return m_shared->engine.pageAnnots(blocking);
}

QSharedPointer<PageTransform> PageGraphicsItem::pageContext()
{
    if (!m_pageContext) {
        PdfAutoPtr<IPDFDocPage> page = pdfDocPage(true);
        // Stays null when the page cannot be loaded, and the next call tries again.
        if (page)
            m_pageContext = QSharedPointer<PageTransform>::create(page);
    }
    return m_pageContext;
}

void PageGraphicsItem::releasePageContext()
{
    // The transform was built from the engine page, so it goes together with it; the next
    // pageContext call builds one from a newly loaded page.
    m_pageContext.reset();
    m_shared->engine.releasePage();
}

void PageGraphicsItem::releaseEngineObjects()
{
    m_pageContext.reset();
    m_shared->engine.releaseAll();
}

void PageGraphicsItem::updatePageSize()
{
    PdfAutoPtr<IPDFDocPage> page = pdfDocPage(true);
    if (!page)
        return;
    const QSizeF size = toQSizeF(page->GetSize());
    // Changes the item without a new scene layout. If pdfDocPage had to load the page on the
    // document's thread, applyEngineSize has already taken the size and the two are equal here.
    if (!fuzzyEqual(size, m_pageSize)) {
        prepareGeometryChange();
        m_pageSize = size;
        update();
    }
    if (m_pageContext)
        m_pageContext->update();
}

void PageGraphicsItem::fetchIfDirty()
{
    if (!m_dirty)
        return;
    m_shared->engine.reload();
    m_dirty = false;
}

void PageGraphicsItem::clearCoreRenderCache()
{
    DocumentDetail* document = documentDetail();
    if (!document)
        return;
    // The task captures Shared instead of this, because nobody waits for it and the item may be
    // gone when it runs.
    std::shared_ptr<Shared> shared = m_shared;
    DocumentWorker::instance()->async<void>(
        document->id(),
        [shared] {
            if (PdfAutoPtr<IPDFDocPage> page = shared->engine.page(false)) {
                PdfAutoPtr<IPDFRenderCache> cache(page->GetRenderCache());
                if (cache)
                    cache->Clear();
            }
        },
        nullptr, {}, DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
}

// ---- child layers

TextSelectionGraphicsItem* PageGraphicsItem::textSelectionItem()
{
    if (!m_textSelectionItem) {
        m_textSelectionItem = new TextSelectionGraphicsItem(documentDetail(), this, this);
        // At -1 the layer lies below siblings at the default Z of 0, such as the marker
        // rectangles, until setLayerMode raises it to 999.
        m_textSelectionItem->setZValue(-1);
    }
    return m_textSelectionItem;
}

void PageGraphicsItem::deleteTextSelectionItem()
{
    if (!m_textSelectionItem)
        return;
    if (QGraphicsScene* itemScene = m_textSelectionItem->scene())
        itemScene->removeItem(m_textSelectionItem);
    delete m_textSelectionItem;
    // With the pointer null, setLayerMode skips the layer and textSelectionItem makes a new one on
    // its next call.
    m_textSelectionItem = nullptr;
    update();
}

TextSearchGraphicsItem* PageGraphicsItem::textSearchItem()
{
    if (!m_textSearchItem) {
        m_textSearchItem = new TextSearchGraphicsItem(documentDetail(), this, this);
        m_textSearchItem->setZValue(-1);
    }
    return m_textSearchItem;
}

AnnotationLayerGraphicsItem* PageGraphicsItem::annotationLayerItem()
{
    if (!m_annotationLayerItem) {
        m_annotationLayerItem = new AnnotationLayerGraphicsItem(documentDetail(), this, this);
        m_annotationLayerItem->setZValue(-1);
    }
    return m_annotationLayerItem;
}

void PageGraphicsItem::selectAnnotation(const std::shared_ptr<PageAnnotation>& annotation)
{
    annotationLayerItem()->selectAnnotation(annotation);
}

void PageGraphicsItem::setSearchResults(const QList<QRectF>& hits)
{
    textSearchItem()->setHits(hits);
}

void PageGraphicsItem::setLayerMode(int mode)
{
    // Mode 1 puts the annotation layer on top, 2 the text-selection layer; the other goes
    // below and hides. Other modes only hide both.
    auto place = [mode](QGraphicsItem* layer, bool top) {
        if (!layer)
            return;
        if (mode >= 0 && mode <= 2)
            layer->setZValue(top ? 999 : -1);
        layer->setVisible(top);
    };
    const bool known = mode >= 0 && mode <= 2;
    // Mode 0 counts as known: it puts both layers at -1 and hides them, while a mode of 3 hides
    // them and keeps their Z values.
    place(m_annotationLayerItem, known && mode == 1);
    place(m_textSelectionItem, known && mode == 2);
}

// ---- images

void PageGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QTransform transform = painter->transform();
    const double scale = transform.m11();
    const QRectF exposed = option->exposedRect;

    // The white ground stands for the paper until an image arrives.
    painter->fillRect(exposed, Qt::white);

    // A repaint of part of the viewport (an overlay going away) draws from the slice at hand
    // when that covers it: the slice of the whole visible part stays the one wanted.
    if (widget && coversPartialRepaint(exposed, scale, transform.inverted().mapRect(QRectF(widget->rect())))) {
        drawImage(painter);
        return;
    }

    if (!fuzzyEqual(exposed, m_lastExposedRect)) {
        m_lastExposedRect = exposed;
        if (QGraphicsScene* itemScene = scene()) {
            for (QGraphicsView* view : itemScene->views()) {
                if (auto* documentView = qobject_cast<DocumentGraphicsView*>(view))
                    emit documentView->pageExposedRectChanged(m_pageIndex);
            }
        }
    }
    if (exposed.width() == 0 && exposed.height() == 0)
        return;
    // A sliver under one device pixel makes no bitmap: nothing to render, only the fill shows.
    if (exposed.width() * scale < 1 || exposed.height() * scale < 1)
        return;

    const double pending = pendingScale();
    const bool scaleServes = qFuzzyCompare(scale, m_imageScale) || qFuzzyCompare(scale, pending);
    const bool rectServes = fuzzyEqual(exposed, m_imageRect) || fuzzyEqual(exposed, m_pendingRect);
    // Before the first image arrives, the queued request for this very slice serves as well:
    // asking again would only queue the same render once more.
    const bool requested = qFuzzyCompare(scale, pending) && fuzzyEqual(exposed, m_pendingRect);
    // Example: slice A is shown at scale 1 and the view zooms to 2. Neither the image nor the
    // pending request has scale 2, so a render is asked for. The next paint of the same slice
    // matches the pending values and only draws the old image. Once the new image is in, the
    // pending values are cleared and the image itself serves.
    if (!(scaleServes && rectServes && (!m_image.isNull() || requested))) {
        m_pendingRect = exposed;
        // Stored before the request goes out: the render may reset pendingScale to 0 on the worker
        // when the page leaves the view, and a later store would undo that.
        m_shared->pendingScale.store(scale);
        fetchImage(scale, exposed);
        m_imageReady = false;
    }

    drawImage(painter);
}

// Tells a small repaint from one of the whole visible part. With 600 x 800 points visible, an
// exposed strip of 50 x 20 inside the current slice gives true, and paint just draws. When the
// exposed part contains everything visible the answer is false, and paint goes on to check whether
// a new slice is needed.
bool PageGraphicsItem::coversPartialRepaint(const QRectF& exposed, double scale, const QRectF& viewportInItem) const
{
    const QRectF visible = viewportInItem.intersected(boundingRect());
    // Half a point of slack: the two rectangles come from different roundings.
    if (exposed.adjusted(-0.5, -0.5, 0.5, 0.5).contains(visible))
        return false;
    const bool imageCovers = !m_image.isNull() && qFuzzyCompare(scale, m_imageScale) && m_imageRect.contains(exposed);
    // A request under way is enough: when its image arrives, setRenderedImage updates the whole
    // item.
    const bool pendingCovers = qFuzzyCompare(scale, pendingScale()) && m_pendingRect.contains(exposed);
    return imageCovers || pendingCovers;
}

void PageGraphicsItem::drawImage(QPainter* painter) const
{
    if (m_image.isNull())
        return;
    const QTransform transform = painter->transform();
    // The slice's corners are mapped to device coordinates and the bitmap is drawn there without a
    // transform. At scale 2 and no offset, the slice at (10, 20) of 100 x 50 fills (20, 40) to
    // (220, 140). A bitmap made for that scale fits as it is; one made for scale 1 is stretched
    // until the new one comes.
    const QPointF topLeft = transform.map(m_imageRect.topLeft());
    const QPointF bottomRight = transform.map(m_imageRect.topLeft() + QPointF(m_imageRect.width(), m_imageRect.height()));
    painter->save();
    painter->setTransform(QTransform());
    painter->drawImage(QRectF(topLeft, bottomRight), m_image, QRectF(0, 0, m_image.width(), m_image.height()));
    painter->restore();
}

void PageGraphicsItem::fetchImage(double scale, const QRectF& rect)
{
    requestImage(scale, rect, false);
}

// Marks a slice's render as running on the worker while it lasts.
class PageGraphicsItem::RunningRender {
public:
    RunningRender(Shared* shared, quint64 number, double scale, const QRectF& rect) : m_shared(shared), m_number(number)
    {
        QMutexLocker lock(&m_shared->runningMutex);
        m_shared->runningRequest = number;
        m_shared->runningScale = scale;
        m_shared->runningRect = rect;
    }
    ~RunningRender() { end(); }
    RunningRender(const RunningRender&) = delete;
    RunningRender& operator=(const RunningRender&) = delete;
    void end()
    {
        QMutexLocker lock(&m_shared->runningMutex);
        // Clears only its own mark. end runs at delivery and again in the destructor, where it
        // finds the mark already gone; 0 means that nothing is running.
        if (m_shared->runningRequest == m_number)
            m_shared->runningRequest = 0;
    }

private:
    Shared* m_shared;
    quint64 m_number;
};

bool PageGraphicsItem::Shared::runs(double scale, const QRectF& rect)
{
    QMutexLocker lock(&runningMutex);
    // A running render with an older number is about to stop without delivering, so it cannot
    // serve a new request.
    return runningRequest != 0 && runningRequest == lastRequest.load() && qFuzzyCompare(runningScale, scale)
        && fuzzyEqual(runningRect, rect);
}

// Drops queued renders that are no longer useful, then queues this slice unless one queued or
// running will deliver it. contentChanged says that the page looks different now, so a render
// already running may show the old content.
void PageGraphicsItem::requestImage(double scale, const QRectF& rect, bool contentChanged)
{
    DocumentDetail* document = documentDetail();
    if (!document)
        return;
    DisplayController* controller = document->displayController();
    const int documentId = document->id();
    const IndexRange visible = controller ? controller->mainViewVisibleRange() : IndexRange();
    const bool annotations = controller ? controller->annotationVisible() : true;

    if (m_pageOpenPending && controller && m_pageIndex == controller->pageIndex()) {
        // Cleared before the signal, so a slot that leads back here does not send it a second
        // time.
        m_pageOpenPending = false;
        emit document->sigPageOpenAction(m_pageIndex);
    }

    // Renders of pages that left the view go, and so do this page's renders of another slice:
    // they could only be stretched. A queued render of this very slice serves.
    const int page = m_pageIndex;
    bool queued = false;
    // Returning true removes the task. With pages 3, 4 and 5 in view and this page being 4, a
    // render of page 9 goes and one of page 5 stays. Of page 4's own renders, other slices go,
    // while one with the same scale and rectangle stays and sets queued.
    DocumentWorker::instance()->removeTasks(documentId, [visible, page, scale, rect, &queued](const DocumentWorker::TaskItem& task) {
        DocumentWorker::ImageRenderInfo info;
        if (!pageImageInfo(task, &info))
            return false;
        if (!visible.contains(info.pageIndex))
            return true;
        if (info.pageIndex != page)
            return false;
        const bool same = qFuzzyCompare(info.scale, scale) && fuzzyEqual(info.rect, rect);
        queued = queued || same;
        return !same;
    });
    // A queued render serves even after a content change, since it has not started and will draw
    // the new content.
    if (queued || (!contentChanged && m_shared->runs(scale, rect)))
        return;

    std::shared_ptr<Shared> shared = m_shared;
    // From here on, earlier renders of this page are out of date. The number is compared when the
    // task starts, while it renders and before it delivers.
    const quint64 number = ++shared->lastRequest;
    const int flags = annotations ? 7 : 1;
    // A document may go while its render is queued or running (a preview's copy shares the
    // queues of its original): the render runs under the document's guard, which it waits for.
    const std::shared_ptr<TaskGuard> guard = document->taskGuard();
    auto task = [shared, guard, document, controller, documentId, scale, rect, flags, number] {
        QMutexLocker locker(&guard->mutex);
        // document and controller are plain pointers, used only after this test and with the
        // guard's mutex held until the task ends.
        if (!guard->alive)
            return;
        if (shared->lastRequest.load() != number)
            return; // a newer slice is wanted
        RunningRender running(shared.get(), number, scale, rect);
        bool loaded = false;
        PdfAutoPtr<IPDFDocPage> enginePage = shared->engine.page(false, &loaded);
        if (!enginePage)
            return;
        // A page may be loaded for the first time by its render, so the item has to hear of its
        // size from here too.
        if (loaded)
            reportLoadedPage(shared, document, enginePage);
        const QSizeF pageSize = toQSizeF(enginePage->GetSize());

        DocumentRenderer::RenderRequest request(enginePage);
        request.scale = scale;
        // The request is in pixels, the slice in page units. At scale 2 the slice (10, 20, 100,
        // 50) becomes (20, 40, 200, 100), and a page of 600 x 800 gets a full size of 1200 x 1600.
        request.rect = QTransform::fromScale(scale, scale).mapRect(rect);
        request.fullSize = QSizeF(pageSize.width() * scale, pageSize.height() * scale);
        request.flags = flags;
        request.renderOption = PageRangeRenderOption::create(
            [shared, controller, number] {
                // A render stops once another slice is wanted, or when its page leaves the view.
                if (shared->lastRequest.load() != number)
                    return true;
                if (controller && controller->mainViewVisibleRange().contains(shared->engine.pageIndex()))
                    return false;
                // No image will come for this request, so it must not pass for pending: with 0
                // here, paint asks again when the page returns. A render stopped by a newer number
                // leaves the value alone, as it belongs to the newer request.
                shared->pendingScale.store(0.0);
                return true;
            },
            document);

        RunMeasure measure(QStringLiteral("operator()"), 559,
                           QStringLiteral("MainView/PageIndex: %1").arg(shared->engine.pageIndex()),
                           [](qint64 ms) { return ms < 100; });
        DocumentRenderer::instance()->renderImageTo(
            request, [&](const DocumentRenderer::RenderRequest&, const QImage& image) {
                // Ends the mark before the image is posted. setRenderedImage can run before this
                // task returns, and for a null image it asks for the same slice again; that
                // request would be dropped if this render still counted as running.
                running.end();
                if (!DocumentWorker::instance()->hasDocumentQueue(documentId) || shared->lastRequest.load() != number)
                    return;
                QMetaObject::invokeMethod(
                    document,
                    [shared, rect, image, scale] {
                        // The item is looked up on the document's thread only now, since it may
                        // have been deleted while the call was queued.
                        if (shared->item)
                            shared->item->setRenderedImage(rect, image, scale);
                    },
                    Qt::QueuedConnection);
            });
        if (enginePage->IsIncomplete())
            document->tellIncomplete(enginePage->IsUnshown());
    };
    // The page, slice and scale travel with the task, so that later requests can recognise it in
    // the queue.
    DocumentWorker::instance()->enqueueImageTask(documentId, page, DocumentWorker::ImageRenderInfo::PageImage, rect,
                                                 scale, std::move(task));
}

void PageGraphicsItem::setRenderedImage(const QRectF& rect, const QImage& image, double scale)
{
    DisplayController* controller = documentDetail() ? documentDetail()->displayController() : nullptr;
    if (controller && !controller->mainViewVisibleRange().contains(m_pageIndex)) {
        // A page out of view gives up its bitmap instead of taking the new one.
        m_image = QImage();
        m_imageRect = QRectF();
        m_imageScale = 1.0;
        return;
    }
    // One match is enough to show an image for the time being. While slice B at scale 2 is
    // pending, slice A at scale 2 is taken, but slice A at scale 1 is dropped.
    if (!fuzzyEqual(rect, m_pendingRect) && !qFuzzyCompare(scale, pendingScale()))
        return;
    const bool wanted = fuzzyEqual(rect, m_pendingRect) && qFuzzyCompare(scale, pendingScale());
    if (image.isNull()) {
        // Asked again only while it is still the slice wanted; a newer request is under way
        // otherwise, and asking for this one would remove it from the queue.
        if (wanted)
            fetchImage(scale, rect);
        return;
    }
    m_imageRect = rect;
    m_imageScale = scale;
    m_image = image;
    // An image of another slice shows until the one asked for arrives.
    if (wanted) {
        // A scale of 0 and an empty rectangle mean that nothing is pending. The next paint then
        // compares with the image just stored and finds that it serves.
        m_shared->pendingScale.store(0.0);
        m_pendingRect = QRectF();
        m_imageReady = true;
    }
    update();
}

void PageGraphicsItem::refetch()
{
    // The slice on show becomes the pending one, so setRenderedImage accepts the new image as
    // wanted. The old image stays on screen until then.
    m_pendingRect = m_imageRect;
    m_shared->pendingScale.store(m_imageScale);
    requestImage(m_imageScale, m_imageRect, true);
}

// Forgets the image and the pending request, so that the next paint asks for its slice anew. It
// schedules no repaint itself.
void PageGraphicsItem::clearCache()
{
    m_imageReady = false;
    m_lastExposedRect = QRectF();
    m_imageRect = QRectF();
    m_image = QImage();
    m_shared->pendingScale.store(0.0);
    m_pendingRect = QRectF();
    // A render under way stops and delivers nothing.
    ++m_shared->lastRequest;
    DocumentDetail* document = documentDetail();
    if (!document)
        return;
    const int page = m_pageIndex;
    // Only page images of this page leave the queue; tasks of other kinds and of other pages stay.
    DocumentWorker::instance()->removeTasks(document->id(), [page](const DocumentWorker::TaskItem& task) {
        DocumentWorker::ImageRenderInfo info;
        return pageImageInfo(task, &info) && info.pageIndex == page;
    });
}

// Overlap-print areas are kept by the engine page's own index.
int PageGraphicsItem::enginePageIndex()
{
    // Looks only at the cached page, so asking for the index never loads one, not even from the
    // destructor.
    const auto page = m_shared->engine.cachedPage();
    return page ? page->GetIndex() : m_pageIndex;
}

QGraphicsRectItem* PageGraphicsItem::addMarkerRect(const QColor& color, const QRectF& rect)
{
    // As a child, the marker lies in page coordinates and moves with the page.
    auto* marker = new QGraphicsRectItem(rect, this);
    QPen pen(color);
    pen.setJoinStyle(Qt::MiterJoin);
    marker->setPen(pen);
    marker->setBrush(QBrush(color, Qt::SolidPattern));
    m_markerRects.append(marker);
    if (DocumentDetail* document = documentDetail())
        document->addOverlapPrintArea(enginePageIndex(), {marker, QDateTime::currentMSecsSinceEpoch()});
    return marker;
}

void PageGraphicsItem::removeMarkerRect(QGraphicsRectItem* item)
{
    // A marker that is not in the list is ignored without being touched.
    if (!m_markerRects.contains(item))
        return;
    // The document keeps the marker's pointer, so it has to drop it before the marker is deleted.
    if (DocumentDetail* document = documentDetail())
        document->removeOverlapPrintArea(enginePageIndex(), item);
    m_markerRects.removeOne(item);
    delete item;
}

void PageGraphicsItem::clearMarkerRects()
{
    if (DocumentDetail* document = documentDetail())
        document->clearOverlapPrintAreas(enginePageIndex());
    qDeleteAll(m_markerRects);
    // qDeleteAll leaves the pointers in the list, so they have to be cleared as well.
    m_markerRects.clear();
}

void PageGraphicsItem::setMarkerRectsVisible(bool visible)
{
    for (QGraphicsRectItem* marker : qAsConst(m_markerRects))
        marker->setVisible(visible);
}

QGraphicsRectItem* PageGraphicsItem::markerRectAt(const QPointF& point) const
{
    // Goes from the newest marker to the oldest: siblings of equal Z are drawn in the order they
    // were added, so where markers overlap the one on top is found.
    for (auto it = m_markerRects.crbegin(); it != m_markerRects.crend(); ++it) {
        if ((*it)->contains(point))
            return *it;
    }
    return nullptr;
}

void PageGraphicsItem::refreshAnnotationLayer()
{
    // Tests the member instead of calling annotationLayerItem, which would create a layer just to
    // clear it.
    if (m_annotationLayerItem)
        m_annotationLayerItem->clearSelection(true);
}
