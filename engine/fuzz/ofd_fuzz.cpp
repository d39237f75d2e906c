// libFuzzer target: an OFD package from the fuzzer's bytes, opened, drawn and read as text.
#include "core/backend.h"
#include "core/byte-source.h"
#include "core/doc-budget.h"
#include "core/fonts.h"

#include <mupdf/fitz.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kMaxPages = 4;
// A thirtieth of a page's usual work, so that drawings that fan out stay well inside the
// per-input time limit.
constexpr uint64_t kWorkLimit = 30000;

// A context of its own for each input, so that anything left behind shows as a leak.
fz_context* newContext()
{
    fz_context* c = fz_new_context(nullptr, nullptr, 64 << 20);
    if (!c)
        return nullptr;
    fz_set_warning_callback(c, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(c, [](void*, const char*) {}, nullptr);
    kestrum::fonts::installHooks(c);
    return c;
}

// Draws a page into a small pixmap and a structured-text page; MuPDF errors end it quietly.
void drawPage(fz_context* ctx, kestrum::DocumentBackend& doc, uint64_t id)
{
    kestrum::PageGeometry g;
    if (!doc.pageGeometry(ctx, id, &g))
        return;
    const fz_matrix ctm = fz_concat(doc.pageCtm(ctx, id), fz_scale(0.1f, 0.1f));
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    fz_stext_page* text = nullptr;
    fz_var(pix);
    fz_var(dev);
    fz_var(text);
    fz_try(ctx)
    {
        pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), 64, 64, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
    }
    fz_catch(ctx) {}
    if (dev) {
        try {
            doc.runPage(ctx, id, dev, ctm, kestrum::RunContent | kestrum::RunAnnots, nullptr);
        } catch (...) {
        }
        fz_try(ctx) fz_close_device(ctx, dev);
        fz_catch(ctx) {}
        fz_drop_device(ctx, dev);
        dev = nullptr;
    }
    fz_try(ctx)
    {
        text = fz_new_stext_page(ctx, fz_infinite_rect);
        dev = fz_new_stext_device(ctx, text, nullptr);
    }
    fz_catch(ctx) {}
    if (dev) {
        try {
            doc.runPage(ctx, id, dev, fz_identity, kestrum::RunContent, nullptr);
        } catch (...) {
        }
        fz_try(ctx) fz_close_device(ctx, dev);
        fz_catch(ctx) {}
        fz_drop_device(ctx, dev);
    }
    fz_drop_stext_page(ctx, text);
    fz_drop_pixmap(ctx, pix);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fz_context* ctx = newContext();
    if (!ctx)
        return 0;
    fz_buffer* buf = nullptr;
    fz_try(ctx) buf = fz_new_buffer_from_copied_data(ctx, data, size);
    fz_catch(ctx)
    {
        fz_drop_context(ctx);
        return 0;
    }
    kestrum::DocumentBudget* budget = kestrum::DocumentBudget::create();
    budget->setWorkLimit(kWorkLimit);
    try {
        const kestrum::BudgetScope scope(budget);
        int code = 0;
        std::unique_ptr<kestrum::DocumentBackend> doc = kestrum::openOfdBackend(ctx, kestrum::ByteSource::fromBytes(buf->data, buf->len), nullptr, 0, &code);
        if (doc) {
            const int count = doc->pageCount(ctx);
            for (int i = 0; i < count && i < kMaxPages; ++i)
                drawPage(ctx, *doc, doc->pageId(ctx, i));
            doc->info(ctx, kestrum::InfoField::CreationDate);
            doc->release(ctx);
        }
    } catch (...) {
    }
    budget->drop();
    fz_drop_buffer(ctx, buf);
    fz_drop_context(ctx);
    return 0;
}
