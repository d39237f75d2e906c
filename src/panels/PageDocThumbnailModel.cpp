/*
 * Serves one row per page and keeps rendered images only for the rows of the current visible
 * range. setVisibleRange drives the rendering: it trims the image cache and the pending set to the
 * range, then fetches the pages that are in neither. A finished render returns through the
 * callback in fetch to updateImage, which stores it and emits dataChanged so that the view asks
 * data again. A zoom step empties the cache and announces all rows but fetches nothing, so a range
 * update has to follow it.
 */
#include "panels/PageDocThumbnailModel.h"

#include "document/DocumentDetail.h"
#include "panels/PageListView.h"
#include "panels/ThumbnailRender.h"
#include "view/DocumentGraphicsScene.h"
#include "view/PageGraphicsItem.h"

#include <QAbstractItemView>

namespace {

// The factor is applied to kBox: the default step 2 gives 0.15 and so a box of 180 pixels, the
// last step the full 1200.
constexpr float kZoomTable[PageDocThumbnailModel::kZoomSteps] = {0.1f,  0.125f, 0.15f, 0.2f, 0.25f, 0.3f,
                                                                 0.4f,  0.5f,   0.65f, 0.8f, 1.0f};
constexpr float kBox = 1200.f;

} // namespace

PageDocThumbnailModel::PageDocThumbnailModel(DocumentDetail* document, QObject* parent)
    : QAbstractListModel(parent),
      m_document(document),
      m_scale(zoomScale(kDefaultZoomIndex)),
      m_link(std::make_shared<ThumbnailRenderLink>(this))
{
}

PageDocThumbnailModel::~PageDocThumbnailModel()
{
    // The callbacks handed out by fetch hold a bare this pointer, so the link is detached before
    // the members go.
    m_link->detach();
}

double PageDocThumbnailModel::zoomScale(int zoomIndex)
{
    // Steps outside the table are clamped: -3 reads 0.1 and 20 reads 1.0.
    return double(kZoomTable[qBound(0, zoomIndex, kZoomSteps - 1)]);
}

QSizeF PageDocThumbnailModel::thumbnailSize(const QSizeF& pageSize, double scale)
{
    // A page without a usable size gets the whole square, which also keeps the division below away
    // from zero.
    if (pageSize.width() <= 0 || pageSize.height() <= 0)
        return QSizeF(double(float(scale * kBox)), double(float(scale * kBox)));
    // The longer side fills the box and the other follows the aspect. At scale 0.15 a page of 600
    // x 800 has ratio 0.75 and becomes 135 x 180; one of 800 x 600 becomes 180 x 135.
    const float ratio = float(pageSize.width() / pageSize.height());
    if (ratio < 1)
        return QSizeF(double(float(scale * (kBox * ratio))), double(float(scale * kBox)));
    return QSizeF(double(float(scale * kBox)), double(float(scale * (kBox / ratio))));
}

int PageDocThumbnailModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent reports none, as Qt expects of a flat list.
    return m_document && !parent.isValid() ? m_document->pageCount() : 0;
}

PageGraphicsItem* PageDocThumbnailModel::pageItem(int page) const
{
    auto* scene = m_document ? qobject_cast<DocumentGraphicsScene*>(m_document->scene()) : nullptr;
    return scene ? scene->pageItem(page) : nullptr;
}

// The pointer belongs to the cache and holds only until the entry is dropped. updateImage keeps
// the pages unique, so the first match is the only one.
const PageDocThumbnailModel::ImageCache* PageDocThumbnailModel::cachedImage(int page) const
{
    for (const auto& cache : m_imageCaches) {
        if (cache->pageIndex == page)
            return cache.get();
    }
    return nullptr;
}

QList<int> PageDocThumbnailModel::cachedPages() const
{
    QList<int> pages;
    for (const auto& cache : m_imageCaches)
        pages.append(cache->pageIndex);
    return pages;
}

QVariant PageDocThumbnailModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !index.model() || index.row() < 0 || index.column() < 0)
        return QVariant();
    const int page = index.row();
    switch (role) {
    case PageIndexRole:
        return page;
    case ScaleRole:
        return m_scale;
    case ThumbnailRole:
        // Without a kept image the role leaves the switch and is answered by pageItemData, like
        // the geometry roles.
        if (const ImageCache* cache = cachedImage(page))
            return cache->image;
        break;
    case PageSizeRole:
    case ThumbnailSizeRole:
    case ImageRectRole:
    case PageRotationRole:
        break;
    default:
        return QVariant();
    }
    PageGraphicsItem* item = pageItem(page);
    if (!item)
        return QVariant();
    return thumbnails::pageItemData(item, thumbnailSize(item->pageSize(), m_scale), role);
}

