/*
 * Answers a picture request from the hash or starts a decode in the pool. The worker only produces
 * a QImage and queues it back to the GUI thread, where decoded() turns it into a pixmap, stores it
 * and emits pictureReady. The hash and the generation are therefore touched on one thread and need
 * no lock.
 */
#include "widgets/StampTileCache.h"

#include "annotation/StampProvider.h"

#include <QFileInfo>

// Key is a pair holding a QSize, and hashing the pair needs this overload.
inline uint qHash(const QSize& size, uint seed = 0)
{
    return qHash(qMakePair(size.width(), size.height()), seed);
}

namespace {

// Pictures decoded at a time: a large one takes hundreds of megabytes while it is decoded.
constexpr int kDecoders = 2;

} // namespace

StampTileCache& StampTileCache::instance()
{
    static StampTileCache cache;
    return cache;
}

StampTileCache::StampTileCache()
{
    m_decoders.setMaxThreadCount(kDecoders);
}

StampTileCache::~StampTileCache()
{
    // Pictures not started yet are not needed any more.
    m_decoders.clear();
    // Running decodes still use this object, so they have to end before it goes.
    m_decoders.waitForDone();
}

void StampTileCache::useFor(const QJsonArray& records)
{
    if (records == m_records)
        return;
    m_pictures.clear();
    m_records = records;
    ++m_generation;
}

QPixmap StampTileCache::picture(const QString& path, const QSize& room)
{
    const QFileInfo file(path);
    Tile tile;
    tile.modified = file.lastModified();
    // A missing file counts as -1 bytes, which tells it from an empty one.
    tile.bytes = file.exists() ? file.size() : -1;
    const Key key(path, room);
    const auto it = m_pictures.constFind(key);
    // This also matches an entry still being decoded or found unreadable: its null pixmap is
    // returned and no second decode starts until the file changes.
    if (it != m_pictures.constEnd() && it->modified == tile.modified && it->bytes == tile.bytes)
        return it->pixmap;
    tile.decoding = true;
    m_pictures.insert(key, tile);
    const quint64 generation = m_generation;
    m_decoders.start([this, generation, key, tile] {
        const QImage image = StampProvider::decodePicture(key.first, key.second);
        QMetaObject::invokeMethod(
            this, [this, generation, key, tile, image] { decoded(generation, key, tile, image); },
            Qt::QueuedConnection);
    });
    return QPixmap();
}

void StampTileCache::decoded(quint64 generation, const Key& key, const Tile& from, const QImage& image)
{
    const auto it = m_pictures.find(key);
    // The list changed meanwhile, or the file did and is decoded again.
    if (generation != m_generation || it == m_pictures.end() || !it->decoding || it->modified != from.modified
        || it->bytes != from.bytes)
        return;
    it->pixmap = QPixmap::fromImage(image);
    it->decoding = false;
    // Sent after the entry is stored, because receivers call picture() at once, and for an
    // unreadable picture too.
    emit pictureReady(key.first, key.second);
}
