#pragma once

#include "view/DisplayController.h"

#include <QImage>
#include <QMutex>
#include <QSizeF>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class PageGraphicsItem;
class DocumentDetail;
class QObject;

// What the thumbnail renders on the worker share with the model that asked for them: the
// model while it lives, and a mirror of the model's visible range for the pause tests.
// Outlives the model.
class ThumbnailRenderLink {
public:
    explicit ThumbnailRenderLink(QObject* receiver) : m_receiver(receiver) {}

    // The receiver is going: nothing reaches it any more.
    void detach();
    void setRange(const IndexRange& range);
    IndexRange range() const { return IndexRange(m_first.load(), m_last.load()); }
    bool inRange(int page) const { return page >= m_first.load() && page <= m_last.load(); }
    // Runs f later on the receiver's thread, unless the receiver has gone by then.
    void post(std::function<void()> f);
    // Runs f at once, with the receiver kept from going meanwhile; not at all without it.
    void whileAlive(const std::function<void(QObject*)>& f);

private:
    QMutex m_mutex;
    QObject* m_receiver; // guarded by m_mutex
    std::atomic<int> m_first{-1};
    std::atomic<int> m_last{-1};
};

namespace thumbnails {

// The size of the image for a page of pageSize points at scale.
using SizeOf = std::function<QSizeF(const QSizeF& pageSize, double scale)>;
// Called on the receiver's thread: the rendered image, or interrupted when the page left the
// link's range before its render was done (no image then).
using Delivery = std::function<void(int page, const QImage& image, double scale, bool interrupted)>;

// Queues the render of one page's thumbnail on the document's worker, first in line, after
// removing the queued thumbnails outside the document's thumbnail range and those of this page
// at another scale. False when the page has no page item or engine page: nothing is queued.
bool fetch(DocumentDetail* document, const std::shared_ptr<ThumbnailRenderLink>& link, int page, double scale,
           const SizeOf& sizeOf, const char* caller, Delivery delivery);

// Pages that left the range free their engine caches unless the main view shows them: the
// document's union of both ranges would keep every page in between.
void releasePagesLeaving(DocumentDetail* document, const IndexRange& previous, const IndexRange& range);

// The roles both thumbnail models answer from the page item, numbered from Qt::UserRole:
// 0 a white placeholder of thumbnailSize, 2 the page size, 3 thumbnailSize, 4 the rectangle
// the main view holds rendered, 5 the rotation. Null for any other role.
QVariant pageItemData(const PageGraphicsItem* item, const QSizeF& thumbnailSize, int role);

} // namespace thumbnails
