#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QPixmap>
#include <QSize>
#include <QString>

// The custom stamp pictures of the stamp menu, decoded at their tile's size, kept from one
// menu to the next: decoding a large picture takes far longer than building the menu. They
// are dropped when the custom stamp list changes, and a picture whose file changed is decoded
// again. GUI thread only.
class StampTileCache {
public:
    static StampTileCache& instance();

    // Drops the pictures when records is not the list they were decoded for.
    void useFor(const QJsonArray& records);
    // The picture of the file fitted into room; null when the file cannot be read.
    QPixmap picture(const QString& path, const QSize& room);

private:
    StampTileCache() = default;

    struct Tile {
        QDateTime modified;
        qint64 bytes = -1;
        QPixmap pixmap;
    };
    QJsonArray m_records;
    QHash<QPair<QString, QSize>, Tile> m_pictures;
};
