/*
 * Replays journalled annotation edits on the engine's own page lists. Each apply() finds the list
 * of the recorded page, then imports the recorded bytes, removes an element, or does both.
 * Positions refer to the list as earlier records left it, so records must be applied in journal
 * order. A false result makes the replay in AutoSaveHandler stop at that block.
 */
#include "history/AutoSaveAnnotItems.h"

#include "document/DocumentDetail.h"
#include "history/PDFBuffer.h"

#include <QtDebug>

using nsKestrum::IPDFPageAnnot;
using nsKestrum::IPDFPageAnnotIterator;
using nsKestrum::IPDFPageAnnots;
using nsKestrum::PdfAutoPtr;

PdfAutoPtr<IPDFPageAnnots> AutoSaveAnnotItem::pageAnnots() const
{
    if (!document())
        return nullptr;
    const int index = pageIndex();
    const PdfAutoPtr<nsKestrum::IPDFDocPages> pages = document()->pdfPages();
    // The index comes from the journal, so it is checked against the current page count before the
    // page is fetched.
    if (!pages || index < 0 || index >= pages->GetCount())
        return nullptr;
    const PdfAutoPtr<nsKestrum::IPDFDocPage> page = document()->page(index);
    return page ? PdfAutoPtr<IPDFPageAnnots>(page->GetAnnots()) : nullptr;
}

PdfAutoPtr<IPDFPageAnnotIterator> AutoSaveAnnotItem::iteratorAtIndex(const PdfAutoPtr<IPDFPageAnnots>& annots) const
{
    const int target = annotIndex();
    if (!annots || target < 0)
        return nullptr;
    PdfAutoPtr<IPDFPageAnnotIterator> it(annots->Begin());
    if (!it)
        return nullptr;
    // The iterator starts before the first element: target 2 is reached on the third MoveNext().
    for (int position = 0; it->MoveNext(); ++position) {
        if (position == target)
            return PdfAutoPtr<IPDFPageAnnot>(it->Current()) ? it : nullptr;
    }
    return nullptr;
}

bool AutoSaveAnnotItem::removeAt(const PdfAutoPtr<IPDFPageAnnots>& annots, IPDFPageAnnotIterator* at)
{
    if (annots->RemoveAnnot(at))
        return true;
    qDebug("Remove Page Annot Failed");
    return false;
}

bool AutoSaveAddAnnotItem::apply()
{
    const PdfAutoPtr<IPDFPageAnnots> annots = pageAnnots();
    if (!annots)
        return false;
    // PDFBuffer gets the address of bytes, so bytes is declared first and outlives it.
    QByteArray bytes = buffer();
    const PdfAutoPtr<IPDFPageAnnotIterator> end(annots->End());
    const PdfAutoPtr<nsKestrum::IPDFBuffer> data(new PDFBuffer(&bytes));
    return !PdfAutoPtr<IPDFPageAnnotIterator>(annots->ImportAnnot(end.get(), data.get())).isNull();
}

bool AutoSaveModifyAnnotItem::apply()
{
    const PdfAutoPtr<IPDFPageAnnots> annots = pageAnnots();
    const PdfAutoPtr<IPDFPageAnnotIterator> at = iteratorAtIndex(annots);
    if (!at)
        return false;
    QByteArray bytes = buffer();
    const PdfAutoPtr<nsKestrum::IPDFBuffer> data(new PDFBuffer(&bytes));
    // With A, B, C and index 1, the import gives A, B', B, C; MoveNext() steps from B' to B, whose
    // removal leaves B' at index 1.
    const PdfAutoPtr<IPDFPageAnnotIterator> imported(annots->ImportAnnot(at.get(), data.get()));
    // The old state now follows the new one.
    return imported && imported->MoveNext() && removeAt(annots, imported.get());
}

bool AutoSaveRemoveAnnotItem::apply()
{
    const PdfAutoPtr<IPDFPageAnnots> annots = pageAnnots();
    const PdfAutoPtr<IPDFPageAnnotIterator> at = iteratorAtIndex(annots);
    return at && removeAt(annots, at.get());
}