Qt::ItemFlags PageDocThumbnailModel::flags(const QModelIndex& index) const
{
    // The drop flag is set for the invalid index too, which in Qt's views stands for the space
    // outside the cells.
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QHash<int, QByteArray> PageDocThumbnailModel::roleNames() const
{
    return {{ThumbnailRole, "Thumbnail"}, {PageIndexRole, "PageIndex"}};
}

void PageDocThumbnailModel::emitAllChanged()
{
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0), index(rows - 1));
}

void PageDocThumbnailModel::setZoomIndex(int zoomIndex)
{
    // The index is stored as given while the scale is clamped; zoomIn and zoomOut keep it within 0
    // to 10.
    m_zoomIndex = zoomIndex;
    m_scale = zoomScale(zoomIndex);
    // Renders on their way arrive at the old scale and are shown until the page is fetched anew.
    m_imageCaches.clear();
    emitAllChanged();
}

void PageDocThumbnailModel::zoomIn()
{
    if (m_zoomIndex < kZoomSteps - 1)
        setZoomIndex(m_zoomIndex + 1);
}

void PageDocThumbnailModel::zoomOut()
{
    if (m_zoomIndex > 0)
        setZoomIndex(m_zoomIndex - 1);
}

void PageDocThumbnailModel::setVisibleRange(const IndexRange& range)
{
    // Read before setRange overwrites it, because releasing pages needs both the old and the new
    // range.
    const IndexRange previous = m_link->range();
    m_link->setRange(range);
    thumbnails::releasePagesLeaving(m_document, previous, range);
    for (auto it = m_imageCaches.begin(); it != m_imageCaches.end();) {
        if (range.contains((*it)->pageIndex))
            ++it;
        else
            it = m_imageCaches.erase(it);
    }
    // A page that left the range loses its pending mark, so it is asked for again when it comes
    // back.
    for (auto it = m_pendingPages.begin(); it != m_pendingPages.end();) {
        if (range.contains(*it))
            ++it;
        else
            it = m_pendingPages.erase(it);
    }
    // An empty range such as (0, -1) runs no turn of this loop, after the loops above have dropped
    // what lay outside.
    for (int page = qMax(range.first, 0); page <= range.last; ++page) {
        if (m_pendingPages.contains(page) || cachedImage(page))
            continue;
        m_pendingPages.insert(page);
        fetch(page, m_scale);
    }
}

void PageDocThumbnailModel::reload()
{
    // The images go first, because setVisibleRange skips pages that still have one.
    m_imageCaches.clear();
    DisplayController* controller = m_document ? m_document->displayController() : nullptr;
    setVisibleRange(controller ? controller->thumbnailVisibleRange() : IndexRange());
    emitAllChanged();
}

void PageDocThumbnailModel::dropImage(int page)
{
    for (auto it = m_imageCaches.begin(); it != m_imageCaches.end();) {
        if ((*it)->pageIndex == page)
            it = m_imageCaches.erase(it);
        else
            ++it;
    }
}

void PageDocThumbnailModel::refreshPage(int page)
{
    if (page < 0 || page >= rowCount())
        return;
    dropImage(page);
    // Unlike setVisibleRange this fetches even a page already pending, since the render under way
    // may show the old look. Without a view set, the page counts as visible.
    if (m_link->inRange(page) && (!m_view || m_view->isVisible())) {
        m_pendingPages.insert(page);
        fetch(page, m_scale);
    } else {
        // Clearing the mark lets the next range update fetch the page; left in place, it would
        // make that update skip it.
        m_pendingPages.remove(page);
    }
    const QModelIndex row = index(page);
    emit dataChanged(row, row);
}

void PageDocThumbnailModel::fetch(int page, double scale)
{
    thumbnails::fetch(m_document, m_link, page, scale, &PageDocThumbnailModel::thumbnailSize,
                      "PageDocThumbnailModel::fetch",
                      [this](int index, const QImage& image, double, bool interrupted) {
                          // An interrupted render brings no image. Only the mark goes, so that a
                          // later range update can try again.
                          if (interrupted)
                              m_pendingPages.remove(index);
                          else
                              updateImage(index, image);
                      });
}

void PageDocThumbnailModel::updateImage(int index, const QImage& image)
{
    // A page keeps one image: the newest.
    dropImage(index);
    auto cache = std::make_shared<ImageCache>();
    cache->pageIndex = index;
    cache->image = image;
    m_imageCaches.append(cache);
    m_pendingPages.remove(index);
    // The document may have lost pages while the render ran, and a row past the end has no valid
    // index to announce.
    if (index >= 0 && index < rowCount()) {
        const QModelIndex row = this->index(index);
        emit dataChanged(row, row);
    }
}
