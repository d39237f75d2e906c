// Pages per second through the program's DocumentRenderer against the same pages rendered
// through the engine alone, and the overhead ratio between them.
//   document_render_bench FILE [DPI] [ROUNDS]
#include "app/Application.h"
#include "document/DocumentRenderer.h"
#include "document/PDFFileStream.h"

#include <kestrum/kestrum.h>

#include <QElapsedTimer>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace nsKestrum;

namespace {

// Renders every page rounds times; answers the pages drawn per second.
double pagesPerSecond(IPDFDocPages* pages, int rounds, const std::function<bool(IPDFDocPage*)>& render, int* drawn)
{
    const int count = pages->GetCount();
    *drawn = 0;
    QElapsedTimer timer;
    // Fetching pages and clearing their caches falls inside the timing for both renderers, so it
    // weighs on both rates.
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < count; ++i) {
            PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
            // Every round starts from the file: nothing cached from the round before.
            PdfAutoPtr<IPDFRenderCache>(page->GetRenderCache())->Clear();
            // Failed pages still cost time but do not raise the count. Over 3 rounds of 10 pages
            // the count reaches 30 at best.
            if (render(page.get()))
                ++*drawn;
        }
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    return seconds > 0 ? *drawn / seconds : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [DPI=96] [ROUNDS=1]\n", argv[0]);
        return 2;
    }
    // Must be set before the Application is constructed, since Qt picks its platform plugin then.
    // A platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString path = QString::fromLocal8Bit(argv[1]);
    const double dpi = argc > 2 ? std::atof(argv[2]) : 96.0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
    // The application is told of the program name alone, so it does not take the file, DPI and
    // rounds for arguments of its own.
    int appArgc = 1;
    Application app(appArgc, argv);
    if (dpi <= 0 || rounds <= 0)
        return 2;

    PdfAutoPtr<IPDFFactory> factory = app.pdfFactory();
    PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (!stream->open(QIODevice::ReadOnly) || doc->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    // Page sizes are in units of 1/72 inch. At 96 dpi the scale is 1.333, and a page of 595 by 842
    // becomes 793 by 1123 pixels.
    const double scale = dpi / 72.0;

    auto engineAlone = [&](IPDFDocPage* page) {
        PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
        const PdfSizeF size = page->GetSize();
        // Adding a half before truncating rounds to the nearest pixel, as qRound does in
        // throughProgram, so both ways draw the same number of pixels. A side that rounds to 0
        // becomes 1.
        const unsigned w = unsigned(size.width * scale + 0.5), h = unsigned(size.height * scale + 0.5);
        PdfAutoPtr<IPDFBitmap> bitmap(renderer->CreateBitmap(32, w ? w : 1, h ? h : 1, 0));
        if (!bitmap)
            return false;
        // Starts from opaque white, as a new bitmap would otherwise show through where the page
        // draws nothing.
        bitmap->Fill(0xFFFFFFFF);
        PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
        // Built from the bitmap's actual size, so the page fills it even where rounding changed a
        // side slightly.
        const PdfMatrix m = page->GetRenderMatrix(0, 0, 0, float(bitmap->GetWidth()), float(bitmap->GetHeight()));
        return renderer->RenderPage(page, 7, 0, device.get(), m, nullptr);
    };
    auto throughProgram = [&](IPDFDocPage* page) {
        DocumentRenderer::RenderRequest request(PdfAutoPtr<IPDFDocPage>(page, true));
        const PdfSizeF size = page->GetSize();
        request.scale = scale;
        // The rectangle below covers this full size, so the program draws the whole page in one
        // image, as the engine path does.
        request.fullSize = QSizeF(qRound(size.width * scale), qRound(size.height * scale));
        request.rect = QRectF(QPointF(0, 0), request.fullSize);
        return !DocumentRenderer::instance()->renderImage(request).isNull();
    };

    int engineDrawn = 0, programDrawn = 0;
    // One warm-up page each, so fonts and the renderer are loaded before timing.
    pagesPerSecond(pages.get(), 1, engineAlone, &engineDrawn);
    // pagesPerSecond sets the count to zero first, so pages drawn in the warm-up are not added to
    // this figure.
    const double engineRate = pagesPerSecond(pages.get(), rounds, engineAlone, &engineDrawn);
    const double programRate = pagesPerSecond(pages.get(), rounds, throughProgram, &programDrawn);
    std::printf("%s at %.0f dpi, %d round(s)\n", argv[1], dpi, rounds);
    std::printf("  engine alone:     %d pages, %.2f pages/s\n", engineDrawn, engineRate);
    std::printf("  DocumentRenderer: %d pages, %.2f pages/s\n", programDrawn, programRate);
    // Above 1 the program is slower than the engine: 50 against 40 pages/s prints 1.250.
    std::printf("  overhead ratio (engine / program): %.3f\n", programRate > 0 ? engineRate / programRate : 0.0);
    DocumentRenderer::destroyInstance();
    // The exit status reports whether both ways drew equally many pages, not how fast they were.
    return engineDrawn == programDrawn ? 0 : 1;
}
