/*
 * Lists a document's watermarks, prepares changes to them, and draws pages as they would look with
 * some watermarks added or left out. The list lives in shared state and is rebuilt by refresh()
 * from the document model when marked stale; GetCount() and GetAt() go through it under the
 * document's mutex. Add, Remove and Replace gather steps and hand them to a change object. Both
 * render entry points end in renderWith(), which records the page into a display list and then
 * draws that list. Watermarks are recognised by owner and key, so those of another collection are
 * not matched.
 */
#include "watermarks.h"

#include "bitmap.h"
#include "doc-budget.h"
#include "fz-call.h"
#include "fz-holders.h"
#include "geometry.h"
#include "messages.h"
#include "page.h"
#include "pause-device.h"
#include "renderer.h"
#include "watermark-change.h"
#include "watermark-paint.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kestrum {

namespace {

// The watermarks of a collection, each with a reference of its own.
std::vector<nsKestrum::IPDFWatermark*> itemsOf(nsKestrum::IPDFWatermarkCollection* collection)
{
    // A null collection counts as an empty one. The caller has to pass the result to releaseAll().
    std::vector<nsKestrum::IPDFWatermark*> items;
    if (!collection)
        return items;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFIterator<nsKestrum::IPDFWatermark*>> it(collection->Begin());
    // Null entries are passed over, so users of the vector need no null check.
    while (it && it->MoveNext())
        if (nsKestrum::IPDFWatermark* w = it->Current())
            items.push_back(w);
    return items;
}

void releaseAll(std::vector<nsKestrum::IPDFWatermark*>& items)
{
    for (nsKestrum::IPDFWatermark* w : items)
        w->Release();
    // Emptying the vector makes a second call harmless.
    items.clear();
}

} // namespace

// Maps the drawing's form box into the page's own coordinates. It is placed on the displayed crop
// box as if that began at (0, 0), moved to the box's real corner, then taken back through the
// inverse page matrix. A caller drawing in displayed space multiplies by the page matrix again, as
// renderWith() does.
fz_matrix watermarkPlacement(fz_context* ctx, DocumentBackend& model, uint64_t page, const WatermarkValues& values,
                             const WatermarkDrawing& drawing)
{
    PageGeometry g;
    model.pageGeometry(ctx, page, &g);
    const fz_matrix ctm = model.pageCtm(ctx, page);
    const fz_rect shown = fz_transform_rect(g.cropBox, ctm);
    // An empty drawing has no size; one unit keeps the box from being degenerate.
    const float width = std::max(drawing.width(), 1.f);
    const float height = std::max(drawing.height(), 1.f);
    fz_matrix m = placeWatermark(values, width, height, shown.x1 - shown.x0, shown.y1 - shown.y0);
    m = fz_concat(m, fz_translate(shown.x0, shown.y0));
    return fz_concat(m, fz_invert_matrix(ctm));
}

// Rebuilds the shared list when it is stale and otherwise returns at once. Its callers here hold
// the document's mutex and run it inside withModel().
void Watermarks::refresh(fz_context* ctx)
{
    WatermarkShare& share = *m_share;
    if (!share.stale)
        return;
    share.list.clear();
    share.stale = false;
    DocumentBackend& model = *share.core->backend;
    if (!model.hasWatermarks())
        return;
    std::vector<StoredWatermark> stored = model.watermarks(ctx);
    struct Entry {
        long first;
        nsKestrum::PdfAutoPtr<Watermark> watermark;
    };
    std::vector<Entry> entries;
    for (StoredWatermark& s : stored) {
        // The result of parseValues() can be ignored because the struct is filled either way.
        WatermarkValues values;
        // A description that cannot be read makes an empty text, never a drawing.
        parseValues(s.description, &values);
        // The picture is not part of the description text, so it is added from the stored bytes,
        // and for picture watermarks alone.
        if (values.kind == WatermarkValues::Image)
            values.image = std::move(s.image);
        std::vector<long> pages;
        for (uint64_t id : s.pages) {
            // A negative index means the id is no page of the document now, and it is dropped.
            const int index = model.pageIndex(ctx, id);
            if (index >= 0)
                pages.push_back(index);
        }
        // unique() removes neighbours that are equal, so sorting has to come first: 4, 1, 4
        // becomes 1, 4.
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        // A watermark left without pages is not listed.
        if (pages.empty())
            continue;
        nsKestrum::PdfAutoPtr<Watermark> w(new Watermark(share.core->factory));
        // Read before pages is moved into the watermark on the next line.
        const long first = pages.front();
        // The address of the shared state is the owner mark that keyOf() compares with m_share.
        w->setStored(&share, s.key, values, std::move(pages));
        entries.push_back(Entry{first, std::move(w)});
    }
    // Ordered by first page; the stable sort keeps the model's order among watermarks that start
    // on the same page.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    for (Entry& e : entries)
        share.list.push_back(std::move(e.watermark));
}

