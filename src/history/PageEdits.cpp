/*
 * Page edits work on page handles rather than raw numbers: pagesAt turns indexes into index and
 * page pairs while the numbering is still intact, and moves and removals then act on the handles,
 * so one step cannot shift the target of the next. The remembered indexes let moveBack reverse
 * moveToRow. Insertion and import answer the pages they made, and openSource supplies the document
 * that importPages copies from. Null page lists give empty results.
 */
#include "history/PageEdits.h"

#include "app/Application.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"

#include <QFileInfo>

#include <algorithm>

using nsKestrum::IPDFDocPages;
using nsKestrum::IPDFDocument;
using nsKestrum::IPDFFactory;
using nsKestrum::PdfAutoPtr;

namespace pageedits {

// The result is not brought into 0 to 359: 0 turned left gives -90, while 270 turned right and
// -270 turned left both give 0.
int turned(int rotation, bool left)
{
    return (rotation + (left ? -90 : 90)) % 360;
}

QList<QPair<int, IPDFDocPagePtr>> pagesAt(const PageList& pages, QList<int> indexes)
{
    QList<QPair<int, IPDFDocPagePtr>> found;
    if (!pages)
        return found;
    // Sorting must come before unique, which only drops neighbouring duplicates: [3, 1, 3] becomes
    // [1, 3].
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    const int count = pages->GetCount();
    for (int index : qAsConst(indexes)) {
        if (index < 0 || index >= count)
            continue;
        if (IPDFDocPagePtr page = IPDFDocPagePtr(pages->GetPage(index)))
            found << qMakePair(index, page);
    }
    return found;
}

// Every moved page to the end first, then each into its place in ascending order of places:
// the other pages keep their order whatever the places are.
static void place(const PageList& pages, const QList<QPair<int, IPDFDocPagePtr>>& moved, const QList<int>& places)
{
    // In A B C D E, moving B and D to places 0 and 1 first gives A C E B D, then B A C E D, then B
    // D A C E. Placing in ascending order matters, because a later page then goes in behind those
    // already set.
    const int last = pages->GetCount() - 1;
    for (const auto& entry : moved)
        pages->MovePage(last, entry.second.get());
    for (int k = 0; k < moved.size(); ++k)
        pages->MovePage(places[k], moved[k].second.get());
}

void moveToRow(const PageList& pages, const QList<QPair<int, IPDFDocPagePtr>>& moved, int row)
{
    if (!pages || moved.isEmpty())
        return;
    // The row counts in the list without the moved pages, so with five pages and two moved the
    // largest usable row is 3.
    row = qBound(0, row, pages->GetCount() - moved.size());
    QList<int> places;
    for (int k = 0; k < moved.size(); ++k)
        places << row + k;
    place(pages, moved, places);
}

void moveBack(const PageList& pages, const QList<QPair<int, IPDFDocPagePtr>>& moved)
{
    if (!pages || moved.isEmpty())
        return;
    // The indexes recorded by pagesAt are ascending, as place needs, and must date from before the
    // move.
    QList<int> places;
    for (const auto& entry : moved)
        places << entry.first;
    place(pages, moved, places);
}

QList<int> removePages(const PageList& pages, const QList<int>& indexes)
{
    QList<int> removed;
    // All handles are fetched before the first removal, so the indexes need no correction; a page
    // that could not be removed is missing from the answer.
    for (const auto& entry : pagesAt(pages, indexes)) {
        if (pages->RemovePage(entry.second.get()))
            removed << entry.first;
    }
    return removed;
}

QList<int> sequentialIndexes(const QList<int>& ascending)
{
    QList<int> list;
    // By the time entry k is removed, k smaller indexes are already gone, so [1, 3, 4] becomes [1,
    // 2, 2]. This holds only for ascending input without duplicates.
    for (int k = 0; k < ascending.size(); ++k)
        list << ascending[k] - k;
    return list;
}

QList<IPDFDocPagePtr> insertBlankPages(const PageList& pages, int index, int count, const QSizeF& size)
{
    QList<IPDFDocPagePtr> inserted;
    if (!pages)
        return inserted;
    for (int i = 0; i < count; ++i) {
        const IPDFDocPagePtr page(pages->InsertPage(index + i));
        if (!page)
            continue;
        page->SetMediaBox(toPdfRect(QRectF(QPointF(0, 0), size)));
        page->UnloadContent();
        inserted << page;
    }
    return inserted;
}

QList<IPDFDocPagePtr> importPages(const PageList& pages, int index, const IPDFDocumentPtr& source, bool sourceIsOfd,
                                  const std::function<void(int)>& progress)
{
    QList<IPDFDocPagePtr> inserted;
    const PdfAutoPtr<IPDFDocPages> from(source ? source->GetPages() : nullptr);
    if (!pages || !from)
        return inserted;
    const int count = from->GetCount();
    for (int i = 0; i < count; ++i) {
        const IPDFDocPagePtr page(from->GetPage(i));
        if (page) {
            if (sourceIsOfd) {
                page->RefreshContent();
                page->UnloadContent();
                page->LoadContent();
            }
            // The position counts the copies made, not the source pages read: with index 4 and a
            // failed second page, the first and third land at 4 and 5.
            const int at = index + inserted.size();
            if (pages->ImportPage(at, page.get())) {
                if (IPDFDocPagePtr copy = IPDFDocPagePtr(pages->GetPage(at)))
                    inserted << copy;
            }
        }
        // Progress counts failed pages too, so it still reaches the source's page count.
        if (progress)
            progress(i + 1);
    }
    return inserted;
}

bool isPdfName(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

Source openSource(const QString& path)
{
    // The document stays null on every early return; it is set only once the engine has opened the
    // stream.
    Source result;
    const PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    if (!stream || !stream->open(QIODevice::ReadOnly)) {
        result.error = SourceError::CannotOpen;
        return result;
    }
    AppServices* services = AppServices::current();
    const PdfAutoPtr<IPDFFactory> factory = services ? services->pdfFactory() : nullptr;
    const IPDFDocumentPtr document(factory ? factory->CreateDocument() : nullptr);
    if (!document) {
        result.error = SourceError::NoDocument;
        return result;
    }
    unsigned char head[4] = {0, 0, 0, 0};
    const uint64_t read = stream->Read(head, sizeof(head));
    // Rewinds after the signature check, so that the engine reads the file from its first byte.
    stream->Seek(0, 0);
    if (read < sizeof(head)) {
        result.error = SourceError::TooShort;
        return result;
    }
    const bool pdfHead = head[0] == '%' && head[1] == 'P' && head[2] == 'D' && head[3] == 'F';
    const bool ofdHead = head[0] == 'P' && head[1] == 'K' && (head[2] == 3 || head[2] == 5) && (head[3] == 4 || head[3] == 6);
    if (!pdfHead && !ofdHead) {
        // Neither signature: the name says which kind the file was meant to be.
        result.isOfd = !isPdfName(path);
        result.error = result.isOfd ? SourceError::DamagedOfd : SourceError::DamagedPdf;
        return result;
    }
    // Set before opening, so a failed open still reports the kind of file.
    result.isOfd = ofdHead;
    if (document->Open(stream.get(), "", 0) != IPDFDocument::OpenSuccess) {
        result.error = SourceError::OpenFailed;
        return result;
    }
    result.document = document;
    return result;
}

} // namespace pageedits
