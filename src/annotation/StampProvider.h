// The catalogue of stamps a user can place: the standard text stamps, the dynamic stamps that
// show the identity name and the current time, and the user's own image stamps. Stamp
// annotations store only a name; whoever draws one asks the catalogue for its template (vector
// paths with a size) or its picture. Names match a key exactly, or else without regard to case.
// Readers on the worker and the GUI thread and writers on the GUI thread share the tables under
// a read-write lock.
#pragma once

#include "app/MixinSingleton.h"
#include "document/StampPathItem.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QPixmap>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QSize>
#include <QStringList>
#include <QVariant>

#include <functional>

// One stamp template: items drawn in order, in template units (y down, origin top-left).
struct StampPainterPathWorker {
    using Ptr = QSharedPointer<StampPainterPathWorker>;

    StampPathItems items;
    QSize size = QSize(-1, -1);
};
Q_DECLARE_METATYPE(StampPainterPathWorker::Ptr)

struct StampEntry {
    enum Kind { None = 0, Path = 1, Image = 2 };

    int kind = None;
    // StampPainterPathWorker::Ptr for Path; for Image a QPixmap held, or the QString path of
    // the picture file, decoded when the stamp is drawn.
    QVariant value;
};

class StampProvider : public MixinSingleton<StampProvider> {
    friend class MixinSingleton<StampProvider>;

public:
    using Builder = std::function<StampPainterPathWorker::Ptr()>;

    // 1 vector template (standard and dynamic text stamps), 2 image, 0 unknown.
    int stampKind(const QString& name) const;
    bool isPathStamp(const QString& name) const { return stampKind(name) == StampEntry::Path; }
    bool isImageStamp(const QString& name) const { return stampKind(name) == StampEntry::Image; }
    bool contains(const QString& name) const;
    StampEntry findStamp(const QString& name) const;
    Builder dynamicStampBuilder(const QString& name) const;
    // A stored template is shared; a dynamic one is built anew. Null for image stamps and
    // names the catalogue does not know.
    StampPainterPathWorker::Ptr stampPainterPath(const QString& name, bool dynamic) const;
    // Scaled down, keeping its proportions, to fit maxSize; null when there is none. A picture
    // file is decoded at that size, not at its own.
    QPixmap imageStamp(const QString& name, const QSize& maxSize) const;
    QString nameForKey(const QString& key) const;

    void addTextStamp(const QStringList& keys, const QString& name, const QColor& color, const QFont& font, int height,
                      int margin);
    void addDynamicStamp(const QStringList& keys, const QString& name, const Builder& builder);
    void addImageStamp(const QString& name, const QPixmap& picture);
    // An image stamp whose picture stays in its file until the stamp is drawn.
    void addImageStampFile(const QString& name, const QString& path);
    void addPainterPathStamp(const QStringList& keys, const StampPainterPathWorker::Ptr& stamp);
    void updateImageStamp(const QString& oldName, const QString& newName, const QString& path);
    void removeStamp(const QString& name);
    // Registers each custom stamp record {"name", "path"} under its key (customStampKeys),
    // replacing what the key held.
    void addCustomStamps(const QJsonArray& records);

    // Whether a standard or dynamic stamp answers to the name, in any case.
    static bool isBuiltInName(const QString& name);
    // The keys of the custom stamp records, one a record: the record's name, unless a built-in
    // stamp or an earlier record of another picture answers to it already (in any case); then
    // the name, "~" and a mark of its picture's path. Lists written before names were refused
    // may hold such records; each still places its own picture.
    static QStringList customStampKeys(const QJsonArray& records);

    // The template of a standard stamp: the caption in a rounded frame 40 wider than it.
    static StampPainterPathWorker::Ptr buildTextStamp(const QString& name, const QColor& color, const QFont& font,
                                                      int height, int margin);
    // The template of a dynamic stamp: the caption over "<identity name> <time>".
    static StampPainterPathWorker::Ptr buildDynamicStamp(const QString& caption, const QColor& color, const QFont& font,
                                                         int height, int margin, const QDateTime& time);
    // "<identity name> yyyy-MM-dd hh:mm:ss".
    static QString dynamicStampLine(const QDateTime& time);
    // A picture file; null (and a warning in the log) when it cannot be read.
    static QPixmap loadPicture(const QString& path);
    // A picture file decoded no larger than fits maxSize (any size when maxSize is not valid),
    // keeping its proportions: a large picture costs no more than its shown size. Null (and a
    // warning in the log) when it cannot be read.
    static QImage decodePicture(const QString& path, const QSize& maxSize);
    // size scaled down, keeping its proportions, to fit maxSize; unchanged when it fits.
    static QSize fittedSize(const QSize& size, const QSize& maxSize);

private:
    StampProvider();

    // Callers hold the lock.
    QHash<QStringList, StampEntry>::const_iterator findEntry(const QString& name) const;
    // The file's picture at maxSize; the last one decoded is kept, for the few draws of one
    // placement.
    QPixmap filePicture(const QString& path, const QSize& maxSize) const;

    struct DecodedPicture {
        QString path;
        QDateTime modified;
        QSize maxSize;
        QImage image;
    };
    mutable QMutex m_decodedLock;
    mutable DecodedPicture m_decoded;

    mutable QReadWriteLock m_lock;
    QHash<QStringList, StampEntry> m_templates;
    QHash<QStringList, Builder> m_dynamicTemplates;
    QMap<QString, QString> m_names;
};
