// Journal records of the page edits: crops (3), blank pages (4), pages of another file (5),
// removals (6), quarter turns (7) and moves (9). Each replays on the engine document only.
#pragma once

#include "history/AutoSaveItem.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class AutoSavePageCorpItem : public AutoSaveItem {
public:
    using AutoSaveItem::AutoSaveItem;
    int typeId() const override { return PageCropType; }
    bool apply() override;

    void setPageIndexs(const QList<int>& indexes);
    void setDesRects(const QList<QRectF>& rects);
    void setOriRects(const QList<QRectF>& rects);
    QList<int> pageIndexs() const;
    QList<QRectF> desRects() const;
    QList<QRectF> oriRects() const;
};

class AutoSaveInsertBlankPageItem : public AutoSaveItem {
public:
    using AutoSaveItem::AutoSaveItem;
    int typeId() const override { return InsertBlankPageType; }
    bool apply() override;

    void setStartIndex(int index) { setValue(QStringLiteral("StartIndex"), index); }
    void setPageCount(int count) { setValue(QStringLiteral("PageCount"), count); }
    void setPageSize(const QSizeF& size) { setValue(QStringLiteral("PageSize"), size); }
    int startIndex() const { return entry(QStringLiteral("StartIndex")).toInt(); }
    int pageCount() const { return entry(QStringLiteral("PageCount")).toInt(); }
    QSizeF pageSize() const;
};

// The inserted file is copied into the backup folder as "<32 hex digits>/<file name>".
class AutoSaveInsertDocumentPageItem : public AutoSaveItem {
public:
    using AutoSaveItem::AutoSaveItem;
    int typeId() const override { return InsertDocumentPageType; }
    bool apply() override;

    void setStartIndex(int index) { setValue(QStringLiteral("startIndex"), index); }
    // Copies the file at sourcePath into the backup folder of document() and records the copy.
    void setFilePath(const QString& sourcePath);
    int startIndex() const { return entry(QStringLiteral("startIndex")).toInt(); }
    QString filePath() const { return entry(QStringLiteral("filePath")).toString(); }
};

// Indexes that each count in the document as the removals before them left it.
class AutoSaveRemovePageItem : public AutoSaveItem {
public:
    using AutoSaveItem::AutoSaveItem;
    int typeId() const override { return RemovePageType; }
    bool apply() override;

    void setPageIndexes(const QList<int>& indexes);
    QList<int> pageIndexes() const;
};

class AutoSaveRotatePageItem : public AutoSaveItem {
public:
    using AutoSaveItem::AutoSaveItem;
    int typeId() const override { return RotatePageType; }
    bool apply() override;

    void setPageIndexes(const QList<int>& indexes);
    void setLeftRotation(bool left) { setValue(QStringLiteral("leftRotation"), left); }
    QList<int> pageIndexes() const;
    bool leftRotation() const { return entry(QStringLiteral("leftRotation")).toBool(); }
};

// The pages of "pageIndexes" moved, in page order, to "insertRowIndex" of the list without them.
class AutoSaveMovePageItem : public AutoSaveItem {
public:
    using AutoSaveItem::AutoSaveItem;
    int typeId() const override { return MovePageType; }
    bool apply() override;

    void setPageIndexes(const QList<int>& indexes);
    void setInsertRowIndex(int row) { setValue(QStringLiteral("insertRowIndex"), row); }
    QList<int> pageIndexes() const;
    int insertRowIndex() const { return entry(QStringLiteral("insertRowIndex")).toInt(); }
};
