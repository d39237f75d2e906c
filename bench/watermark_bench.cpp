// Adding and then removing one text watermark on every page of generated PDF and OFD documents
// of n and 2n pages (made as view_bench makes its documents), best of three runs each: the time
// and the heap memory the change holds above the opened document's (the larger of the figures
// after adding and after removing). Linear work takes about twice as long for 2n.
// This drives the engine alone, as the program's watermark command does on its worker.
// Then two runs on the worker's global queue: the preview's new render after one control change
// (median of 50) against one engine render of the page at the same size, and the template strip
// filled with N and 2N templates until every thumbnail has arrived (N = 40).
//   watermark_bench [PAGES=500]
#include "BenchSupport.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/DocumentWorkerThread.h"
#include "document/PdfCollections.h"
#include "protection/ConfigViewBtn.h"
#include "protection/ConfigViewWidget.h"
#include "protection/WatermarkCreate.h"
#include "protection/WatermarkViewWidget.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace nsKestrum;
using bench::MemoryStream;

namespace {

using PageSet = CPdfReadOnlyCollectionImpl<IPDFWatermarkPages, std::vector<long>, OFDWatermarkPageGUIDGetter>;

// The engine reads the watermark text through this object, and GetData points into m_text, so the
// pointer holds only as long as the object lives. The length counts code points without the
// terminator: the text used below gives 17.
class Text : public CPdfUnknown<IPDFWideString> {
public:
    explicit Text(std::u32string text) : m_text(std::move(text)) {}
    bool QueryInterface(const GUID&, void**) override { return false; }
    const uint32_t* GetData() override { return reinterpret_cast<const uint32_t*>(m_text.c_str()); }
    int GetLength() override { return int(m_text.size()); }

private:
    std::u32string m_text;
};

// Heap memory in use, MiB (the process's resident peak cannot be started anew everywhere).
double heapInUse()
{
    // uordblks leaves out the large blocks that malloc maps on their own; hblkhd adds them, or a
    // big buffer would not show in the figure.
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Builds the watermark from the inside out: text into value, value into content, content into
// watermark, then the look and the pages. The local references end with the function, and the
// watermark is handed over with its own.
PdfAutoPtr<IPDFWatermark> watermarkOn(IPDFFactory* factory, int pages)
{
    PdfAutoPtr<IPDFWatermarkFactory> make(factory->CreateWatermarkFactory());
    PdfAutoPtr<IPDFWatermark> w(make->CreateWatermark());
    PdfAutoPtr<IPDFWatermarkTextContent> content(make->CreateTextContent());
    PdfAutoPtr<IPDFWatermarkText> value(make->CreateTextValue());
    PdfAutoPtr<Text> text(new Text(U"内部资料 CONFIDENTIAL"));
    value->SetText(text.get());
    content->SetText(value.get());
    w->SetContent(content.get());
    w->SetScale(-0.5f);
    w->SetRotation(45);
    w->SetOpacity(0.3f);
    std::vector<long> all;
    // Page indexes start at 0 and every page is named: 3 pages give 0, 1, 2.
    for (int i = 0; i < pages; ++i)
        all.push_back(i);
    PdfAutoPtr<PageSet> set(new PageSet(all));
    w->SetPages(set.get());
    return w;
}

// One result. After best() the two fields may come from different runs, as each minimum is taken
// separately.
struct Run {
    double seconds = 0;
    double memory = 0; // MiB above the opened document
};

// One add and remove on every page of the document in the bytes; false when a step failed.
bool runOnce(IPDFFactory* factory, const std::vector<char>& bytes, int pages, Run* out)
{
    // Each run opens the document anew from the same bytes, so no run sees a list changed by an
    // earlier one.
    PdfAutoPtr<MemoryStream> in(new MemoryStream(bytes));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return false;
    PdfAutoPtr<IPDFWatermarks> list(doc->GetWatermarks());
    if (!list || !list->Load(nullptr))
        return false;
    // The baseline is read after the list is loaded, so opening and loading count in neither
    // figure. Building the watermark comes later and counts in both.
    const double opened = heapInUse();
    const auto start = std::chrono::steady_clock::now();
    PdfAutoPtr<IPDFWatermark> w = watermarkOn(factory, pages);
    PdfAutoPtr<IPDFWatermarkChange> add(list->Add(w.get()));
    // Redo must leave exactly one watermark in the list, so the document has to start with none;
    // otherwise the run fails instead of giving a time for the wrong work.
    if (!add || !add->Redo(nullptr) || list->GetCount() != 1)
        return false;
    double peak = heapInUse();
    PdfAutoPtr<IPDFWatermark> stored(list->GetAt(0));
    PdfAutoPtr<IPDFWatermarkPages> marked(stored->GetPages());
    // The stored watermark must report all the pages, or the time would stand for less work than
    // the page count says.
    if (!marked || marked->GetCount() != pages)
        return false;
    PdfAutoPtr<IPDFWatermarkChange> remove(list->Remove(stored.get()));
    if (!remove || !remove->Redo(nullptr) || list->GetCount() != 0)
        return false;
    // The clock stops before the second heap reading and before Close, so closing the document is
    // not timed.
    out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The heap is sampled at two points, not watched in between: 5 MiB above the baseline after
    // adding and 3 after removing give 5.
    peak = std::max(peak, heapInUse());
    out->memory = peak - opened;
    doc->Close();
    return true;
}

bool best(IPDFFactory* factory, const std::vector<char>& bytes, int pages, Run* out)
{
    // Time and memory each keep their own minimum of three. The first run is taken whatever its
    // figures, because the zeros in a new Run would otherwise never be beaten. Times of 0.30, 0.25
    // and 0.28 s give 0.25.
    for (int i = 0; i < 3; ++i) {
        Run run;
        if (!runOnce(factory, bytes, pages, &run))
            return false;
        if (i == 0 || run.seconds < out->seconds)
            out->seconds = run.seconds;
        if (i == 0 || run.memory < out->memory)
            out->memory = run.memory;
    }
    return true;
}

} // namespace

// Takes a copy, so sorting leaves the caller's order alone. For an even count it returns the upper
// of the two middle values: of 50 values, index 25, the 26th smallest. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs the event loop until done() holds or a minute passed; false on time-out.
template <class Done>
bool waitFor(Done done)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns at once. The 50
    // ms limit brings control back to both tests even while events keep coming.
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Needs the Application and a started document worker. Returns how many of the two targets were
// missed, 0 to 2, or 1 as soon as opening the document or a wait fails.
int guiRuns(const QString& pdfPath)
{
    // Declared before the watermark creator and the preview, so it is destroyed after both of
    // them.
    DocumentDetail document(nullptr);
    document.setId(1);
    if (!document.openDocumentSync(pdfPath)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(pdfPath));
        return 1;
    }
    auto create = std::make_shared<WatermarkCreate>();
    create->initFactory(&document, true);
    WatermarkViewWidget preview;
    preview.resize(400, 500);
    preview.setWatermarkCreate(create, document.pdfPages()->GetCount());
    int rendered = 0;
    QObject::connect(&preview, &WatermarkViewWidget::pixmapUpdated, [&rendered] { ++rendered; });
    // Two renders are waited for before measuring, the bare page and then one with a watermark, so
    // that what the first renders cost stays out of the median.
    preview.updatePage(0);
    if (!waitFor([&] { return rendered > 0; }))
        return 1;
    WatermarkInfo info = WatermarkInfo::defaultText();
    info[WatermarkInfo::FontSize] = QStringLiteral("72");
    preview.updateData({info});
    if (!waitFor([&] { return rendered > 1; }))
        return 1;
    std::vector<double> changes;
    for (int i = 0; i < 50; ++i) {
        // The text differs in each round, so no round asks for the watermark that is already
        // shown.
        info[WatermarkInfo::Text] = QStringLiteral("水印 %1").arg(i);
        // The count is taken before the update, so the wait ends only on a render reported after
        // it. The time covers the whole way from the control change to the signal.
        const int before = rendered;
        QElapsedTimer clock;
        clock.start();
        preview.updateData({info});
        if (!waitFor([&] { return rendered > before; }))
            return 1;
        changes.push_back(clock.nsecsElapsed() / 1e6);
    }
    // The same page drawn by the engine with the same watermark, at the same size.
    std::vector<double> plain;
    for (int i = 0; i < 50; ++i) {
        // The clock starts inside the job, after the watermark and the page are made, so neither
        // the wait for the worker nor that preparation counts. The watermark carries the last text
        // of the loop above, number 49.
        DocumentWorker::instance()->sync<void>([&] {
            const PdfAutoPtr<IPDFWatermark> watermark = create->createWatermark(info, document.pdfPages()->GetCount());
            PdfAutoPtr<IPDFWatermarkCollection> toDraw(new (std::nothrow) nsPdfProtocol::CPdfWatermarkCollection(
                std::vector<IPDFWatermark*>{watermark.get()}));
            PdfAutoPtr<IPDFDocPage> page = document.page(0);
            const PdfSizeF size = page->GetSize();
            const auto renderer = create->renderer();
            QElapsedTimer clock;
            clock.start();
            // One pixel per page unit, with fractions cut off: a width of 595.3 would give 595
            // pixels.
            PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, unsigned(size.width), unsigned(size.height), 0));
            bitmap->Fill(0xFFFFFFFF);
            PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
            create->watermarks()->RenderPageWithChanges(
                renderer.get(), device.get(), 0, page.get(),
                page->GetDisplayMatrix(0, 0, int(size.width), int(size.height), 0), toDraw.get(), nullptr, false);
            plain.push_back(clock.nsecsElapsed() / 1e6);
        });
    }
    const double changeMs = median(changes);
    const double plainMs = median(plain);
    // For example, 3.0 ms against 2.4 ms gives 1.25, which meets the target.
    const double previewRatio = changeMs / plainMs;
    std::printf("preview after one change %.2f ms, engine render with the watermark %.2f ms: %.2fx (target <= 1.5): %s\n", changeMs,
                plainMs, previewRatio, previewRatio <= 1.5 ? "met" : "missed");

    const int n = 40;
    double stripSeconds[2] = {0, 0};
    // k = 0 fills the strip with 40 templates and k = 1 with 80. Each attempt builds a new, empty
    // strip before its clock starts.
    for (int k = 0; k < 2; ++k) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            ConfigViewWidget strip(nullptr, pdfPath);
            int arrived = 0;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < n * (k + 1); ++i) {
                WatermarkInfo one = WatermarkInfo::defaultText();
                one[WatermarkInfo::Text] = QString::number(i);
                strip.appendConfig(one, true, -1);
                // Connected straight after the append, while the new button is the last one and
                // before waitFor runs the event loop.
                QObject::connect(strip.buttons().last(), &ConfigViewBtn::thumbnailUpdated, [&arrived] { ++arrived; });
            }
            if (!waitFor([&] { return arrived >= n * (k + 1); }))
                return 1;
            const double seconds = clock.nsecsElapsed() / 1e9;
            if (attempt == 0 || seconds < stripSeconds[k])
                stripSeconds[k] = seconds;
            if (attempt == 2)
                std::printf("strip of %d templates: %.3f s (best of 3)\n", n * (k + 1), stripSeconds[k]);
        }
    }
    // For example, 0.20 s for 40 templates and 0.42 s for 80 give 2.1, which meets the target.
    const double stripRatio = stripSeconds[1] / stripSeconds[0];
    std::printf("strip 2N/N %.2f (target <= 2.2): %s\n", stripRatio, stripRatio <= 2.2 ? "met" : "missed");
    return (previewRatio <= 1.5 ? 0 : 1) + (stripRatio <= 2.2 ? 0 : 1);
}

