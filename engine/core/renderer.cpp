#include "renderer.h"

#include "bitmap.h"
#include "form.h"
#include "fz-holders.h"
#include "geometry.h"
#include "page-lists.h"
#include "page.h"
#include "pause-device.h"
#include "band-device.h"
#include "messages.h"

#include <new>
#include <vector>

namespace kestrum {

namespace {

// References on the lists taken for one render, dropped at its end.
class ListRefs {
public:
    explicit ListRefs(fz_context* ctx) : m_ctx(ctx) {}
    void add(fz_display_list* list)
    {
        LocalList held(m_ctx, list);
        if (list) {
            m_lists.push_back(list);
            m_held.push_back(std::move(held));
        }
    }
    const std::vector<fz_display_list*>& lists() const { return m_lists; }

private:
    fz_context* m_ctx;
    std::vector<LocalList> m_held;
    std::vector<fz_display_list*> m_lists;
};

// Rows drawn at a time: a pause is also checked between bands, so a page drawn by a few large
// calls (a whole page of text is often one) still stops early, and each band's rows are made
// ready, drawn and finished while they are in the cache.
constexpr int kBandRows = 256;

// Runs the lists into a draw device over rows [top, top + rows) of the bitmap's memory, text cut
// to the rows and pictures shared with the other bands when text and pictures are given; MuPDF
// calls only.
void rasterizeBand(fz_context* ctx, Bitmap* bitmap, uint8_t* rowsData, int top, int rows,
                   fz_display_list* const* lists, size_t count, fz_matrix ctm, BandText* text,
                   BandPictures* pictures, nsKestrum::IPDFRenderPause* pause, fz_cookie* cookie)
{
    const bool gray = bitmap->GetFormat() == BitmapGray8;
    fz_pixmap* pixmap = nullptr;
    fz_device* draw = nullptr;
    fz_device* band = nullptr;
    fz_device* pauseDevice = nullptr;
    fz_var(pixmap);
    fz_var(draw);
    fz_var(band);
    fz_var(pauseDevice);
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap_with_data(ctx, gray ? fz_device_gray(ctx) : fz_device_rgb(ctx), bitmap->GetWidth(), rows,
                                         nullptr, gray ? 0 : 1, bitmap->GetPitch(), rowsData);
        pixmap->y = top;
        draw = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_device* dev = draw;
        if (text)
            dev = band = newBandDevice(ctx, draw, top, top + rows, text, pictures);
        if (pause)
            dev = pauseDevice = newPauseDevice(ctx, dev, pause, cookie);
        const fz_rect area = fz_make_rect(0, float(top), float(bitmap->GetWidth()), float(top + rows));
        for (size_t i = 0; i < count && !cookie->abort; ++i)
            fz_run_display_list(ctx, lists[i], dev, ctm, area, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, pauseDevice);
        fz_drop_device(ctx, band);
        fz_drop_device(ctx, draw);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

// Asks the program's pause object; it never throws into the engine.
bool pauseNow(nsKestrum::IPDFRenderPause* pause)
{
    try {
        return pause && pause->NeedToPauseNow();
    } catch (...) {
        reportCaught("pauseNow");
        return false;
    }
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
    MessageScope scope(&core->messages, -1);
    try {
        ListRefs refs(ctx);
        fz_matrix pageCtm = fz_identity;
        {
            // Lists are recorded or fetched under the lock; drawing happens without it.
            std::lock_guard<std::recursive_mutex> lock(core->mutex);
            const int index = core->isOpen() ? core->backend->pageIndex(ctx, own->id()) : -1;
            if (index < 0)
                return false;
            scope.setPage(index);
            pageCtm = core->backend->pageCtm(ctx, own->id());
            PageLists& lists = own->lists();
            if (flags & RunContent)
                refs.add(lists.acquire(ctx, *core, own->id(), ListContent, pause));
            if (flags & RunAnnots)
                refs.add(lists.acquire(ctx, *core, own->id(), ListAnnots, pause));
            if (flags & RunWidgets)
                refs.add(lists.acquire(ctx, *core, own->id(), ListWidgets, pause));
        }
        const fz_matrix ctm = fz_concat(fz_invert_matrix(pageCtm), fromPdfMatrix(m));
        const BudgetScope scope(core->budget);
        // What the document's memory leaves out of drawing the lists is said of the page.
        const DrawnInPartWatch whole(core->mutex, own->lists());
        draw(ctx, target, refs.lists().data(), refs.lists().size(), ctm, pause);
        return true;
    } catch (...) {
        reportCaught("drawing the page");
        return false;
    }
}

void Renderer::draw(fz_context* ctx, Device* target, fz_display_list* const* lists, size_t count, fz_matrix ctm,
                    nsKestrum::IPDFRenderPause* pause)
{
    Bitmap* bitmap = target->bitmap();
    fz_cookie cookie = {};
    BandText text;
    BandPictures pictures(ctx, bitmap->GetWidth(), bitmap->GetHeight());
    // Text is cut to the bands, and pictures shared between them, only where there is more than
    // one.
    const bool bands = bitmap->GetHeight() > kBandRows;
    bitmap->beginDrawing();
    try {
        const int height = bitmap->GetHeight();
        for (int top = 0; top < height && !cookie.abort; top += kBandRows) {
            if (top > 0 && pauseNow(pause))
                break;
            const int rows = height - top < kBandRows ? height - top : kBandRows;
            uint8_t* data = bitmap->readyRows(top, rows);
            pictures.passTo(top);
            fzCall(ctx, [&] {
                rasterizeBand(ctx, bitmap, data, top, rows, lists, count, ctm, bands ? &text : nullptr,
                              bands ? &pictures : nullptr, pause, &cookie);
            });
            bitmap->finishRows(top, rows);
        }
    } catch (...) {
        bitmap->endDrawing();
        throw;
    }
    bitmap->endDrawing();
}

bool Renderer::RenderForm(nsKestrum::IPDFAPForm* form, int /*flags*/, nsKestrum::IPDFDevice* device,
                          nsKestrum::PdfMatrix m, nsKestrum::IPDFRenderPause* pause)
{
    auto* target = dynamic_cast<Device*>(device);
    auto* own = dynamic_cast<Form*>(form);
    if (!target || !own)
        return false;
    const DocCorePtr core = own->core();
    fz_context* ctx = core->context();
    if (!ctx)
        return false;
    MessageScope scope(&core->messages, -1);
    try {
        ListRefs refs(ctx);
        {
            // Recorded in page space under the lock, drawn without it.
            std::lock_guard<std::recursive_mutex> lock(core->mutex);
            if (!core->isOpen())
                return false;
            // Annotation appearances are the document's work, drawn within its budget.
            const BudgetScope recording(core->budget);
            fz_display_list* list = fzCall(ctx, [&] { return fz_new_display_list(ctx, fz_infinite_rect); });
            refs.add(list);
            LocalDevice recorder(ctx, fzCall(ctx, [&] { return fz_new_list_device(ctx, list); }));
            fz_device* dev = recorder.get();
            fz_cookie cookie = {};
            own->run(ctx, dev, fz_identity, &cookie);
            fzCall(ctx, [&] { fz_close_device(ctx, dev); });
        }
        const BudgetScope scope(core->budget);
        draw(ctx, target, refs.lists().data(), refs.lists().size(), fromPdfMatrix(m), pause);
        return true;
    } catch (...) {
        reportCaught("drawing an appearance");
        return false;
    }
}

} // namespace kestrum
