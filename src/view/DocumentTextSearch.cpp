/*
 * Searches text through the engine and gathers the hits in Qt types. searchDocumentText walks the
 * pages by index and hands each to searchPageText, which gets the page, runs one engine search
 * over it and turns rectangles and surrounding text into entries. A page that cannot be had or
 * searched adds no hits, and the walk goes on with the next.
 */
#include "view/DocumentTextSearch.h"

#include "document/PdfConversions.h"

#include <QScopeGuard>

using namespace nsKestrum;

QList<TextSearchHit> searchPageText(const PdfAutoPtr<IPDFDocPages>& pages, int index, const TextSearchQuery& query,
                                    bool* incomplete)
{
    if (incomplete)
        *incomplete = false;
    QList<TextSearchHit> hits;
    if (!pages || query.text.isEmpty())
        return hits;
    const auto text = toPdfWideString(query.text);
    const PdfAutoPtr<IPDFDocPage> page(pages->GetPage(index));
    if (!page)
        return hits;
    // A page loaded for the search alone goes again after it, so that memory does not grow
    // with the pages searched.
    const bool wasLoaded = page->IsContentLoaded();
    // Covers the early return below as well. Locals go in reverse order, so the search object goes
    // before the content is unloaded, and the page pointer last.
    const auto unload = qScopeGuard([&] {
        if (!wasLoaded)
            page->UnloadContent();
    });
    const PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
    // Asked before the search starts, so a page left in part is reported even when nothing is
    // found on it.
    if (incomplete)
        *incomplete = page->IsIncomplete();
    if (!search || !search->Start(text.get(), query.matchCase, query.wholeWord, 0))
        return hits;
    while (search->FindNext()) {
        const PdfAutoPtr<IPDFWideString> context(search->GetContext(-15, 30));
        if (!context)
            continue;
        QString snippet = toQString(context);
        snippet.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        // A hit broken over two lines with two rectangles gives two entries with the same index
        // and snippet.
        const int rectCount = search->GetRectCount();
        for (int j = 0; j < rectCount; ++j)
            hits.append({index, toQRectF(search->GetRect(j)), snippet});
    }
    return hits;
}

QList<TextSearchHit> searchDocumentText(const PdfAutoPtr<IPDFDocPages>& pages, const TextSearchQuery& query,
                                        const std::function<bool()>& stop, QList<int>* incomplete)
{
    QList<TextSearchHit> hits;
    if (!pages || query.text.isEmpty())
        return hits;
    // The count is asked before every page: pages may go while the search runs.
    for (int i = 0; i < pages->GetCount(); ++i) {
        if (stop && stop())
            break;
        bool left = false;
        hits += searchPageText(pages, i, query, &left);
        if (left && incomplete)
            incomplete->append(i);
    }
    return hits;
}
