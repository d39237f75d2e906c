#include "page-lists.h"

#include "fz-holders.h"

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

// A list being recorded: dropped (with its device) unless handed over.
class Recording {
public:
    Recording(fz_context* ctx, fz_rect bounds) : m_ctx(ctx), m_list(ctx), m_device(ctx)
    {
        m_list.reset(fzCall(ctx, [&] { return fz_new_display_list(ctx, bounds); }));
        fz_display_list* list = m_list.get();
        m_device.reset(fzCall(ctx, [&] { return fz_new_list_device(ctx, list); }));
    }

    fz_device* device() const { return m_device.get(); }
    fz_display_list* finish()
    {
        fz_context* ctx = m_ctx;
        fz_device* dev = m_device.get();
        fzCall(ctx, [&] { fz_close_device(ctx, dev); });
        return m_list.release();
    }

private:
    fz_context* m_ctx;
    LocalList m_list;
    LocalDevice m_device;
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
    for (fz_display_list*& list : m_lists) {
        fz_drop_display_list(ctx, list);
        list = nullptr;
    }
}

fz_display_list* PageLists::acquire(fz_context* ctx, DocCore& core, uint64_t pageId, ListKind kind)
{
    if (m_lists[kind])
        return fz_keep_display_list(ctx, m_lists[kind]);
    PageGeometry geometry;
    if (!core.backend->pageGeometry(ctx, pageId, &geometry))
        return nullptr;
    const fz_rect bounds = fz_transform_rect(geometry.cropBox, core.backend->pageCtm(ctx, pageId));
    Recording recording(ctx, bounds);
    fz_cookie cookie = {};
    core.backend->runPage(ctx, pageId, recording.device(), fz_identity, runFlags(kind), &cookie);
    fz_display_list* list = recording.finish();
    if (!cookie.abort && !cookie.incomplete && !cookie.errors)
        m_lists[kind] = fz_keep_display_list(ctx, list);
    return list;
}

void RenderCache::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    fz_context* ctx = m_core->context();
    if (ctx)
        m_lists->clear(ctx);
}

} // namespace kestrum