// Exits with 2 for a bad page count, 1 when a step failed or a target was missed, and 0 otherwise.
int main(int argc, char** argv)
{
    // Must come before the Application, because Qt chooses its platform plugin while that is
    // constructed. A value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    // atoi gives 0 for text that is not a number, so such an argument ends in the usage message
    // too.
    const int n = argc > 1 ? std::atoi(argv[1]) : 500;
    if (n <= 0) {
        std::fprintf(stderr, "usage: watermark_bench [PAGES=500]\n");
        return 2;
    }
    QTemporaryDir dir;
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    if (!factory || !dir.isValid())
        return 1;
    factory->LoadSystemFonts();
    int failures = 0;
    for (bool ofd : {false, true}) {
        Run runs[2];
        for (int k = 0; k < 2; ++k) {
            const int pages = n * (k + 1);
            const QString path = dir.filePath(QStringLiteral("doc-%1.%2").arg(pages).arg(ofd ? "ofd" : "pdf"));
            QFile file(path);
            if (!bench::generate(factory.get(), pages, ofd, path) || !file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot generate %d pages\n", pages);
                return 1;
            }
            // The file is read once, up front, so disk reading is in none of the timed runs.
            const QByteArray data = file.readAll();
            if (!best(factory.get(), std::vector<char>(data.begin(), data.end()), pages, &runs[k])) {
                std::fprintf(stderr, "%s, %d pages: a watermark change failed\n", ofd ? "OFD" : "PDF", pages);
                return 1;
            }
            std::printf("%s %5d pages: add and remove %.3f s, %.2f MiB above the opened document\n",
                        ofd ? "OFD" : "PDF", pages, runs[k].seconds, runs[k].memory);
        }
        const double timeRatio = runs[1].seconds / runs[0].seconds;
        // A first figure of zero or less cannot be divided by, so the ratio is then taken as 1.
        const double memoryRatio = runs[0].memory > 0 ? runs[1].memory / runs[0].memory : 1;
        // Time may double with the pages, but memory has to stay nearly level: 2.0 MiB growing to
        // 2.1 gives 1.05 and passes, while growing to 2.4 gives 1.2 and misses.
        const bool ok = timeRatio <= 2.2 && memoryRatio <= 1.1;
        std::printf("%s: 2n/n time %.2f (target <= 2.2), memory %.2f (target <= 1.1): %s\n", ofd ? "OFD" : "PDF",
                    timeRatio, memoryRatio, ok ? "met" : "missed");
        failures += ok ? 0 : 1;
    }
    const QString previewDocument = dir.filePath(QStringLiteral("preview.pdf"));
    if (!bench::generate(factory.get(), 4, false, previewDocument))
        return 1;
    // The worker starts only now, so the engine runs above had no worker thread beside them.
    QThread worker;
    startDocumentWorker(&worker);
    failures += guiRuns(previewDocument);
    // By now guiRuns has destroyed its document and widgets. The thread has to end before worker
    // leaves scope, since Qt aborts when a running QThread is destroyed.
    stopDocumentWorker(&worker);
    return failures ? 1 : 0;
}
