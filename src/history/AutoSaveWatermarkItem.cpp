/*
 * Keeps a group of watermark edits as five lists in a journal record and plays them back on the
 * engine document. setChanges() turns each description into self-contained bytes; during recovery
 * apply() decodes them, builds new engine watermarks and runs the changes in a fixed order.
 * toBytes() and fromBytes() have to agree on the layout exactly, as nothing in the bytes names a
 * field. A description that cannot be decoded or a change that cannot be run is logged and
 * skipped, and the rest goes on.
 */
#include "history/AutoSaveWatermarkItem.h"

#include "app/EngineMetaTypes.h"
#include "document/DocumentDetail.h"
#include "document/PdfCollections.h"

#include <kestrum/watermarks.h>

#include <QDataStream>
#include <QFile>
#include <QIODevice>

#include <spdlog/spdlog.h>

using nsKestrum::IPDFWatermark;
using nsKestrum::IPDFWatermarkChange;
using nsKestrum::IPDFWatermarks;
using nsKestrum::PdfAutoPtr;

namespace {

// These keys are part of the journal: after renaming one, lists recorded under the old key are no
// longer found.
const QString kAdded = QStringLiteral("AddWatermarkList");
const QString kDeleted = QStringLiteral("DelWatermarkList");
const QString kUpdatedPositions = QStringLiteral("UpWatermarkIndexList");
const QString kUpdatedBytes = QStringLiteral("UpWatermarkByteList");
const QString kPages = QStringLiteral("PageList");

// The stored order of the strings: the name is written twice.
QList<WatermarkInfo::Field> storedFields()
{
    // Writer and reader both walk this list, so adding, removing or moving a field shifts the
    // strings after it when bytes written earlier are read.
    QList<WatermarkInfo::Field> fields;
    for (int field = 0; field < WatermarkInfo::FieldCount; ++field) {
        fields << WatermarkInfo::Field(field);
        // On reading, the second copy lands in the same field and overwrites the first.
        if (field == WatermarkInfo::Name)
            fields << WatermarkInfo::Name;
    }
    return fields;
}

// The picture of a description: in memory, from its engine image, or from the file the user
// chose for it.
QImage pictureOf(const WatermarkInfo& info)
{
    if (!info.image.isNull())
        return info.image;
    if (info.imageObject) {
        const PdfAutoPtr<nsKestrum::IPDFUnknown> data(info.imageObject->GetImageData());
        auto* buffer = static_cast<nsKestrum::IPDFBuffer*>(data.get());
        if (!buffer || !buffer->GetData())
            return QImage();
        // QImage::fromData takes an int length, so a larger buffer size is capped at INT_MAX
        // instead of wrapping.
        return QImage::fromData(buffer->GetData(), int(qMin<quint64>(buffer->GetSize(), INT_MAX)));
    }
    const QString& path = info[WatermarkInfo::FilePath];
    return path.isEmpty() ? QImage() : QImage(path);
}

void applyChange(const PdfAutoPtr<IPDFWatermarkChange>& change, const char* what)
{
    // A null change means an earlier step gave nothing to run; it ends in the same warning as a
    // failed Redo.
    if (!change || !change->Redo(nullptr))
        spdlog::warn("自动保存记录中的水印{}无法恢复", what);
}

} // namespace

QByteArray AutoSaveWatermarkItem::toBytes(const WatermarkInfo& info)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // Pinned here and in fromBytes(), because the default follows the Qt version in use and could
    // change the encoding between writing and reading.
    stream.setVersion(QDataStream::Qt_5_15);
    for (WatermarkInfo::Field field : storedFields())
        stream << info[field];
    // A null picture is written too, so the reader finds the image it expects after the strings of
    // this element type.
    if (info[WatermarkInfo::ElementType] == QLatin1String("emImage"))
        stream << pictureOf(info);
    return bytes;
}

bool AutoSaveWatermarkItem::fromBytes(const QByteArray& bytes, WatermarkInfo* info)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_5_15);
    // Decoded into a local, so the caller's description stays untouched on failure.
    WatermarkInfo read;
    for (WatermarkInfo::Field field : storedFields())
        stream >> read[field];
    // Known only now: the element type is itself one of the strings just read.
    if (read[WatermarkInfo::ElementType] == QLatin1String("emImage"))
        stream >> read.image;
    if (stream.status() != QDataStream::Ok || !read.isReadable())
        return false;
    // A file named in a journal is never read: the picture is the stored one.
    read[WatermarkInfo::FilePath].clear();
    read.normalize();
    *info = read;
    return true;
}

void AutoSaveWatermarkItem::setChanges(const QList<WatermarkInfo>& added, const QList<int>& deleted,
                                       const QList<QPair<int, WatermarkInfo>>& updated, const QList<int>& pages)
{
    QVariantList addedBytes;
    for (const WatermarkInfo& info : added)
        addedBytes << toBytes(info);
    QVariantList deletedPositions;
    for (int position : deleted)
        deletedPositions << position;
    QVariantList updatedPositions;
    QVariantList updatedBytes;
    // Two parallel lists: entry i of the positions belongs to entry i of the bytes.
    for (const auto& pair : updated) {
        updatedPositions << pair.first;
        updatedBytes << toBytes(pair.second);
    }
    QVariantList pageIndexes;
    for (int page : pages)
        pageIndexes << page;
    setList(kAdded, addedBytes);
    setList(kDeleted, deletedPositions);
    setList(kUpdatedPositions, updatedPositions);
    setList(kUpdatedBytes, updatedBytes);
    setList(kPages, pageIndexes);
}

