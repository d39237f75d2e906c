/*
 * Makes and takes back a list of watermark steps on an open document, reporting progress on the
 * way. Redo runs the steps in order and Undo runs their opposites in reverse, both through run,
 * which holds the document lock. A step carries its own state between runs: taking a watermark off
 * stores traces in it, and restoring uses them to bring the watermark back without drawing it
 * again. After each step the cached data of its pages is dropped. The end of the file makes the
 * keys that tell watermarks apart.
 */
#include "watermark-change.h"

#include "doc-budget.h"
#include "messages.h"
#include "page.h"
#include "watermark-paint.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <random>

namespace kestrum {

namespace {

// Reports to the program's sink; it never throws into the engine.
class Reporter {
public:
    // A total of 0 becomes 1, so that step never divides by zero when no pages are concerned.
    Reporter(nsKestrum::IPDFProgress* progress, size_t total) : m_progress(progress), m_total(total ? total : 1)
    {
        call([&] {
            m_progress->SetRange(0, 1);
            m_progress->SetProgress(0);
        });
    }
    void step()
    {
        ++m_done;
        call([&] { m_progress->SetProgress(float(std::min(m_done, m_total)) / float(m_total)); });
    }
    void finish()
    {
        call([&] { m_progress->SetProgress(1); });
    }

private:
    // Every call to the sink goes through here: a null sink is skipped, and an exception from it
    // is reported and swallowed, so it can't interrupt a change halfway.
    template <class F>
    void call(F&& f)
    {
        if (!m_progress)
            return;
        try {
            f();
        } catch (...) {
            reportCaught("watermark progress");
        }
    }
    nsKestrum::IPDFProgress* m_progress;
    size_t m_total;
    size_t m_done = 0;
};

class WatermarkChange final : public EngineObject<nsKestrum::IPDFWatermarkChange> {
public:
    WatermarkChange(std::shared_ptr<WatermarkShare> share, std::vector<WatermarkStep> steps)
        : m_share(std::move(share)), m_steps(std::move(steps))
    {
    }
    bool Redo(nsKestrum::IPDFProgress* progress) override { return run(true, progress); }
    bool Undo(nsKestrum::IPDFProgress* progress) override { return run(false, progress); }

private:
    bool run(bool forward, nsKestrum::IPDFProgress* progress);
    void put(fz_context* ctx, DocumentBackend& model, WatermarkStep& step, Reporter& report);
    void take(fz_context* ctx, DocumentBackend& model, WatermarkStep& step, Reporter& report);
    void restore(fz_context* ctx, DocumentBackend& model, WatermarkStep& step, Reporter& report);
    // Drops what is cached of the pages, so that they are drawn and read again.
    void forget(fz_context* ctx, DocumentBackend& model, const std::vector<uint64_t>& pages);

