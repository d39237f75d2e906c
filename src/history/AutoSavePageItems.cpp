/*
 * Records edits of a document's pages as journal values and replays them. Setters store lists and
 * paths under fixed keys, and the getters read the same keys back when apply() runs. Each apply()
 * fetches the document's pages and tests the whole record against the present page count before
 * its first change, so a record that does not fit leaves the pages alone. Indexes count in the
 * document as it stands when the record's turn comes, so the records depend on being replayed in
 * journal order.
 */
#include "history/AutoSavePageItems.h"

#include "app/FileUtils.h"
#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveHandler.h"
#include "history/PageEdits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

using nsKestrum::IPDFDocPages;
using nsKestrum::PdfAutoPtr;

namespace {

template <typename T>
QVariantList variants(const QList<T>& values)
{
    QVariantList list;
    for (const T& value : values)
        list << QVariant::fromValue(value);
    return list;
}

// An entry that is no number becomes 0 and is not dropped, so the result keeps its length and
// stays paired by position with a list such as the crop boxes.
QList<int> ints(const QVariantList& values)
{
    QList<int> list;
    for (const QVariant& value : values)
        list << value.toInt();
    return list;
}

QList<QRectF> rects(const QVariantList& values)
{
    QList<QRectF> list;
    for (const QVariant& value : values)
        list << value.toRectF();
    return list;
}

// The most pages a replay lets a document hold (the engine's own limit), and the most blank
// pages one record inserts (the insert dialog adds one at a time).
constexpr qint64 kMaxDocumentPages = 1 << 20;
// Bounds the work a damaged count could ask for, well below the document limit of 1048576 pages.
constexpr qint64 kMaxBlankPagesPerRecord = 10000;

// Null when the item has no document; every apply() tests for it.
PdfAutoPtr<IPDFDocPages> pagesOf(const AutoSaveItem& item)
{
    return item.document() ? item.document()->pdfPages() : nullptr;
}

// Whether every index names a page of a document of count pages.
bool allPagesIn(const QList<int>& indexes, int count)
{
    // An empty list passes, so a crop or rotation without pages succeeds and changes nothing; the
    // move tests for an empty list itself.
    return std::all_of(indexes.cbegin(), indexes.cend(), [count](int index) { return index >= 0 && index < count; });
}

// Whether added pages may go in at index of a document of count pages.
bool mayInsert(int count, qint64 index, qint64 added)
{
    // An index equal to count is valid and appends. The sum is taken in 64 bits, so it cannot
    // overflow: with 1048570 pages, 6 more just fit and 7 are refused.
    return index >= 0 && index <= count && added >= 0 && count + added <= kMaxDocumentPages;
}

} // namespace

// ---- crop -----------------------------------------------------------------------------------

void AutoSavePageCorpItem::setPageIndexs(const QList<int>& indexes)
{
    setList(QStringLiteral("pageIndexs"), variants(indexes));
}

void AutoSavePageCorpItem::setDesRects(const QList<QRectF>& values)
{
    setList(QStringLiteral("desRects"), variants(values));
}

void AutoSavePageCorpItem::setOriRects(const QList<QRectF>& values)
{
    setList(QStringLiteral("oriRects"), variants(values));
}

QList<int> AutoSavePageCorpItem::pageIndexs() const
{
    return ints(list(QStringLiteral("pageIndexs")));
}

QList<QRectF> AutoSavePageCorpItem::desRects() const
{
    return rects(list(QStringLiteral("desRects")));
}

// The replay only goes forward, so apply() does not read these.
QList<QRectF> AutoSavePageCorpItem::oriRects() const
{
    return rects(list(QStringLiteral("oriRects")));
}

bool AutoSavePageCorpItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    const QList<int> indexes = pageIndexs();
    const QList<QRectF> boxes = desRects();
    // Box i belongs to index i: three indexes with two boxes are refused, while surplus boxes are
    // ignored.
    if (!pages || boxes.size() < indexes.size() || !allPagesIn(indexes, pages->GetCount()))
        return false;
    for (int i = 0; i < indexes.size(); ++i) {
        const IPDFDocPagePtr page(pages->GetPage(indexes[i]));
        if (!page)
            continue;
        if (!page->IsContentLoaded())
            page->LoadContent();
        page->SetCropBox(toPdfRect(boxes[i]));
        // Unloading and loading again after the box is set leaves the page with content read under
        // the new crop box.
        page->UnloadContent();
        page->LoadContent();
    }
    return true;
}

// ---- blank pages ----------------------------------------------------------------------------

QSizeF AutoSaveInsertBlankPageItem::pageSize() const
{
    const AutoSaveValue value = entry(QStringLiteral("PageSize"));
    // A record without a size gives (-1, -1), an invalid QSizeF, handed on to insertBlankPages as
    // it is.
    return value.variant().isValid() ? value.toSizeF() : QSizeF(-1, -1);
}

bool AutoSaveInsertBlankPageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    const int count = pageCount();
    if (!pages || count < 1 || count > kMaxBlankPagesPerRecord || !mayInsert(pages->GetCount(), startIndex(), count))
        return false;
    // Fewer pages inserted than recorded counts as a failure.
    return pageedits::insertBlankPages(pages, startIndex(), count, pageSize()).size() == count;
}

