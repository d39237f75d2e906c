// Print jobs on generated documents of n and 2n pages at 300 dpi, and one poster page at
// 1200 dpi, spooled to the default print queue (or to a PDF file when none is set up): time per
// page and peak memory above the start of each job.
#include "BenchSupport.h"

#include "app/Application.h"
#include "app/Units.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorkerThread.h"
#include "print/PrintPreviewWidget.h"
#include "print/PrintSettings.h"
#include "widgets/PageNavigateWidget.h"

#include <QPrinterInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace nsKestrum;

namespace {

struct Run {
    double seconds = 0;
    double peakAbove = 0;
    int units = 0;
    bool printed = false;
};

bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

Run printDocument(const QString& path, int id, const QString& printer, const QString& outputFile, int dpi,
                  int mode, const QVariant& data, const QString& range)
{
    Run run;
    DocumentDetail document(nullptr);
    bool answered = false, opened = false;
    QObject::connect(&document, &DocumentDetail::openResultNotify, [&](bool ok) {
        opened = ok;
        answered = true;
    });
    if (!document.openDocument(path, false) || !bench::waitFor([&] { return answered; }, 60000) || !opened)
        return run;
    document.setId(id);
    DocumentWorker::instance()->setCurrentDocument(id);
    DocumentDetail* pointer = &document;
    auto settings = QSharedPointer<PrintSettings>::create(pointer);
    settings->setPageCount(document.pageCount());
    settings->setPageRangeText(range);
    settings->setResolution(dpi);
    settings->setPrinterName(printer);
    settings->setOutputFile(outputFile);
    settings->setPrintMode(PrintSettings::PrintMode(mode), data);
    PrintPageNavigateWidget navigator;
    navigator.setPages(settings->pageIndexList(), settings->pagesPerSheet(), 0);
    PrintPreviewWidget preview;
    preview.setDocument(&document);
    preview.setPageNavigator(&navigator);
    preview.setPrintSettings(settings);
    // Let the first preview pass before measuring the job.
    bench::waitFor([] { return false; }, 500);
    run.units = settings->pageIndexList().size();
    resetPeak();
    const double before = bench::memory().now;
    QElapsedTimer clock;
    clock.start();
    bool finished = false;
    preview.print({}, [&](const PrintOutcome& outcome) {
        finished = true;
        run.printed = outcome.kind == PrintOutcome::Printed;
        if (!run.printed)
            std::fprintf(stderr, "job failed: %s\n", qPrintable(outcome.message));
    }, std::make_shared<std::atomic_bool>(false));
    bench::waitFor([&] { return finished; }, 3600000);
    run.seconds = clock.elapsed() / 1000.0;
    run.peakAbove = bench::memory().peak - before;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100;
    if (n <= 0) {
        std::fprintf(stderr, "usage: print_bench [PAGES=100]\n");
        return 2;
    }
    QTemporaryDir dir;
    PdfAutoPtr<IPDFFactory> factory(CreateFactory());
    if (!factory || !dir.isValid())
        return 1;
    factory->LoadSystemFonts();
    QThread workerThread;
    startDocumentWorker(&workerThread);

    const QString printer = QPrinterInfo::defaultPrinterName();
    const bool toFile = printer.isEmpty();
    std::printf("target: %s\n", toFile ? "PDF file (no print queue set up)" : qPrintable("queue " + printer));
    const auto output = [&](const QString& name) { return toFile ? dir.filePath(name) : QString(); };

    int failures = 0;
    Run runs[2];
    for (int k = 0; k < 2; ++k) {
        const int pages = n * (k + 1);
        const QString path = dir.filePath(QStringLiteral("doc-%1.pdf").arg(pages));
        if (!bench::generate(factory.get(), pages, false, path))
            return 1;
        runs[k] = printDocument(path, 10 + k, printer, output(QStringLiteral("out-%1.pdf").arg(pages)), 300,
                                PrintSettings::Size, QVariant::fromValue(PrintSettings::SizeModeData()),
                                QStringLiteral("1-%1").arg(pages));
        std::printf("size mode, %4d pages at 300 dpi: %.1f ms/page, peak +%.0f MiB%s\n", pages,
                    runs[k].seconds * 1000 / qMax(1, runs[k].units), runs[k].peakAbove,
                    runs[k].printed ? "" : " (FAILED)");
        failures += runs[k].printed ? 0 : 1;
    }
    const double ratio = runs[0].peakAbove > 0 ? runs[1].peakAbove / runs[0].peakAbove : 0;
    std::printf("peak 2n / n: %.2f (target <= 1.05)\n", ratio);

    PrintSettings::PosterModeData poster;
    poster.tileScale = 2.0f;
    poster.overlap = 1.0f;
    const QString one = dir.filePath(QStringLiteral("doc-1.pdf"));
    if (!bench::generate(factory.get(), 1, false, one))
        return 1;
    const Run big = printDocument(one, 20, printer, output(QStringLiteral("poster.pdf")), 1200, PrintSettings::Poster,
                                  QVariant::fromValue(poster), QStringLiteral("1"));
    // One A4 tile at 1200 dpi as 32-bit colour.
    const QSize tile = pageSizePixels(QPageSize(QPageSize::A4), 1200);
    const double tileMiB = double(tile.width()) * tile.height() * 4 / (1024 * 1024);
    std::printf("poster x2 at 1200 dpi: %.1f s, peak +%.0f MiB, one tile bitmap %.0f MiB (target < 4 tiles = %.0f MiB)%s\n",
                big.seconds, big.peakAbove, tileMiB, 4 * tileMiB, big.printed ? "" : " (FAILED)");
    failures += big.printed ? 0 : 1;
    stopDocumentWorker(&workerThread);
    return failures;
}
