/*
 * Keeps a page's recorded MuPDF display lists, one per kind, so that repeated drawing need not run
 * the page again. acquire answers a stored list or records a new one through a guard device that
 * can stop the work, and stores it unless it was paused or spoilt. The cut and blank flags tell
 * whether what is shown is incomplete. Pages holding lists queue in the core's listedPages, least
 * recently used first, and those beyond kKeptPages lose their lists.
 */
#include "page-lists.h"

#include "fz-holders.h"
#include "doc-budget.h"
#include "page.h"
#include "pause-device.h"

namespace kestrum {

namespace {

int runFlags(ListKind kind)
{
    switch (kind) {
    case ListAnnots:
        return RunAnnots;
    case ListWidgets:
        return RunWidgets;
    default:
        return RunContent;
    }
}

// A list being recorded through a guard device: dropped (with its devices) unless handed over.
class Recording {
public:
    Recording(fz_context* ctx, fz_rect bounds, RunGuard* guard, fz_cookie* cookie) : m_ctx(ctx)
    {
        m_list = fzCall(ctx, [&] { return fz_new_display_list(ctx, bounds); });
        fz_display_list* list = m_list;
        m_device = fzCall(ctx, [&] { return fz_new_list_device(ctx, list); });
        fz_device* target = m_device;
        m_guard = fzCall(ctx, [&] { return newGuardDevice(ctx, target, guard, cookie); });
    }
    ~Recording()
    {
        fz_drop_device(m_ctx, m_guard);
        fz_drop_device(m_ctx, m_device);
        fz_drop_display_list(m_ctx, m_list);
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    fz_device* device() const { return m_guard; }
    fz_display_list* finish()
    {
        fz_context* ctx = m_ctx;
        fz_device* dev = m_guard;
        fzCall(ctx, [&] { fz_close_device(ctx, dev); }); // closes the list device too
        // Taken only after the close succeeded: if it throws, m_list still belongs to this object
        // and the destructor drops it.
        fz_display_list* list = m_list;
        m_list = nullptr;
        return list;
    }

private:
    fz_context* m_ctx;
    fz_display_list* m_list = nullptr;
    fz_device* m_device = nullptr;
    fz_device* m_guard = nullptr;
};

} // namespace

PageLists::~PageLists()
{
    fz_context* ctx = m_factory->context();
    if (ctx)
        clear(ctx);
}

void PageLists::clear(fz_context* ctx)
{
    for (int kind = 0; kind < ListKinds; ++kind)
        clear(ctx, ListKind(kind));
    // This flag belongs to no single kind, so clearing one kind leaves it set.
    m_drawCut = false;
}

void PageLists::clear(fz_context* ctx, ListKind kind)
{
    fz_drop_display_list(ctx, m_lists[kind]);
    m_lists[kind] = nullptr;
    m_cut[kind] = false;
    if (kind == ListContent)
        m_blank = false;
}

bool PageLists::cut() const
{
    for (bool c : m_cut)
        if (c)
            return true;
    return m_drawCut;
}

// The caller owns the returned reference, stored list or new, and must drop it. Null means the
// page's geometry could not be had; MuPDF failures are thrown.
fz_display_list* PageLists::acquire(fz_context* ctx, DocCore& core, uint64_t pageId, ListKind kind,
                                    nsKestrum::IPDFRenderPause* pause)
{
    if (m_lists[kind]) {
        remember(ctx, core);
        return fz_keep_display_list(ctx, m_lists[kind]);
    }
    const BudgetScope scope(core.budget);
    PageGeometry geometry;
    if (!core.backend->pageGeometry(ctx, pageId, &geometry))
        return nullptr;
    const fz_rect bounds = fz_transform_rect(geometry.cropBox, core.backend->pageCtm(ctx, pageId));
    const uint64_t limit = pageWorkLimit(ctx, *core.backend, pageId);
    // May run twice, so cookie, guard and recording are made anew and the first try's errors do
    // not spoil the second.
    auto record = [&]() -> fz_display_list* {
        fz_cookie cookie = {};
        RunGuard guard;
        guard.pause = pause;
        guard.limit = limit;
        Recording recording(ctx, bounds, &guard, &cookie);
        // Must stand before runPage to notice cuts made while recording; seen() being true means
        // something was left out.
        const CutWatch whole;
        core.backend->runPage(ctx, pageId, recording.device(), fz_identity, runFlags(kind), &cookie);
        fz_display_list* list = recording.finish();
        // A list cut by a bound is said to be incomplete; one stopped by a pause is not cut.
        m_cut[kind] = whole.seen();
        if (kind == ListContent)
            m_blank = m_cut[kind] && fz_display_list_is_empty(ctx, list);
        // A list cut by the budget is what the page shows from now on; one stopped by a pause or
        // spoilt by errors is recorded again next time.
        if (!guard.paused && (guard.spent || (!cookie.abort && !cookie.incomplete && !cookie.errors))) {
            // The cache takes its own reference beside the caller's. A pause outweighs a spent
            // budget, so a run that met both is not stored.
            m_lists[kind] = fz_keep_display_list(ctx, list);
            remember(ctx, core);
        }
        return list;
    };
    try {
        return record();
    } catch (const FzError& e) {
        if (e.code() != FZ_ERROR_MEMORY)
            throw;
    }
    // The document's memory is spent: the lists other pages keep go, then one more try.
    for (auto& page : core.pages)
        page.second->lists().clear(ctx);
    try {
        return record();
    } catch (const FzError& e) {
        // The page cannot be drawn within the document's memory: said to be incomplete.
        if (e.code() == FZ_ERROR_MEMORY) {
            // No list is stored, so the next acquire tries again; the flags stay until a recording
            // or a clear resets them.
            m_cut[kind] = true;
            if (kind == ListContent)
                m_blank = true;
        }
        throw;
    }
}

DrawnInPartWatch::~DrawnInPartWatch()
{
    if (!m_cuts.seen())
        return;
    try {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_lists.drawnInPart();
    } catch (...) {
    }
}

void PageLists::remember(fz_context* ctx, DocCore& core)
{
    std::vector<std::weak_ptr<PageLists>>& kept = core.listedPages;
    const std::weak_ptr<PageLists> self = weak_from_this();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        // Equivalent owners mean the same page, which can be told without locking and even for
        // expired entries. The page moves to the back: A, B, C becomes B, C, A when A is used.
        if (!it->owner_before(self) && !self.owner_before(*it)) {
            if (it + 1 == kept.end())
                return;
            kept.erase(it);
            break;
        }
    }
    kept.push_back(self);
    while (kept.size() > kKeptPages) {
        // Locked to keep the page's lists alive while they are cleared; an expired entry just
        // leaves the queue.
        const std::shared_ptr<PageLists> oldest = kept.front().lock();
        kept.erase(kept.begin());
        if (oldest)
            oldest->clear(ctx);
    }
}

void RenderCache::Clear()
{
    // PageLists::clear takes no lock itself, so it is taken here.
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    fz_context* ctx = m_core->context();
    if (ctx)
        m_lists->clear(ctx);
}

} // namespace kestrum