// ---- pages of a file ------------------------------------------------------------------------

void AutoSaveInsertDocumentPageItem::setFilePath(const QString& sourcePath)
{
    // The record names a private copy in the backup folder, so the replay does not need the
    // original file to be still there or unchanged. Without a handler nothing is recorded.
    const std::shared_ptr<AutoSaveHandler> handler = document() ? document()->autoSaveHandler() : nullptr;
    if (!handler)
        return;
    // Id128 gives 32 hex digits without braces or dashes, the folder form resolveJournalPath()
    // accepts. A new folder for each record keeps files of the same name apart.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString name = QFileInfo(sourcePath).fileName();
    const QString folder = handler->backupDir() + QLatin1Char('/');
    if (QDir(folder).mkdir(id)) {
        const QString copy = folder + id + QLatin1Char('/') + name;
        copyPrivateFile(sourcePath, copy);
    }
    // Stored relative to the backup folder, and also when the copy could not be made; apply() then
    // finds no plain file and refuses the record.
    setValue(QStringLiteral("filePath"), id + QLatin1Char('/') + name);
}

bool AutoSaveInsertDocumentPageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    const std::shared_ptr<AutoSaveHandler> handler = document() ? document()->autoSaveHandler() : nullptr;
    // Adding 0 pages tests the start index alone, before any file is opened; the real page count
    // is tested once the file is read.
    if (!pages || !handler || !mayInsert(pages->GetCount(), startIndex(), 0))
        return false;
    // Only a copy of the backup folder, never a path the journal file names freely, and never
    // a link or a FIFO put there in its place.
    const QString path = handler->resolveJournalPath(filePath());
    if (path.isEmpty() || !isPlainFile(path))
        return false;
    // Kept in scope until the import is done, since the pages come from its document.
    const pageedits::Source source = pageedits::openSource(path);
    const PdfAutoPtr<IPDFDocPages> added(source.document ? source.document->GetPages() : nullptr);
    if (!added || !mayInsert(pages->GetCount(), startIndex(), added->GetCount()))
        return false;
    return pageedits::importPages(pages, startIndex(), source.document, source.isOfd).size() == added->GetCount();
}

// ---- removal --------------------------------------------------------------------------------

void AutoSaveRemovePageItem::setPageIndexes(const QList<int>& indexes)
{
    setList(QStringLiteral("pageIndexes"), variants(indexes));
}

QList<int> AutoSaveRemovePageItem::pageIndexes() const
{
    return ints(list(QStringLiteral("pageIndexes")));
}

// Each index counts in the document the removals before it left.
bool AutoSaveRemovePageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    const QList<int> indexes = pageIndexes();
    if (!pages)
        return false;
    const int count = pages->GetCount();
    // Removal k sees k pages fewer. With 5 pages, {4, 3} passes (limits 5 and 4), {4, 4} fails at
    // the second index, and {0, 0, 0} removes the first three.
    for (int k = 0; k < indexes.size(); ++k) {
        if (indexes[k] < 0 || indexes[k] >= count - k)
            return false;
    }
    bool removed = true;
    for (int index : indexes) {
        const IPDFDocPagePtr page(pages->GetPage(index));
        // The earlier result stands last in the condition, so one failure does not skip the
        // remaining removals but still makes the whole result false.
        removed = page && pages->RemovePage(page.get()) && removed;
    }
    return removed;
}

// ---- rotation -------------------------------------------------------------------------------

void AutoSaveRotatePageItem::setPageIndexes(const QList<int>& indexes)
{
    setList(QStringLiteral("pageIndexes"), variants(indexes));
}

QList<int> AutoSaveRotatePageItem::pageIndexes() const
{
    return ints(list(QStringLiteral("pageIndexes")));
}

bool AutoSaveRotatePageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    const QList<int> indexes = pageIndexes();
    if (!pages || !allPagesIn(indexes, pages->GetCount()))
        return false;
    const bool left = leftRotation();
    for (int index : indexes) {
        const IPDFDocPagePtr page(pages->GetPage(index));
        if (!page)
            continue;
        // The turn starts from the page's present rotation, not from a recorded angle, so
        // replaying the same record twice would turn the page twice.
        page->SetRotation(pageedits::turned(page->GetRotation(), left));
        page->UnloadContent();
    }
    return true;
}

// ---- move -----------------------------------------------------------------------------------

void AutoSaveMovePageItem::setPageIndexes(const QList<int>& indexes)
{
    setList(QStringLiteral("pageIndexes"), variants(indexes));
}

QList<int> AutoSaveMovePageItem::pageIndexes() const
{
    return ints(list(QStringLiteral("pageIndexes")));
}

bool AutoSaveMovePageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    const QList<int> indexes = pageIndexes();
    // The target row may equal the page count, the place behind the last page.
    if (!pages || indexes.isEmpty() || !allPagesIn(indexes, pages->GetCount()) || insertRowIndex() < 0
        || insertRowIndex() > pages->GetCount())
        return false;
    // The indexes are resolved to pages before anything moves, because the first move would shift
    // the positions the remaining indexes refer to.
    pageedits::moveToRow(pages, pageedits::pagesAt(pages, indexes), insertRowIndex());
    return true;
}