QList<WatermarkInfo> AutoSaveWatermarkItem::addedWatermarks() const
{
    QList<WatermarkInfo> infos;
    for (const QVariant& element : list(kAdded)) {
        WatermarkInfo info;
        if (fromBytes(element.toByteArray(), &info))
            infos << info;
        else
            spdlog::warn("自动保存记录中有一个添加的水印无法读取，跳过");
    }
    return infos;
}

QList<int> AutoSaveWatermarkItem::intList(const QString& key) const
{
    QList<int> values;
    for (const QVariant& element : list(key))
        values << element.toInt();
    return values;
}

QList<int> AutoSaveWatermarkItem::deletedPositions() const
{
    return intList(kDeleted);
}

QList<int> AutoSaveWatermarkItem::pageList() const
{
    return intList(kPages);
}

QList<QPair<int, WatermarkInfo>> AutoSaveWatermarkItem::updatedWatermarks() const
{
    const QList<int> positions = intList(kUpdatedPositions);
    const QVariantList bytes = list(kUpdatedBytes);
    QList<QPair<int, WatermarkInfo>> pairs;
    // With unequal lengths no position can be matched to its description, so no replacement is
    // restored; additions and removals still are.
    if (positions.size() != bytes.size())
        return pairs;
    // The position travels with its description, so skipping an unreadable entry does not shift
    // the others.
    for (int i = 0; i < positions.size(); ++i) {
        WatermarkInfo info;
        if (fromBytes(bytes.at(i).toByteArray(), &info))
            pairs << qMakePair(positions.at(i), info);
        else
            spdlog::warn("自动保存记录中有一个替换的水印无法读取，跳过");
    }
    return pairs;
}

// On the worker, during recovery.
bool AutoSaveWatermarkItem::apply()
{
    const QList<WatermarkInfo> added = addedWatermarks();
    const QList<int> deleted = deletedPositions();
    const QList<QPair<int, WatermarkInfo>> updated = updatedWatermarks();
    const QList<int> pages = pageList();
    DocumentDetail* detail = document();
    // Each path of this method returns true, even when nothing could be restored.
    if (!detail)
        return true;
    const PdfAutoPtr<nsKestrum::IPDFDocument> pdf = detail->pdfDocument();
    const PdfAutoPtr<IPDFWatermarks> watermarks(pdf ? pdf->GetWatermarks() : nullptr);
    if (!watermarks) {
        spdlog::warn("文档没有水印列表，自动保存记录中的水印无法恢复");
        return true;
    }
    QList<IPDFDocPagePtr> loaded;
    for (int index : pages) {
        const IPDFDocPagePtr page = detail->page(index);
        if (!page)
            continue;
        if (!page->IsContentLoaded())
            page->LoadContent();
        loaded << page;
    }
    // Positions name the list as it stood before the group, as the dialog numbered it: every
    // one is taken from that list before anything changes, since a replacement may move its
    // watermark and a removal shifts the ones after it.
    QList<PdfAutoPtr<IPDFWatermark>> replacedOld;
    // In a list A B C D with positions 1 and 2 to remove, taking B out first would leave D at
    // position 2; looked up beforehand, the two are B and C.
    QList<PdfAutoPtr<IPDFWatermark>> removed;
    if (!updated.isEmpty() || !deleted.isEmpty()) {
        watermarks->Load(nullptr);
        // One entry is appended per pair, null or not, so index i below still matches the same
        // pair in updated.
        for (const auto& pair : updated)
            replacedOld << PdfAutoPtr<IPDFWatermark>(watermarks->GetAt(pair.first));
        for (int position : deleted)
            removed << PdfAutoPtr<IPDFWatermark>(watermarks->GetAt(position));
    }
    for (const WatermarkInfo& info : added) {
        const PdfAutoPtr<IPDFWatermark> watermark = detail->createWatermark(info);
        applyChange(PdfAutoPtr<IPDFWatermarkChange>(watermark ? watermarks->Add(watermark.get()) : nullptr), "添加");
    }
    for (int i = 0; i < updated.size(); ++i) {
        const PdfAutoPtr<IPDFWatermark> watermark = detail->createWatermark(updated.at(i).second);
        const PdfAutoPtr<IPDFWatermark>& old = replacedOld.at(i);
        // Replace() takes a collection of old watermarks, so the single one is wrapped. A failed
        // allocation gives null, which the check below turns into a warning.
        PdfAutoPtr<nsKestrum::IPDFWatermarkCollection> replaced(
            new (std::nothrow) nsPdfProtocol::CPdfWatermarkCollection(std::vector<IPDFWatermark*>{old.get()}));
        applyChange(PdfAutoPtr<IPDFWatermarkChange>(watermark && old && replaced
                                                         ? watermarks->Replace(watermark.get(), replaced.get())
                                                         : nullptr),
                    "替换");
    }
    // Removals come last and go by the watermarks saved above, so it does not matter how the
    // additions and replacements moved the positions.
    for (const PdfAutoPtr<IPDFWatermark>& old : qAsConst(removed))
        applyChange(PdfAutoPtr<IPDFWatermarkChange>(old ? watermarks->Remove(old.get()) : nullptr), "删除");
    // Done once, after the last change, so that the pages load their content with the whole group
    // applied.
    for (const IPDFDocPagePtr& page : qAsConst(loaded)) {
        page->UnloadContent();
        page->LoadContent();
    }
    return true;
}
