#include "panels/DocumentThumbnailModel.h"

#include "panels/ThumbnailRender.h"

#include "app/RunMeasure.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"
#include "document/PdfConversions.h"
#include "document/RenderOptions.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"

#include <QBuffer>
#include <QMutex>
#include <QSaveFile>
#include <QThread>

#include <atomic>

using namespace nsKestrum;

namespace {

constexpr float kScaleStep = 0.2f;

// A render of the whole page into an image of size.
DocumentRenderer::RenderRequest wholePage(const PdfAutoPtr<IPDFDocPage>& page, double scale, const QSizeF& size)
{
    DocumentRenderer::RenderRequest request(page);
    request.scale = scale;
    request.rect = QRectF(QPointF(0, 0), size);
    request.fullSize = size;
    return request;
}

// The image as JPEG of quality 100 whose header gives the resolution in dots per inch; empty when
// it could not be encoded.
QByteArray jpegAtResolution(QImage& image, int resolution)
{
    const int dotsPerMeter = qRound(resolution / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", 100))
        return QByteArray();
    return bytes;
}

} // namespace

DocumentThumbnailModel::DocumentThumbnailModel(DocumentDetail* document, QObject* parent)
    : QAbstractListModel(parent), m_document(document), m_link(std::make_shared<ThumbnailRenderLink>(this))
{
}

DocumentThumbnailModel::~DocumentThumbnailModel()
{
    m_link->detach();
}

QSizeF DocumentThumbnailModel::thumbnailSize(const QSizeF& pageSize, double scale)
{
    if (pageSize.width() <= 0 || pageSize.height() <= 0)
        return QSizeF(140 * scale, 140 * scale);
    const float ratio = float(pageSize.width() / pageSize.height());
    return QSizeF(140 * scale, double(140.f / ratio) * scale);
}

int DocumentThumbnailModel::rowCount(const QModelIndex&) const
{
    return m_document ? m_document->pageCount() : 0;
}

PageGraphicsItem* DocumentThumbnailModel::pageItem(int page) const
{
    auto* scene = m_document ? qobject_cast<DocumentGraphicsScene*>(m_document->scene()) : nullptr;
    return scene ? scene->pageItem(page) : nullptr;
}

PdfAutoPtr<IPDFDocPage> DocumentThumbnailModel::enginePageOf(int page) const
{
    // The first use of a page waits for the worker to load it.
    PageGraphicsItem* item = pageItem(page);
    return item ? item->pdfDocPage(true) : PdfAutoPtr<IPDFDocPage>();
}

const DocumentThumbnailModel::ImageCache* DocumentThumbnailModel::cachedImage(int page) const
{
    for (const auto& cache : m_imageCaches) {
        if (cache->pageIndex == page)
            return cache.get();
    }
    return nullptr;
}

QList<int> DocumentThumbnailModel::cachedPages() const
{
    QList<int> pages;
    for (const auto& cache : m_imageCaches)
        pages.append(cache->pageIndex);
    return pages;
}

IndexRange DocumentThumbnailModel::thumbnailRange() const
{
    DisplayController* controller = m_document ? m_document->displayController() : nullptr;
    return controller ? controller->thumbnailVisibleRange() : IndexRange();
}

QVariant DocumentThumbnailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !index.model() || index.row() < 0 || index.column() < 0)
        return QVariant();
    const int page = index.row();
    if (role == PageIndexRole)
        return page;
    if (role < ThumbnailRole || role > PageRotationRole)
        return QVariant();
    if (role == ThumbnailRole) {
        if (const ImageCache* cache = cachedImage(page))
            return cache->image;
    }
    PageGraphicsItem* item = pageItem(page);
    if (!item)
        return QVariant();
    return thumbnails::pageItemData(item, thumbnailSize(item->pageSize(), m_scale), role);
}

QHash<int, QByteArray> DocumentThumbnailModel::roleNames() const
{
    return {{ThumbnailRole, "Thumbnail"}, {PageIndexRole, "PageIndex"}};
}

void DocumentThumbnailModel::fetch(int page, double scale)
{
    thumbnails::fetch(m_document, m_link, page, scale, &DocumentThumbnailModel::thumbnailSize,
                      "DocumentThumbnailModel::fetch",
                      [this](int index, const QImage& image, double imageScale, bool interrupted) {
                          if (interrupted)
                              renderInterrupted(index);
                          else
                              imageRendered(index, image, imageScale);
                      });
}

void DocumentThumbnailModel::updateImage(int index, const QImage& image)
{
    // A page keeps one image: the newest.
    for (auto it = m_imageCaches.begin(); it != m_imageCaches.end();) {
        if ((*it)->pageIndex == index)
            it = m_imageCaches.erase(it);
        else
            ++it;
    }
    auto cache = std::make_shared<ImageCache>();
    cache->pageIndex = index;
    cache->image = image;
    m_imageCaches.append(cache);
    m_pendingPages.remove(index);
    const QModelIndex row = this->index(index);
    emit dataChanged(row, row);
}

