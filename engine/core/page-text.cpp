// Text and render-cache objects of a page.
#include "page.h"

#include "doc-budget.h"
#include "text.h"

#include <new>

namespace kestrum {

// Reads the text once for both getters; call with the document lock held. The search and the
// selector share one snapshot, so they agree on the text. The taken flag is set last, so a failed
// read is tried again on the next request.
void Page::takeText()
{
    if (m_textTaken || !m_core->isOpen())
        return;
    fz_context* ctx = m_core->context();
    if (!ctx)
        return;
    MessageScope scope(&m_core->messages, m_core->backend->pageIndex(ctx, m_id));
    const CutWatch whole;
    try {
        std::shared_ptr<const TextSnapshot> text = takeTextSnapshot(ctx, *m_core, m_id, *m_lists);
        // Text can be cut short in the recorded lists or while it is read, so both sources count.
        m_textCut = m_lists->cut() || whole.seen();
        m_search.reset(new TextSearch(m_core, text));
        // A page without content text gets a search object but no selector.
        if (text->contentCount > 0)
            m_selector.reset(new TextSelector(m_core, text));
        m_textTaken = true;
    } catch (...) {
        reportCaught("reading the page text");
        // Not read for the document's memory: read in part.
        m_textCut = whole.seen();
        m_search.reset();
        m_selector.reset();
    }
}

nsKestrum::IPDFTextSelector* Page::GetTextSelector()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    takeText();
    return addRefed(m_selector.get());
}

nsKestrum::IPDFTextSearch* Page::GetTextSearch()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    takeText();
    return addRefed(m_search.get());
}

bool Page::IsIncomplete()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return m_textCut || m_lists->cut();
}

bool Page::IsUnshown()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return m_lists->blank();
}

nsKestrum::IPDFRenderCache* Page::GetRenderCache()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Shares the page's lists, so clearing the cache affects this page's own drawings. A failed
    // allocation is retried on the next call.
    if (!m_renderCache)
        m_renderCache.reset(new (std::nothrow) RenderCache(m_core, m_lists));
    return addRefed(m_renderCache.get());
}

} // namespace kestrum