// Marks the list stale before refreshing, so it is read again even if it was loaded before.
bool Watermarks::Load(nsKestrum::IPDFProgress* progress)
{
    DocCore& core = *m_share->core;
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    m_share->stale = true;
    const bool ok = core.withModel([&](DocumentBackend&, fz_context* ctx) { refresh(ctx); });
    if (progress) {
        // The progress object belongs to the caller, so an exception from it is reported and does
        // not change the result. It is called with the mutex held; the mutex is recursive, so
        // calling back into this collection on the same thread does not deadlock.
        try {
            progress->SetRange(0, 1);
            progress->SetProgress(1);
        } catch (...) {
            reportCaught("watermark progress");
        }
    }
    return ok;
}

int Watermarks::GetCount()
{
    DocCore& core = *m_share->core;
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    // Stays 0 when the model cannot be used.
    int count = 0;
    core.withModel([&](DocumentBackend&, fz_context* ctx) {
        refresh(ctx);
        count = int(m_share->list.size());
    });
    return count;
}

nsKestrum::IPDFWatermark* Watermarks::GetAt(int position)
{
    DocCore& core = *m_share->core;
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    nsKestrum::IPDFWatermark* found = nullptr;
    core.withModel([&](DocumentBackend&, fz_context* ctx) {
        refresh(ctx);
        // A position outside the list gives null. A hit gets an extra reference, which the caller
        // has to release.
        if (position >= 0 && size_t(position) < m_share->list.size())
            found = addRefed(m_share->list[size_t(position)].get());
    });
    return found;
}

// An empty string means the watermark is not one of this collection's: null, an object of another
// class, newly made, or owned by another collection. Callers use it as that test.
std::string Watermarks::keyOf(nsKestrum::IPDFWatermark* watermark) const
{
    auto* own = dynamic_cast<Watermark*>(watermark);
    return own && own->owner() == m_share.get() ? own->key() : std::string();
}

// Adding is a replacement that takes nothing away.
nsKestrum::IPDFWatermarkChange* Watermarks::Add(nsKestrum::IPDFWatermark* watermark)
{
    return Replace(watermark, nullptr);
}

// Makes a change of a single removal step, or returns null when the watermark is not from this
// collection.
nsKestrum::IPDFWatermarkChange* Watermarks::Remove(nsKestrum::IPDFWatermark* watermark)
{
    const std::string key = keyOf(watermark);
    if (key.empty())
        return nullptr;
    WatermarkStep step;
    step.put = false;
    step.key = key;
    std::vector<WatermarkStep> steps;
    steps.push_back(std::move(step));
    return newWatermarkChange(m_share, std::move(steps));
}

// Puts the removals first and the new watermark last in one change. Entries of replaced that are
// not from this collection are skipped without failing the rest.
nsKestrum::IPDFWatermarkChange* Watermarks::Replace(nsKestrum::IPDFWatermark* watermark,
                                                    nsKestrum::IPDFWatermarkCollection* replaced)
{
    try {
        WatermarkStep put;
        std::vector<long> indexes;
        // The description is copied into the step now, so later edits to the watermark object do
        // not reach this change.
        if (!watermarkValues(watermark, &put.values, &indexes))
            return nullptr;
        // The new watermark gets a key of its own even when it replaces another.
        put.key = newWatermarkKey();
        std::vector<WatermarkStep> steps;
        std::vector<nsKestrum::IPDFWatermark*> old = itemsOf(replaced);
        for (nsKestrum::IPDFWatermark* w : old) {
            const std::string key = keyOf(w);
            if (key.empty())
                continue;
            WatermarkStep take;
            take.put = false;
            take.key = key;
            steps.push_back(std::move(take));
        }
        // The keys have been copied as strings, so the references are no longer needed.
        releaseAll(old);
        DocCore& core = *m_share->core;
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        if (!core.withModel([&](DocumentBackend& model, fz_context* ctx) {
                // Steps name pages by id, so indexes are translated against the page list of this
                // moment.
                const std::vector<uint64_t> ids = model.pageIds(ctx);
                for (long index : indexes) {
                    // 0 stands for no page. In a document of three pages the indexes 0, 0, 9 leave
                    // just the id of the first page: the repeat and the one past the end are
                    // dropped.
                    const uint64_t id = index >= 0 && size_t(index) < ids.size() ? ids[size_t(index)] : 0;
                    if (id && std::find(put.pages.begin(), put.pages.end(), id) == put.pages.end())
                        put.pages.push_back(id);
                }
            }))
            return nullptr;
        steps.push_back(std::move(put));
        return newWatermarkChange(m_share, std::move(steps));
    } catch (...) {
        reportCaught("making a watermark change");
        return nullptr;
    }
}

