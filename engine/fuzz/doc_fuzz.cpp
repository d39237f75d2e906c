// libFuzzer target: a PDF or OFD file from the fuzzer's bytes, opened, drawn, read as text and
// saved in its own format and in both formats through the engine's public interfaces.
#include "fuzz_document.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace nsKestrum;
using bench::MemoryStream;

namespace {

// Limits drawing and text reading only; the saves still take the whole document.
constexpr int kMaxPages = 3;
// Both sides of the bitmap, whatever the page's shape, so drawing cost does not grow with the page
// size.
constexpr int kBitmapSize = 64;
// Saves stop after this many progress steps.
constexpr int kProgressSteps = 8;

// Cancels a save after a few steps, so that documents of many pages end early.
class StepProgress : public CPdfUnknown<IPDFProgress> {
public:
    bool QueryInterface(const GUID&, void**) override { return false; }
    // Turns true at the ninth step, as 8 is not yet above the limit. The count is never reset, so
    // each save needs an object of its own.
    bool IsCancelled() override { return m_steps > kProgressSteps; }
    void SetRange(float, float) override {}
    void SetProgress(float) override { ++m_steps; }
    void SetAction(Action) override {}

private:
    int m_steps = 0;
};

// Asks for the text of at most 200 characters but counts rectangles over all of them, then
// searches the page for a one-letter word.
void readText(IPDFDocPage* page)
{
    PdfAutoPtr<IPDFTextSelector> selector(page->GetTextSelector());
    if (selector) {
        const int count = selector->GetCharCount();
        PdfAutoPtr<IPDFWideString> text(selector->GetText(0, std::min(count, 200)));
        selector->CountRects(0, count);
    }
    PdfAutoPtr<IPDFTextSearch> search(page->GetTextSearch());
    if (search) {
        static const uint32_t needle[] = {'e', 0};
        // The smallest string object the search can take. Its data is static and ends in a zero
        // that the length of 1 leaves out, so the pointer stays valid however long the object is
        // held.
        class Needle : public CPdfUnknown<IPDFWideString> {
        public:
            bool QueryInterface(const GUID&, void**) override { return false; }
            const uint32_t* GetData() override { return needle; }
            int GetLength() override { return 1; }
        };
        PdfAutoPtr<IPDFWideString> word(new Needle);
        // The search is stepped only once it has started.
        if (search->Start(word.get(), false, false, 0))
            search->FindNext();
    }
}

void drawPage(IPDFRenderer* renderer, IPDFDocPage* page)
{
    const PdfSizeF size = page->GetSize();
    // Written as a negated comparison so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(size.width > 0) || !(size.height > 0))
        return;
    PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, kBitmapSize, kBitmapSize, 0));
    PdfAutoPtr<IPDFDevice> device(bitmap ? renderer->CreateDevice(bitmap.get()) : nullptr);
    if (!device)
        return;
    // Gives the page a white, opaque ground before it is drawn.
    bitmap->Fill(0xFFFFFFFF);
    const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(kBitmapSize), float(kBitmapSize));
    renderer->RenderPage(page, 7, 0, device.get(), m, nullptr);
}

// Lists the program-made watermarks, reads each back and takes the first one off.
void readWatermarks(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
    if (!list || !list->Load(nullptr))
        return;
    // At most four watermarks are read, however many the document claims.
    const int count = std::min(list->GetCount(), 4);
    for (int i = 0; i < count; ++i) {
        PdfAutoPtr<IPDFWatermark> w(list->GetAt(i));
        if (!w)
            continue;
        PdfAutoPtr<IPDFWatermarkContent> content(w->GetContent());
        PdfAutoPtr<IPDFWatermarkPages> pages(w->GetPages());
        PdfAutoPtr<IPDFBitmap> image(w->GetImage());
        // Only text watermarks have a value to read; the cast gives null for other kinds and for
        // missing content.
        if (auto* text = dynamic_cast<IPDFWatermarkTextContent*>(content.get())) {
            PdfAutoPtr<IPDFWatermarkText> value(text->GetText());
            PdfAutoPtr<IPDFUnknown> v(value ? value->GetValue() : nullptr);
        }
    }
    // With no watermarks, first stays null and so does change, and the rest is skipped. Undo runs
    // only after a Redo that succeeded, so both directions of the removal are exercised before the
    // document is saved.
    PdfAutoPtr<IPDFWatermark> first(count > 0 ? list->GetAt(0) : nullptr);
    PdfAutoPtr<IPDFWatermarkChange> change(first ? list->Remove(first.get()) : nullptr);
    if (change && change->Redo(nullptr))
        change->Undo(nullptr);
}

// The three saves are independent: each has a fresh stream and a fresh progress, since one that
// has already cancelled would stop the next save at once. Results are not looked at, so a
// cancelled or failed save does not keep the others from running.
void save(IPDFDocument* doc)
{
    PdfAutoPtr<IPDFStream> own(new MemoryStream);
    PdfAutoPtr<IPDFProgress> progress(new StepProgress);
    doc->Save(own.get(), progress.get());
    PdfAutoPtr<IPDFStream> ofd(new MemoryStream);
    PdfAutoPtr<IPDFProgress> ofdProgress(new StepProgress);
    doc->SaveAsOfd(ofd.get(), 0, ofdProgress.get());
    PdfAutoPtr<IPDFStream> pdf(new MemoryStream);
    PdfAutoPtr<IPDFProgress> pdfProgress(new StepProgress);
    doc->SaveAsPdf(pdf.get(), 0, pdfProgress.get());
}

} // namespace

// The order matters for what is covered: pages are drawn and read as opened, then the watermark
// removal is tried, and the saves come last, on the document as those steps left it. Only the
// factory lives on between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static IPDFFactory* factory = CreateFactory();
    if (!factory)
        return 0;
    PdfAutoPtr<IPDFDocument> doc = fuzz::openDocument(factory, data, size);
    if (!doc)
        return 0;
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    const int count = pages ? pages->GetCount() : 0;
    // Without a renderer the pages are skipped, but the watermarks and saves below still run.
    for (int i = 0; i < count && i < kMaxPages && renderer; ++i) {
        PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        if (!page)
            continue;
        drawPage(renderer.get(), page.get());
        readText(page.get());
    }
    readWatermarks(doc.get());
    save(doc.get());
    doc->Close();
    return 0;
}