void DocumentThumbnailModel::imageRendered(int page, const QImage& image, double scale)
{
    // Only the rows in sight keep images.
    if (!m_link->inRange(page)) {
        m_pendingPages.remove(page);
        return;
    }
    // An image of the scale before a zoom is not kept: the page is asked for at the new one.
    if (!qFuzzyCompare(scale, m_scale)) {
        renderInterrupted(page);
        return;
    }
    updateImage(page, image);
}

void DocumentThumbnailModel::renderInterrupted(int page)
{
    m_pendingPages.remove(page);
    // Still or again in sight: asked for anew.
    const IndexRange range = thumbnailRange();
    if (range.contains(page) && !cachedImage(page)) {
        m_pendingPages.insert(page);
        fetch(page, m_scale);
    }
}

void DocumentThumbnailModel::setVisibleRange(const IndexRange& range)
{
    const IndexRange previous = m_link->range();
    m_link->setRange(range);
    thumbnails::releasePagesLeaving(m_document, previous, range);
    for (auto it = m_imageCaches.begin(); it != m_imageCaches.end();) {
        if (range.contains((*it)->pageIndex))
            ++it;
        else
            it = m_imageCaches.erase(it);
    }
    for (auto it = m_pendingPages.begin(); it != m_pendingPages.end();) {
        if (range.contains(*it))
            ++it;
        else
            it = m_pendingPages.erase(it);
    }
    for (int page = range.first; page <= range.last; ++page) {
        if (m_pendingPages.contains(page) || cachedImage(page))
            continue;
        m_pendingPages.insert(page);
        fetch(page, m_scale);
    }
}

void DocumentThumbnailModel::reload()
{
    m_imageCaches.clear();
    setVisibleRange(thumbnailRange());
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0), index(rows - 1));
}

void DocumentThumbnailModel::zoomIn()
{
    if (m_scale < 2.0)
        m_scale += kScaleStep;
    reload();
}

void DocumentThumbnailModel::zoomOut()
{
    if (m_scale > 0.4)
        m_scale -= kScaleStep;
    reload();
}

void DocumentThumbnailModel::refreshPage(int page)
{
    // The old image stays on show until the new one replaces it. A page out of sight is not
    // rendered; one the range update has just asked for is not asked for twice.
    const bool wasPending = m_pendingPages.contains(page);
    const IndexRange range = thumbnailRange();
    setVisibleRange(range);
    if (range.contains(page) && (wasPending || !m_pendingPages.contains(page)))
        fetch(page, m_scale);
    const QModelIndex row = index(page);
    emit dataChanged(row, row);
}

void DocumentThumbnailModel::savePageImage(const QString& path, int page, int resolution)
{
    // Scene, view and page state belong to the GUI thread: the request goes there first.
    if (QThread::currentThread() != thread()) {
        m_link->post([this, path, page, resolution] { savePageImage(path, page, resolution); });
        return;
    }
    const PdfAutoPtr<IPDFDocPage> enginePage = enginePageOf(page);
    if (!enginePage) {
        emit sigSaveImageFailed(page, QString());
        return;
    }
    // Points to pixels at the chosen resolution, whatever the screen.
    const float scale = float(resolution) / 72.f;
    const QSizeF pageSize = toQSizeF(enginePage->GetSize());
    const QSizeF size(qRound(pageSize.width() * scale), qRound(pageSize.height() * scale));

    DocumentDetail* document = m_document;
    const std::shared_ptr<ThumbnailRenderLink> link = m_link;
    auto task = [enginePage, scale, size, path, page, resolution, document, link] {
        DocumentRenderer::RenderRequest request = wholePage(enginePage, scale, size);
        request.renderOption = BasicRenderOption::create(document);
        QImage image = DocumentRenderer::instance()->renderImage(request);
        // A page drawn in part is no page of the export.
        const bool incomplete = enginePage->IsIncomplete();
        const QByteArray jpeg = image.isNull() || incomplete ? QByteArray() : jpegAtResolution(image, resolution);
        // Written whole or not at all, and only while the model lives: once it is gone no file
        // of its requests appears any more.
        link->whileAlive([page, incomplete, &path, &jpeg](QObject* object) {
            QSaveFile file(path);
            const bool written = !jpeg.isEmpty() && file.open(QIODevice::WriteOnly)
                && file.write(jpeg) == jpeg.size() && file.commit();
            auto* model = static_cast<DocumentThumbnailModel*>(object);
            if (written)
                emit model->sigUpdateSaveImage(page);
            else
                emit model->sigSaveImageFailed(page, incomplete ? QStringLiteral("the source file is too large") : QString());
        });
    };
    // A kind of its own: the thumbnail list's purges leave export renders alone.
    DocumentWorker::instance()->enqueueImageTask(m_document->id(), page,
                                                 DocumentWorker::ImageRenderInfo::ThumbnailExport, QRectF(), scale,
                                                 std::move(task));
}