// Records the page with its changes, then draws the recording through m, which maps page
// coordinates to the device. Returns false when the device or page is not the engine's own, the
// page is from another document, or a step throws. toDraw stays the caller's to release.
bool Watermarks::renderWith(nsKestrum::IPDFDevice* device, nsKestrum::IPDFDocPage* page, const fz_matrix& m,
                            const std::vector<nsKestrum::IPDFWatermark*>& toDraw,
                            nsKestrum::IPDFWatermarkCollection* toLeaveOut)
{
    auto* target = dynamic_cast<Device*>(device);
    auto* own = dynamic_cast<Page*>(page);
    DocCore& core = *m_share->core;
    if (!target || !own || own->core().get() != &core)
        return false;
    fz_context* ctx = core.context();
    if (!ctx)
        return false;
    // Opened without a page (-1), as the index is not known until the document is locked.
    MessageScope scope(&core.messages, -1);
    try {
        // Keys to omit. Watermarks with no key here have nothing on the page to leave out and are
        // ignored.
        std::set<std::string> leaveOut;
        std::vector<nsKestrum::IPDFWatermark*> items = itemsOf(toLeaveOut);
        for (nsKestrum::IPDFWatermark* w : items) {
            const std::string key = keyOf(w);
            if (!key.empty())
                leaveOut.insert(key);
        }
        releaseAll(items);
        // Copies of the descriptions, in the order given, which is also the order they are painted
        // in within each layer.
        std::vector<WatermarkValues> valueSets;
        for (nsKestrum::IPDFWatermark* w : toDraw) {
            WatermarkValues values;
            if (watermarkValues(w, &values, nullptr))
                valueSets.push_back(std::move(values));
        }
        LocalList list(ctx);
        // Kept outside the locked block because the final draw needs it after the lock has ended.
        fz_matrix pageCtm = fz_identity;
        {
            std::lock_guard<std::recursive_mutex> lock(core.mutex);
            // A closed document and a page that is no longer in it are both handled as index -1.
            const int index = core.isOpen() ? core.backend->pageIndex(ctx, own->id()) : -1;
            if (index < 0)
                return false;
            scope.setPage(index);
            const BudgetScope recording(core.budget);
            DocumentBackend& model = *core.backend;
            const uint64_t id = own->id();
            pageCtm = model.pageCtm(ctx, id);
            // The infinite rectangle gives the recording no bounds of its own.
            list.reset(fzCall(ctx, [&] { return fz_new_display_list(ctx, fz_infinite_rect); }));
            fz_display_list* l = list.get();
            LocalDevice recorder(ctx, fzCall(ctx, [&] { return fz_new_list_device(ctx, l); }));
            fz_device* dev = recorder.get();
            // Within the work limit of a page's list; what a bound leaves out is said of the page.
            const DrawnInPartWatch whole(core.mutex, own->lists());
            // Recording goes to the guarded device rather than to dev, so the added watermarks
            // count towards the same limit as the page's content.
            runBounded(ctx, dev, false, [&](fz_device* guarded, fz_cookie* cookie) {
                // Called twice, once for each layer; a description is drawn in the pass that
                // matches its behind flag.
                auto drawValueSets = [&](bool behind) {
                    for (const WatermarkValues& values : valueSets) {
                        if (values.behind != behind)
                            continue;
                        WatermarkDrawing drawing;
                        drawing.build(ctx, values, m_share->faces);
                        drawing.paint(ctx, guarded,
                                      fz_concat(watermarkPlacement(ctx, model, id, values, drawing), pageCtm));
                    }
                };
                // Later drawing covers earlier drawing, so this order is the stacking: watermarks
                // behind, page content without the omitted ones, watermarks in front, then
                // annotations and form fields on top.
                drawValueSets(true);
                model.runContentWithout(ctx, id, guarded, fz_identity, leaveOut, cookie);
                drawValueSets(false);
                model.runPage(ctx, id, guarded, fz_identity, RunAnnots | RunWidgets, cookie);
            }, pageWorkLimit(ctx, model, id));
            // MuPDF needs a device closed before it is dropped for its output to be complete.
            fzCall(ctx, [&] { fz_close_device(ctx, dev); });
        }
        const BudgetScope drawing(core.budget);
        fz_display_list* l = list.get();
        const DrawnInPartWatch whole(core.mutex, own->lists());
        // The list was recorded in displayed space, so the page matrix is undone before m is
        // applied.
        Renderer::draw(ctx, target, &l, 1, fz_concat(fz_invert_matrix(pageCtm), m), nullptr);
        return true;
    } catch (...) {
        reportCaught("drawing a page with watermark changes");
        return false;
    }
}

