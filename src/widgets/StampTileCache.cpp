#include "widgets/StampTileCache.h"

#include "annotation/StampProvider.h"

#include <QFileInfo>

inline uint qHash(const QSize& size, uint seed = 0)
{
    return qHash(qMakePair(size.width(), size.height()), seed);
}

StampTileCache& StampTileCache::instance()
{
    static StampTileCache cache;
    return cache;
}

void StampTileCache::useFor(const QJsonArray& records)
{
    if (records == m_records)
        return;
    m_pictures.clear();
    m_records = records;
}

QPixmap StampTileCache::picture(const QString& path, const QSize& room)
{
    const QFileInfo file(path);
    const QDateTime modified = file.lastModified();
    const qint64 bytes = file.exists() ? file.size() : -1;
    const auto key = qMakePair(path, room);
    const auto it = m_pictures.constFind(key);
    if (it != m_pictures.constEnd() && it->modified == modified && it->bytes == bytes)
        return it->pixmap;
    const QPixmap pixmap = QPixmap::fromImage(StampProvider::decodePicture(path, room));
    m_pictures.insert(key, Tile{modified, bytes, pixmap});
    return pixmap;
}