    std::shared_ptr<WatermarkShare> m_share;
    std::vector<WatermarkStep> m_steps;
    bool m_done = false;
};

bool WatermarkChange::run(bool forward, nsKestrum::IPDFProgress* progress)
{
    DocCore& core = *m_share->core;
    std::lock_guard<std::recursive_mutex> lock(core.mutex);
    // Redo and Undo must alternate, starting with Redo: m_done tells which side the document is
    // on, and a second call in the same direction does nothing.
    if (m_done == forward || !core.isOpen())
        return false;
    MessageScope scope(&core.messages, -1);
    bool ok = core.withModel([&](DocumentBackend& model, fz_context* ctx) {
        size_t total = 0;
        for (WatermarkStep& step : m_steps) {
            // Once the step is traced its page list must stay as it is, because the traces were
            // taken for exactly these pages.
            if (!step.put && !step.traced) {
                // A stored watermark is taken off the pages it is on when the change is first made.
                step.pages.clear();
                for (const StoredWatermark& stored : model.watermarks(ctx))
                    if (stored.key == step.key)
                        step.pages = stored.pages;
            }
            total += step.pages.size();
        }
        Reporter report(progress, total);
        if (forward) {
            // A put step draws its watermark the first time only. After an Undo it is traced, so
            // Redo restores what was taken off.
            for (WatermarkStep& step : m_steps)
                step.put ? (step.traced ? restore(ctx, model, step, report) : put(ctx, model, step, report))
                         : take(ctx, model, step, report);
        } else {
            // Later steps may build on earlier ones, so the last one made is the first taken back.
            for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
                it->put ? take(ctx, model, *it, report) : restore(ctx, model, *it, report);
        }
        report.finish();
    });
    // Set whatever the result, since some steps may have changed the document before a later one
    // failed.
    m_share->stale = true;
    if (ok)
        m_done = forward;
    return ok;
}

void WatermarkChange::put(fz_context* ctx, DocumentBackend& model, WatermarkStep& step, Reporter& report)
{
    WatermarkDrawing drawing;
    drawing.build(ctx, step.values, m_share->faces);
    std::vector<uint64_t> pages;
    std::vector<fz_matrix> place;
    for (uint64_t id : step.pages) {
        // Pages that no longer exist are left out, which keeps pages and place parallel: entry i
        // of one belongs to entry i of the other.
        if (model.pageIndex(ctx, id) < 0)
            continue;
        pages.push_back(id);
        place.push_back(watermarkPlacement(ctx, model, id, step.values, drawing));
    }
    // Undo takes the watermark off step.pages, so the list is narrowed to the pages it is really
    // put on.
    step.pages = pages;
    WatermarkForm form;
    form.key = step.key;
    form.description = serialiseValues(step.values);
    form.image = step.values.kind == WatermarkValues::Image ? step.values.image : std::string();
    form.behind = step.values.behind;
    // At least 1 each way, so that an empty drawing still gets a form with an area.
    form.width = std::max(drawing.width(), 1.f);
    form.height = std::max(drawing.height(), 1.f);
    // Captures the local drawing and ctx by reference, so it must not be called after put has
    // returned.
    form.paint = [&](fz_device* dev, fz_matrix ctm) { drawing.paint(ctx, dev, ctm); };
    model.putWatermark(ctx, form, pages, place, [&](size_t) { report.step(); });
    forget(ctx, model, pages);
}

void WatermarkChange::take(fz_context* ctx, DocumentBackend& model, WatermarkStep& step, Reporter& report)
{
    step.traces = model.takeWatermark(ctx, step.key, step.pages, [&](size_t) { report.step(); });
    step.traced = true;
    forget(ctx, model, step.pages);
}

void WatermarkChange::restore(fz_context* ctx, DocumentBackend& model, WatermarkStep& step, Reporter& report)
{
    model.restoreWatermark(ctx, step.pages, step.traces, [&](size_t) { report.step(); });
    // The traces are used up, but traced stays set: the next take fills them anew, and the page
    // list isn't looked up again.
    step.traces.clear();
    forget(ctx, model, step.pages);
}

void WatermarkChange::forget(fz_context* ctx, DocumentBackend& model, const std::vector<uint64_t>& pages)
{
    for (uint64_t id : pages) {
        // Only pages held by the core have lists to clear; the model is told to unload the page in
        // either case.
        auto found = m_share->core->pages.find(id);
        if (found != m_share->core->pages.end())
            found->second->lists().clear(ctx);
        model.unloadPage(ctx, id);
    }
}

} // namespace

nsKestrum::IPDFWatermarkChange* newWatermarkChange(std::shared_ptr<WatermarkShare> share,
                                                   std::vector<WatermarkStep> steps)
{
    return new (std::nothrow) WatermarkChange(std::move(share), std::move(steps));
}

std::string newWatermarkKey()
{
    static std::atomic<uint64_t> counter{0};
    // Drawn once per process, on first use; initialising a local static is thread-safe.
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ uint64_t(device()) ^
               uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    // The multiplier is odd and the shift-and-xor below can be reversed, so different counter
    // values give different keys within a process until the 64-bit counter wraps.
    uint64_t v = seed + 0x9E3779B97F4A7C15ull * (++counter);
    v ^= v >> 31;
    // Holds the 16 hex digits and the terminating zero.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace kestrum