bool Watermarks::RenderPageWithChanges(nsKestrum::IPDFRenderer*, nsKestrum::IPDFDevice* device, int,
                                       nsKestrum::IPDFDocPage* page, nsKestrum::PdfMatrix m,
                                       nsKestrum::IPDFWatermarkCollection* toDraw,
                                       nsKestrum::IPDFWatermarkCollection* toLeaveOut, bool)
{
    // The references are held until drawing has finished, then released whatever the result.
    std::vector<nsKestrum::IPDFWatermark*> items = itemsOf(toDraw);
    const bool ok = renderWith(device, page, fromPdfMatrix(m), items, toLeaveOut);
    releaseAll(items);
    return ok;
}

// Draws a page on a new white bitmap just large enough for the displayed crop box under m. A null
// m means one pixel per unit, and a null watermark draws the page with the omissions alone.
// Returns null on failure; otherwise the caller owns the bitmap.
nsKestrum::IPDFBitmap* Watermarks::RenderPreview(nsKestrum::IPDFDocPage* page, const float m[6],
                                                 nsKestrum::IPDFWatermark* watermark,
                                                 nsKestrum::IPDFWatermarkCollection* toLeaveOut)
{
    auto* own = dynamic_cast<Page*>(page);
    DocCore& core = *m_share->core;
    if (!own || own->core().get() != &core)
        return nullptr;
    fz_context* ctx = core.context();
    if (!ctx)
        return nullptr;
    fz_rect shown = fz_empty_rect;
    fz_matrix pageCtm = fz_identity;
    {
        std::lock_guard<std::recursive_mutex> lock(core.mutex);
        if (!core.withModel([&](DocumentBackend& model, fz_context* c) {
                PageGeometry g;
                // Leaving early keeps shown empty, and the test after the block turns that into a
                // null result.
                if (model.pageIndex(c, own->id()) < 0 || !model.pageGeometry(c, own->id(), &g))
                    return;
                pageCtm = model.pageCtm(c, own->id());
                shown = fz_transform_rect(g.cropBox, pageCtm);
            }))
            return nullptr;
    }
    if (fz_is_empty_rect(shown))
        return nullptr;
    const fz_matrix user = m ? fz_make_matrix(m[0], m[1], m[2], m[3], m[4], m[5]) : fz_identity;
    // Moves the corner of the displayed crop box to (0, 0), so that m works from the visible
    // page's corner.
    const fz_matrix toShown = fz_concat(pageCtm, fz_translate(-shown.x0, -shown.y0));
    const fz_rect pixels = fz_transform_rect(fz_make_rect(0, 0, shown.x1 - shown.x0, shown.y1 - shown.y0), user);
    // Sizes a conversion left a trace above a whole number stay whole.
    const float w = std::ceil(pixels.x1 - pixels.x0 - 0.01f);
    const float h = std::ceil(pixels.y1 - pixels.y0 - 0.01f);
    // Written as a negated condition so that NaN sizes from an odd matrix are refused as well as
    // those that are too small or too large.
    if (!(w >= 1 && h >= 1 && w <= 20000 && h <= 20000))
        return nullptr;
    nsKestrum::PdfAutoPtr<Bitmap> bitmap(Bitmap::create(BitmapRgb32, unsigned(w), unsigned(h)));
    if (!bitmap)
        return nullptr;
    bitmap->Fill(0xFFFFFFFF);
    nsKestrum::PdfAutoPtr<Device> device(new (std::nothrow) Device(bitmap.get()));
    if (!device)
        return nullptr;
    // A turn can move the page to negative coordinates: 90 degrees on a 600 x 800 page may span x
    // from -800 to 0. The last shift brings the result back onto the bitmap.
    const fz_matrix toPixels = fz_concat(fz_concat(toShown, user), fz_translate(-pixels.x0, -pixels.y0));
    std::vector<nsKestrum::IPDFWatermark*> draw;
    if (watermark)
        draw.push_back(watermark);
    if (!renderWith(device.get(), page, toPixels, draw, toLeaveOut))
        return nullptr;
    // Hands the reference to the caller; without detach() the holder would release the bitmap on
    // return.
    return bitmap.detach();
}

} // namespace kestrum
