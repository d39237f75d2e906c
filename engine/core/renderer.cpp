#include "renderer.h"

#include "bitmap.h"
#include "fz-call.h"
#include "geometry.h"
#include "page-lists.h"
#include "page.h"
#include "pause-device.h"

#include <new>
#include <vector>

namespace kestrum {

namespace {

// References on the lists taken for one render, dropped at its end.
class ListRefs {
public:
    explicit ListRefs(fz_context* ctx) : m_ctx(ctx) {}
    ~ListRefs()
    {
        for (fz_display_list* list : m_lists)
            fz_drop_display_list(m_ctx, list);
    }
    ListRefs(const ListRefs&) = delete;
    ListRefs& operator=(const ListRefs&) = delete;
    void add(fz_display_list* list)
    {
        if (list)
            m_lists.push_back(list);
    }
    const std::vector<fz_display_list*>& lists() const { return m_lists; }

private:
    fz_context* m_ctx;
    std::vector<fz_display_list*> m_lists;
};

// Runs the lists into a draw device over the bitmap's memory; MuPDF calls only.
void rasterize(fz_context* ctx, Bitmap* bitmap, fz_display_list* const* lists, size_t count, fz_matrix ctm,
               nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie)
{
    const bool gray = bitmap->GetFormat() == BitmapGray8;
    fz_pixmap* pixmap = nullptr;
    fz_device* draw = nullptr;
    fz_device* pauseDevice = nullptr;
    fz_var(pixmap);
    fz_var(draw);
    fz_var(pauseDevice);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_data(ctx, gray ? fz_device_gray(ctx) : fz_device_bgr(ctx), bitmap->GetWidth(),
                                         bitmap->GetHeight(), nullptr, gray ? 0 : 1, bitmap->GetPitch(),
                                         bitmap->GetBuffer());
        draw = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_device* dev = draw;
        if (pause)
            dev = pauseDevice = newPauseDevice(ctx, draw, pause, cookie);
        for (size_t i = 0; i < count && !cookie->abort; ++i)
            fz_run_display_list(ctx, lists[i], dev, ctm, fz_infinite_rect, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, pauseDevice);
        fz_drop_device(ctx, draw);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

} // namespace

nsKestrum::IPDFBitmap* Renderer::CreateBitmap(int format, unsigned width, unsigned height, int /*reserved*/)
{
    return Bitmap::create(format, width, height);
}

nsKestrum::IPDFDevice* Renderer::CreateDevice(nsKestrum::IPDFBitmap* bitmap)
{
    auto* own = dynamic_cast<Bitmap*>(bitmap);
    return own ? new (std::nothrow) Device(own) : nullptr;
}

bool Renderer::RenderPage(nsKestrum::IPDFDocPage* page, int flags, int /*flags2*/, nsKestrum::IPDFDevice* device,
                          nsKestrum::PdfMatrix m, nsKestrum::IPDFRenderPause* pause)
{
    auto* target = dynamic_cast<Device*>(device);
    auto* own = dynamic_cast<Page*>(page);
    if (!target || !own)
        return false;
    const DocCorePtr core = own->core();
    fz_context* ctx = core->context();
    if (!ctx)
        return false;
    try {
        ListRefs refs(ctx);
        fz_matrix pageCtm = fz_identity;
        {
            // Lists are recorded or fetched under the lock; drawing happens without it.
            std::lock_guard<std::recursive_mutex> lock(core->mutex);
            if (!core->isOpen() || core->backend->pageIndex(ctx, own->id()) < 0)
                return false;
            pageCtm = core->backend->pageCtm(ctx, own->id());
            PageLists& lists = own->lists();
            if (flags & RunContent)
                refs.add(lists.acquire(ctx, *core, own->id(), ListContent));
            if (flags & RunAnnots)
                refs.add(lists.acquire(ctx, *core, own->id(), ListAnnots));
            if (flags & RunWidgets)
                refs.add(lists.acquire(ctx, *core, own->id(), ListWidgets));
        }
        Bitmap* bitmap = target->bitmap();
        const fz_matrix ctm = fz_concat(fz_invert_matrix(pageCtm), fromPdfMatrix(m));
        fz_cookie cookie = {};
        fz_display_list* const* lists = refs.lists().data();
        const size_t count = refs.lists().size();
        bitmap->beforeDrawing();
        try {
            fzCall(ctx, [&] { rasterize(ctx, bitmap, lists, count, ctm, pause, &cookie); });
        } catch (...) {
            bitmap->afterDrawing();
            throw;
        }
        bitmap->afterDrawing();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace kestrum
