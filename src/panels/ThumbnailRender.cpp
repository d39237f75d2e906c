/*
 * Queues page thumbnail renders on a document's worker and hands the results back to the object
 * that asked for them. fetch reads the scene and the page size before queuing, so the task renders
 * from captured values. Task and requester share a ThumbnailRenderLink: its atomic range tells a
 * running render when to stop, and its mutex-guarded receiver pointer decides whether a result is
 * still posted. The requester keeps the range current with setRange and calls detach before it is
 * destroyed. releasePagesLeaving and pageItemData work directly on the page items, without the
 * worker.
 */
#include "panels/ThumbnailRender.h"

#include "app/RunMeasure.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "document/RenderOptions.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"

#include <QMetaObject>
#include <QObject>

using namespace nsKestrum;

void ThumbnailRenderLink::detach()
{
    // Taking the lock waits out a post or whileAlive in progress, so once this returns no callback
    // under the lock still uses the receiver.
    QMutexLocker locker(&m_mutex);
    m_receiver = nullptr;
}

void ThumbnailRenderLink::setRange(const IndexRange& range)
{
    // Stored without the mutex, so a render's pause test never waits for a callback that
    // whileAlive is running.
    m_first.store(range.first);
    m_last.store(range.last);
}

void ThumbnailRenderLink::post(std::function<void()> f)
{
    // Posted while the receiver cannot go; a receiver deleted before the call drops it.
    QMutexLocker locker(&m_mutex);
    if (m_receiver)
        QMetaObject::invokeMethod(m_receiver, std::move(f), Qt::QueuedConnection);
}

void ThumbnailRenderLink::whileAlive(const std::function<void(QObject*)>& f)
{
    // f runs with the mutex held and QMutex is not recursive: calling detach, post or whileAlive
    // on the same link from f would deadlock.
    QMutexLocker locker(&m_mutex);
    if (m_receiver)
        f(m_receiver);
}

namespace thumbnails {

namespace {

bool isThumbnailTask(const DocumentWorker::TaskItem& task, DocumentWorker::ImageRenderInfo* info)
{
    if (task.role != DocumentWorker::ImageRequest || !task.userData.canConvert<DocumentWorker::ImageRenderInfo>())
        return false;
    *info = task.userData.value<DocumentWorker::ImageRenderInfo>();
    return info->kind == DocumentWorker::ImageRenderInfo::Thumbnail;
}

} // namespace

bool fetch(DocumentDetail* document, const std::shared_ptr<ThumbnailRenderLink>& link, int page, double scale,
           const SizeOf& sizeOf, const char* caller, Delivery delivery)
{
    auto* scene = document ? qobject_cast<DocumentGraphicsScene*>(document->scene()) : nullptr;
    PageGraphicsItem* item = scene ? scene->pageItem(page) : nullptr;
    // The first use of a page waits for the worker to load it.
    const PdfAutoPtr<IPDFDocPage> enginePage = item ? item->pdfDocPage(true) : PdfAutoPtr<IPDFDocPage>();
    if (!enginePage)
        return false;
    const QSizeF size = sizeOf(toQSizeF(enginePage->GetSize()), scale);
    DisplayController* controller = document->displayController();
    const IndexRange range = controller ? controller->thumbnailVisibleRange() : IndexRange();
    const int documentId = document->id();

    // For example, with pages 3 to 6 visible and page 4 asked for at scale 0.5, a queued page 9
    // goes and so does page 4 at 0.25, while page 4 at 0.5 and page 5 at any scale stay.
    DocumentWorker::instance()->removeTasks(documentId, [range, page, scale](const DocumentWorker::TaskItem& task) {
        DocumentWorker::ImageRenderInfo info;
        if (!isThumbnailTask(task, &info))
            return false;
        return !range.contains(info.pageIndex) || (info.pageIndex == page && !qFuzzyCompare(info.scale, scale));
    });

    const QString name = QString::fromLatin1(caller);
    auto task = [page, enginePage, scale, size, link, document, documentId, name, delivery = std::move(delivery)] {
        RunMeasure measure(name, __LINE__, QStringLiteral("Thumbnail Render: %1").arg(page),
                           [](qint64 ms) { return ms < 100; });
        DocumentRenderer::RenderRequest request(enginePage);
        request.scale = scale;
        request.rect = QRectF(QPointF(0, 0), size);
        request.fullSize = size;
        std::atomic<bool> interrupted{false};
        // The callback refers to the local flag, so it must not be called once this task has
        // returned.
        request.renderOption = PageRangeRenderOption::create(
            [&interrupted, link, page] {
                if (link->inRange(page))
                    return false;
                interrupted.store(true);
                return true;
            },
            document);
        const QImage image = DocumentRenderer::instance()->renderImage(request);
        // Without a queue for the id the document pointer must not be used, so the task ends
        // before posting anything.
        if (!DocumentWorker::instance()->hasDocumentQueue(documentId))
            return;
        // Told while the list lives, and with it the document.
        if (enginePage->IsIncomplete())
            link->post([document, unshown = enginePage->IsUnshown()] { document->tellIncomplete(unshown); });
        // A render cut short delivers no half-drawn image.
        const bool cut = interrupted.load();
        link->post([delivery, page, image = cut ? QImage() : image, scale, cut] { delivery(page, image, scale, cut); });
    };
    DocumentWorker::instance()->enqueueThumbnailTask(documentId, page, scale, std::move(task));
    return true;
}

void releasePagesLeaving(DocumentDetail* document, const IndexRange& previous, const IndexRange& range)
{
    auto* scene = document ? qobject_cast<DocumentGraphicsScene*>(document->scene()) : nullptr;
    if (!scene)
        return;
    DisplayController* controller = document->displayController();
    const IndexRange mainRange = controller ? controller->mainViewVisibleRange() : IndexRange();
    // Going from pages 2 to 6 to pages 5 to 9, with page 3 in the main view, frees pages 2 and 4.
    // A previous range of -1 to -1 starts at 0 and ends at once.
    for (int page = qMax(previous.first, 0); page <= previous.last; ++page) {
        if (range.contains(page) || mainRange.contains(page))
            continue;
        if (PageGraphicsItem* item = scene->pageItem(page))
            item->clearCoreRenderCache();
    }
}

QVariant pageItemData(const PageGraphicsItem* item, const QSizeF& thumbnailSize, int role)
{
    switch (role - Qt::UserRole) {
    case 0: {
        QImage placeholder(qRound(thumbnailSize.width()), qRound(thumbnailSize.height()), QImage::Format_ARGB32);
        placeholder.fill(Qt::white);
        return placeholder;
    }
    case 2:
        return item->pageSize();
    case 3:
        return thumbnailSize;
    case 4:
        return item->imageRect();
    case 5:
        return int(item->rotation());
    default:
        return QVariant();
    }
}

} // namespace thumbnails
