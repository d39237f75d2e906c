#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QThreadPool>

// The custom stamp pictures of the stamp menu, decoded at their tile's size on threads of their
// own and kept from one menu to the next: decoding a large picture takes seconds, during which
// the window keeps responding. They are dropped when the custom stamp list changes, and a
// picture whose file changed is decoded again. Used from the GUI thread.
class StampTileCache : public QObject {
    Q_OBJECT
public:
    static StampTileCache& instance();
    ~StampTileCache() override;

    // Drops the pictures when records is not the list they were decoded for.
    void useFor(const QJsonArray& records);
    // The picture of the file fitted into room; null while it is decoded (pictureReady follows)
    // and when the file cannot be read.
    QPixmap picture(const QString& path, const QSize& room);

signals:
    // The picture of the file for room is decoded, or found unreadable.
    void pictureReady(const QString& path, const QSize& room);

private:
    StampTileCache();

    struct Tile {
        QDateTime modified;
        qint64 bytes = -1;
        QPixmap pixmap;
        bool decoding = false;
    };
    using Key = QPair<QString, QSize>;
    void decoded(quint64 generation, const Key& key, const Tile& from, const QImage& image);

    QJsonArray m_records;
    QHash<Key, Tile> m_pictures;
    // Moves on when the pictures are dropped: a decode started before then is not kept.
    quint64 m_generation = 0;
    // Last, so that it is gone, its decodes waited for, before the rest.
    QThreadPool m_decoders;
};
