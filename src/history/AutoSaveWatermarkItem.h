// Journal record of one group of watermark changes (type 8): the descriptions added, the list
// positions removed and the (position, description) pairs replaced (positions in the list as it
// stood before the group), each description stored as bytes with its picture, and the pages the
// changes touch. Replayed, it rebuilds the watermarks
// from the descriptions; a picture comes only from the stored bytes, never from a file.
#pragma once

#include "document/WatermarkInfo.h"
#include "history/AutoSaveItem.h"

#include <QList>
#include <QPair>

class AutoSaveWatermarkItem : public AutoSaveItem {
public:
    using AutoSaveItem::AutoSaveItem;
    int typeId() const override { return WatermarkType; }
    // Descriptions that cannot be read are skipped with a warning; the rest is replayed.
    bool apply() override;

    // Runs where the engine may be used (the pictures of descriptions read back from a
    // document are taken from their engine images).
    void setChanges(const QList<WatermarkInfo>& added, const QList<int>& deleted,
                    const QList<QPair<int, WatermarkInfo>>& updated, const QList<int>& pages);

    QList<WatermarkInfo> addedWatermarks() const;
    QList<int> deletedPositions() const;
    // Pairs only when both lists have the same length.
    QList<QPair<int, WatermarkInfo>> updatedWatermarks() const;
    QList<int> pageList() const;

    // A description as bytes: 29 strings (the name twice) and, for a picture, the image.
    static QByteArray toBytes(const WatermarkInfo& info);
    // False for bytes cut short or holding no description; the description has no FilePath.
    static bool fromBytes(const QByteArray& bytes, WatermarkInfo* info);

private:
    QList<int> intList(const QString& key) const;
};
