#include "history/AutoSavePageItems.h"

#include "document/DocumentDetail.h"
#include "document/PdfConversions.h"
#include "history/AutoSaveHandler.h"
#include "history/PageEdits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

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

PdfAutoPtr<IPDFDocPages> pagesOf(const AutoSaveItem& item)
{
    return item.document() ? item.document()->pdfPages() : nullptr;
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

QList<QRectF> AutoSavePageCorpItem::oriRects() const
{
    return rects(list(QStringLiteral("oriRects")));
}

void AutoSavePageCorpItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    if (!pages)
        return;
    const QList<int> indexes = pageIndexs();
    const QList<QRectF> boxes = desRects();
    for (int i = 0; i < indexes.size() && i < boxes.size(); ++i) {
        if (indexes[i] < 0 || indexes[i] >= pages->GetCount())
            continue;
        const IPDFDocPagePtr page(pages->GetPage(indexes[i]));
        if (!page)
            continue;
        if (!page->IsContentLoaded())
            page->LoadContent();
        page->SetCropBox(toPdfRect(boxes[i]));
        page->UnloadContent();
        page->LoadContent();
    }
}

// ---- blank pages ----------------------------------------------------------------------------

QSizeF AutoSaveInsertBlankPageItem::pageSize() const
{
    const AutoSaveValue value = entry(QStringLiteral("PageSize"));
    return value.variant().isValid() ? value.toSizeF() : QSizeF(-1, -1);
}

void AutoSaveInsertBlankPageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    if (pages)
        pageedits::insertBlankPages(pages, startIndex(), pageCount(), pageSize());
}

// ---- pages of a file ------------------------------------------------------------------------

void AutoSaveInsertDocumentPageItem::setFilePath(const QString& sourcePath)
{
    const std::shared_ptr<AutoSaveHandler> handler = document() ? document()->autoSaveHandler() : nullptr;
    if (!handler)
        return;
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString name = QFileInfo(sourcePath).fileName();
    const QString folder = handler->backupDir() + QLatin1Char('/');
    if (QDir(folder).mkdir(id)) {
        const QString copy = folder + id + QLatin1Char('/') + name;
        if (QFile::copy(sourcePath, copy))
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    }
    setValue(QStringLiteral("filePath"), id + QLatin1Char('/') + name);
}

void AutoSaveInsertDocumentPageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    const std::shared_ptr<AutoSaveHandler> handler = document() ? document()->autoSaveHandler() : nullptr;
    if (!pages || !handler)
        return;
    // Only a copy of the backup folder, never a path the journal file names freely.
    const QString path = handler->resolveJournalPath(filePath());
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    const pageedits::Source source = pageedits::openSource(path);
    if (source.document)
        pageedits::importPages(pages, startIndex(), source.document, source.isOfd);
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

void AutoSaveRemovePageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    if (!pages)
        return;
    for (int index : pageIndexes()) {
        if (index < 0 || index >= pages->GetCount())
            continue;
        if (const IPDFDocPagePtr page = IPDFDocPagePtr(pages->GetPage(index)))
            pages->RemovePage(page.get());
    }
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

void AutoSaveRotatePageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    if (!pages)
        return;
    const bool left = leftRotation();
    for (int index : pageIndexes()) {
        if (index < 0 || index >= pages->GetCount())
            continue;
        const IPDFDocPagePtr page(pages->GetPage(index));
        if (!page)
            continue;
        page->SetRotation(pageedits::turned(page->GetRotation(), left));
        page->UnloadContent();
    }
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

void AutoSaveMovePageItem::apply()
{
    const PdfAutoPtr<IPDFDocPages> pages = pagesOf(*this);
    if (pages)
        pageedits::moveToRow(pages, pageedits::pagesAt(pages, pageIndexes()), insertRowIndex());
}
