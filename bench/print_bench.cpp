// Print jobs on documents made from the fixtures at bench time: a text PDF of n pages, an image
// PDF and an OFD in size mode, a poster of twice the size and four pages per sheet, all at 300 dpi.
// Each row gives the job's time per sheet against the engine's render of the same pages at the
// same sizes on their own, just before the job (target: job <= 2 x render), the processor time
// of those renders within the job, the bytes spooled per sheet and the peak memory.
// Then n and 2n generated pages for memory, and a poster at 1200 dpi. Jobs go into PDF files;
// with a default print queue, a last row hands the text PDF to it.
//   print_bench [PAGES=100]
#include "BenchSupport.h"

#include "app/Application.h"
#include "app/Units.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorkerThread.h"
#include "print/PrintJob.h"
#include "print/PrintLayout.h"
#include "print/PrintPreviewWidget.h"
#include "print/PrintSettings.h"
#include "widgets/PageNavigateWidget.h"

#include <QFileInfo>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace nsKestrum;

namespace {

// Times print jobs against the bare renders of the same pages, so that the cost of spooling and
// layout around the engine shows up as a ratio. main makes its documents in a temporary directory
// and hands them one by one to printDocument, which opens the file, renders its pages through
// renderAlone, then prints them through a PrintPreviewWidget. renderAlone repeats the job's layout
// by hand, so a change in how jobs lay out pages has to be followed there or the ratio loses its
// meaning. The document worker is started before the first job and stopped after the last.
struct Run {
    // Wall time from the print call until its outcome arrives, so waiting and writing count as
    // well as rendering.
    double seconds = 0;
    // The renders of the job's pages on their own, and their processor time within the job.
    double aloneSeconds = 0;
    double renderSeconds = 0;
    // MiB by which the peak during the job exceeded the resident size just before it, not the
    // total size of the process.
    double peakAbove = 0;
    int sheets = 0;
    // Size of the output file; stays 0 for a job sent to a queue, which leaves no file to measure.
    qint64 bytes = 0;
    // Starts false, so an early return or a wait that runs out is counted by main as a failed job.
    bool printed = false;
};

// On Linux, writing 5 to clear_refs sets the process's peak resident size back to its current
// size. Without this a job would inherit the peak of a larger job before it. Returns false where
// the file cannot be opened or written.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The bytes are copied into a stream of their own, so the caller's array need not outlive the
// document. An empty pointer means that the engine could not open them.
PdfAutoPtr<IPDFDocument> openBytes(IPDFFactory* factory, const QByteArray& bytes)
{
    PdfAutoPtr<bench::MemoryStream> in(new bench::MemoryStream(std::vector<char>(bytes.begin(), bytes.end())));
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (!doc || doc->Open(in.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return PdfAutoPtr<IPDFDocument>();
    return doc;
}

// The fixture's pages repeated until the document has count pages, saved in the fixture's format.
bool repeatFixture(IPDFFactory* factory, const QString& fixture, int count, const QString& path)
{
    QFile file(QStringLiteral(LEXVANE_FIXTURES_DIR "/") + fixture);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // The fixture is opened twice: target grows while source keeps its original pages, so the page
    // count used for the modulo below stays fixed.
    PdfAutoPtr<IPDFDocument> target = openBytes(factory, bytes);
    PdfAutoPtr<IPDFDocument> source = openBytes(factory, bytes);
    if (!target || !source)
        return false;
    PdfAutoPtr<IPDFDocPages> pages(target->GetPages());
    PdfAutoPtr<IPDFDocPages> from(source->GetPages());
    const int sourceCount = from->GetCount();
    // The target already holds the fixture's pages, so copying goes on from there: with 4 source
    // pages and a count of 10, source pages 0, 1, 2, 3, 0, 1 are appended. A count below the
    // fixture's own removes nothing, and the document then has more pages than asked for; the page
    // range of the job sets how many are printed.
    while (pages->GetCount() < count) {
        PdfAutoPtr<IPDFDocPage> page(from->GetPage(pages->GetCount() % sourceCount));
        if (!page || !pages->ImportPage(pages->GetCount(), page.get()))
            return false;
    }
    PdfAutoPtr<bench::MemoryStream> out(new bench::MemoryStream());
    const bool ofd = fixture.endsWith(QLatin1String(".ofd"));
    if (!(ofd ? target->Save(out.get(), nullptr) : target->SaveAsPdf(out.get(), 0, nullptr)))
        return false;
    QFile saved(path);
    // A short write counts as a failure too, since a cut-off document would spoil the figures
    // later.
    return saved.open(QIODevice::WriteOnly) &&
           saved.write(out->data().data(), qint64(out->data().size())) == qint64(out->data().size());
}

// Used on a job's output file to learn its number of sheets, one page of the file being one sheet.
// Gives 0 when the file is missing or cannot be opened.
int pageCount(IPDFFactory* factory, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    PdfAutoPtr<IPDFDocument> doc = openBytes(factory, file.readAll());
    return doc ? PdfAutoPtr<IPDFDocPages>(doc->GetPages())->GetCount() : 0;
}

// The page's size in points turned into whole pixels at dpi; the size, poster and
// several-per-sheet branches below all start from it.
QSize pagePixels(const PrintPageSource& page, int dpi)
{
    return truncatedSize(pointsToPixels(page.size, dpi));
}

// What the job renders, page by page at its sizes, without writing anything: the job's layout
// for the default options (no turning, no centring).
void renderAlone(DocumentDetail* document, const PrintSettings& settings, const PrintPageNavigateWidget& navigator)
{
    const PrintLook look = printjob::lookOf(settings);
    const int dpi = settings.resolution();
    const QSize paper = printlayout::paperPixels(settings.paperSize(), settings.orientation(), dpi);
    const auto mode = settings.printMode();
    QList<PrintPageSource> pages;
    for (int number : settings.pageIndexList())
        pages.append(printjob::pageSource(document, number, look));
    // The data stored with the mode has a different type for each mode, so it is unpacked inside
    // the branch that matches.
    if (mode.first == PrintSettings::Size) {
        const auto data = PrintSettings::sizeModeData(mode.second);
        for (const PrintPageSource& page : pages) {
            const auto placement = printlayout::placeOnSheet(data, pagePixels(page, dpi), QRect(QPoint(0, 0), paper),
                                                             1.0, false, false, settings.paperSize(),
                                                             settings.orientation(), dpi);
            // The part of the placed page that falls on the paper, moved into the page's own
            // pixels as the clip to render. A page placed at x = -100 on paper 2480 wide shows
            // paper columns 0 to 2479, which are columns 100 to 2579 of the page.
            const QRect visible = placement.rect.intersected(QRect(QPoint(0, 0), paper));
            printjob::renderPage(page, look, placement.rect.size(), placement.rotation,
                                 visible.translated(-placement.rect.topLeft()));
        }
    } else if (mode.first == PrintSettings::Poster) {
        const auto data = PrintSettings::posterModeData(mode.second);
        // Crop marks need a border of 0.2 inch, 60 pixels at 300 dpi; without them the tiles use
        // the whole sheet.
        const float margin = data.cropMark ? float(inchesToPixels(dpi, 0.2f)) : 0.f;
        const int overlap = centimetresToPixels(dpi, data.overlap);
        for (const PrintPageSource& page : pages) {
            const QSize pixels = pagePixels(page, dpi);
            // The size of the whole poster, not of one tile. The renders below get this full size
            // and the tile's source rectangle as the clip, so a tile costs its own area at the
            // enlarged scale.
            const QSize full(int(pixels.width() * data.tileScale), int(pixels.height() * data.tileScale));
            const auto grid = printlayout::posterGrid(full, paper, int(margin), overlap, false);
            for (const auto& tile : printlayout::posterTiles(full, paper, grid, margin, overlap, false)) {
                // A tile with no part of the page in it has nothing to render and is left out.
                if (!tile.source.isEmpty())
                    printjob::renderPage(page, look, full, 0, tile.source);
            }
        }
    } else {
        // Taken for every mode other than size and poster. Pages come from the navigator's sheets
        // here, so its setPages must already have been called with the same settings.
        const auto data = PrintSettings::multiPagesModeData(mode.second);
        for (int s = 0; s < navigator.sheetCount(); ++s) {
            QList<PrintPageSource> sheet;
            QList<QSizeF> sizes;
            for (int number : navigator.pagesOfSheet(s)) {
                sheet.append(printjob::pageSource(document, number, look));
                sizes.append(sheet.last().size);
            }
            // The cell depends on the sizes of all pages on the sheet, which is why they are
            // gathered first and rendered in a second loop.
            const QSize cell = printlayout::multipageCellSize(paper, sizes, data.rows, data.columns);
            for (const PrintPageSource& page : sheet) {
                int rotation = 0;
                printjob::renderPage(page, look, printlayout::fitIntoCell(pagePixels(page, dpi), cell, false, &rotation),
                                     rotation);
            }
        }
    }
}

Run printDocument(const QString& path, int id, const QString& printer, const QString& outputFile, int dpi,
                  int mode, const QVariant& data, const QString& range)
{
    Run run;
    DocumentDetail document(nullptr);
    bool answered = false, opened = false;
    // Connected before openDocument is called, so that the answer cannot arrive unheard. The
    // call's own result says whether opening began; opened says how it ended.
    QObject::connect(&document, &DocumentDetail::openResultNotify, [&](bool ok) {
        opened = ok;
        answered = true;
    });
    // Gives up after a minute without an answer, returning a Run whose printed is false.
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
    // Reads the page list and the pages per sheet from the settings, so the range and the print
    // mode have to be set before this.
    navigator.setPages(settings->pageIndexList(), settings->pagesPerSheet(), 0);
    PrintPreviewWidget preview;
    preview.setDocument(&document);
    preview.setPageNavigator(&navigator);
    preview.setPrintSettings(settings);
    // Let the first preview pass, then render the job's pages alone (the first time loads
    // what the pages need, as the job's own first render would), then the job.
    bench::waitFor([] { return false; }, 500);
    // aloneSeconds is overwritten, not added up, so the second, warmed-up round is the one that is
    // kept.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer alone;
        alone.start();
        bool rendered = false;
        // Goes through the document's worker like other document requests; rendered is set by the
        // result callback, and the wait below must see it before the captured locals can go.
        document.async<bool>(
            [&] {
                renderAlone(pointer, *settings, navigator);
                return true;
            },
            [&](bool) { rendered = true; }, DocumentWorker::Normal, false, DocumentWorker::GeneralRequest);
        bench::waitFor([&] { return rendered; }, 3600000);
        run.aloneSeconds = alone.elapsed() / 1000.0;
    }
    // Comes after the lone renders, so that their memory does not count towards the job's peak,
    // and right before the starting size is read.
    resetPeak();
    const double before = bench::memory().now;
    // The counter keeps running across jobs and already holds the lone renders, so the job's share
    // is the difference between two readings.
    const quint64 renderedBefore = printjob::renderNanoseconds();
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
    run.renderSeconds = (printjob::renderNanoseconds() - renderedBefore) / 1e9;
    run.peakAbove = bench::memory().peak - before;
    run.bytes = outputFile.isEmpty() ? 0 : QFileInfo(outputFile).size();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before Application is constructed, as Qt picks its platform plug-in there. A
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100;
    // atoi gives 0 for text that is not a number, so this catches such input along with zero and
    // negative counts.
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
    int failures = 0;
    int id = 10;

    // Documents from the fixtures: text, images, OFD.
    const int few = qMax(1, n / 5);
    const QString text = dir.filePath(QStringLiteral("text.pdf"));
    const QString images = dir.filePath(QStringLiteral("images.pdf"));
    const QString ofd = dir.filePath(QStringLiteral("document.ofd"));
    if (!repeatFixture(factory.get(), QStringLiteral("pdf/pdflatex-4-pages.pdf"), n, text) ||
        !repeatFixture(factory.get(), QStringLiteral("pdf/cmyk-image.pdf"), few, images) ||
        !repeatFixture(factory.get(), QStringLiteral("ofd/containsJPEG.ofd"), few, ofd)) {
        std::fprintf(stderr, "could not make the documents from the fixtures in %s\n", LEXVANE_FIXTURES_DIR);
        return 1;
    }
    PrintSettings::PosterModeData poster;
    poster.tileScale = 2.0f;
    poster.overlap = 1.0f;
    poster.cropMark = true;
    PrintSettings::MultiPagesModeData four;
    four.rows = 2;
    four.columns = 2;
    // One table row. mode and data must belong together, since the data is unpacked by mode; range
    // is written as 1-N because the pages column is read from the number after the dash.
    struct Row {
        const char* name;
        QString path;
        int mode;
        QVariant data;
        QString range;
        int dpi;
    };
    const QVariant size = QVariant::fromValue(PrintSettings::SizeModeData());
    // With n = 100 the rows print 100, 20, 20, 10, 80, 5 and 5 pages. The 80 pages at four per
    // sheet make 20 sheets.
    const QList<Row> rows = {
        {"text PDF, size", text, PrintSettings::Size, size, QStringLiteral("1-%1").arg(n), 300},
        {"image PDF, size", images, PrintSettings::Size, size, QStringLiteral("1-%1").arg(few), 300},
        {"OFD, size", ofd, PrintSettings::Size, size, QStringLiteral("1-%1").arg(few), 300},
        {"text PDF, poster x2", text, PrintSettings::Poster, QVariant::fromValue(poster),
         QStringLiteral("1-%1").arg(qMax(1, few / 2)), 300},
        {"text PDF, 4 per sheet", text, PrintSettings::MultiPages, QVariant::fromValue(four),
         QStringLiteral("1-%1").arg(4 * few), 300},
        // The dialog's own resolution.
        {"text PDF, size, 1200 dpi", text, PrintSettings::Size, size, QStringLiteral("1-%1").arg(qMax(1, few / 4)),
         1200},
        {"image PDF, size, 1200 dpi", images, PrintSettings::Size, size, QStringLiteral("1-%1").arg(qMax(1, few / 4)),
         1200},
    };
    std::printf("job into a PDF file (300 dpi)     pages  sheets  job ms/sheet  render ms/sheet  job/render  "
                "render CPU ms/sheet  KiB/sheet  peak MiB\n");
    for (const Row& row : rows) {
        const QString out = dir.filePath(QStringLiteral("out-%1.pdf").arg(id));
        const Run run = printDocument(row.path, id++, QString(), out, row.dpi, row.mode, row.data, row.range);
        // Counted from the file the job wrote. A failed job may leave no readable file, so at
        // least 1 is used to keep the divisions below valid.
        const int sheets = qMax(1, pageCount(factory.get(), out));
        // A job of 30 s against 20 s of lone renders gives 1.50; 0 stands for no measured render
        // time.
        const double ratio = run.aloneSeconds > 0 ? run.seconds / run.aloneSeconds : 0;
        std::printf("%-33s %5d  %6d  %12.1f  %15.1f  %10.2f  %19.1f  %9.0f  %8.0f%s\n", row.name,
                    row.range.section(QLatin1Char('-'), -1).toInt(), sheets, run.seconds * 1000 / sheets,
                    run.aloneSeconds * 1000 / sheets, ratio, run.renderSeconds * 1000 / sheets,
                    run.bytes / 1024.0 / sheets, run.peakAbove,
                    run.printed ? (ratio <= 2 ? "" : " (over 2x)") : " (FAILED)");
        // Going over twice the render time is marked in the row but does not count as a failure; a
        // job that did not print does.
        failures += run.printed ? 0 : 1;
    }

    // Memory: n and 2n generated pages, then one poster page at 1200 dpi.
    Run runs[2];
    // Runs n pages, then 2n. If the job holds on to pages, the second peak grows with the count; a
    // ratio near 1 shows that memory does not depend on it.
    for (int k = 0; k < 2; ++k) {
        const int pages = n * (k + 1);
        const QString path = dir.filePath(QStringLiteral("doc-%1.pdf").arg(pages));
        if (!bench::generate(factory.get(), pages, false, path))
            return 1;
        runs[k] = printDocument(path, id++, QString(), dir.filePath(QStringLiteral("out-%1.pdf").arg(pages)), 300,
                                PrintSettings::Size, size, QStringLiteral("1-%1").arg(pages));
        std::printf("size mode, %4d generated pages at 300 dpi: %.1f ms/page, peak +%.0f MiB%s\n", pages,
                    runs[k].seconds * 1000 / pages, runs[k].peakAbove, runs[k].printed ? "" : " (FAILED)");
        failures += runs[k].printed ? 0 : 1;
    }
    const double ratio = runs[0].peakAbove > 0 ? runs[1].peakAbove / runs[0].peakAbove : 0;
    std::printf("peak 2n / n: %.2f (target <= 1.05)\n", ratio);
    const QString one = dir.filePath(QStringLiteral("doc-1.pdf"));
    if (!bench::generate(factory.get(), 1, false, one))
        return 1;
    // The rows above hold their own copy of the poster data in a QVariant, so this change touches
    // the following job alone.
    poster.cropMark = false;
    const Run big = printDocument(one, id++, QString(), dir.filePath(QStringLiteral("poster.pdf")), 1200,
                                  PrintSettings::Poster, QVariant::fromValue(poster), QStringLiteral("1"));
    // One A4 tile at 1200 dpi as 32-bit colour.
    const QSize tile = pageSizePixels(QPageSize(QPageSize::A4), 1200);
    // An A4 sheet at 1200 dpi is about 9921 by 14031 pixels, which at 4 bytes each is about 531
    // MiB, so the target of four tiles is about 2124 MiB.
    const double tileMiB = double(tile.width()) * tile.height() * 4 / (1024 * 1024);
    std::printf("poster x2 at 1200 dpi: %.1f s (render %.1f s), peak +%.0f MiB, one tile bitmap %.0f MiB "
                "(target < 4 tiles = %.0f MiB)%s\n",
                big.seconds, big.renderSeconds, big.peakAbove, tileMiB, 4 * tileMiB, big.printed ? "" : " (FAILED)");
    failures += big.printed ? 0 : 1;

    // The text PDF handed to the default queue: the cost of giving the queue the job.
    const QString printer = QPrinterInfo::defaultPrinterName();
    // The name is empty when the system has no default printer; the row is then skipped without
    // counting as a failure.
    if (!printer.isEmpty()) {
        // A printer name with an empty output path sends the job to the queue, so there is no file
        // to count sheets in and the figures are per page.
        const Run queued = printDocument(text, id++, printer, QString(), 300, PrintSettings::Size, size,
                                         QStringLiteral("1-%1").arg(n));
        std::printf("text PDF, size, %d pages to queue %s: %.1f ms/page, render %.1f ms/page, job/render %.2f%s\n",
                    n, qPrintable(printer), queued.seconds * 1000 / n, queued.aloneSeconds * 1000 / n,
                    queued.aloneSeconds > 0 ? queued.seconds / queued.aloneSeconds : 0.0,
                    queued.printed ? "" : " (FAILED)");
        failures += queued.printed ? 0 : 1;
    } else {
        std::printf("no default print queue: the queue row is left out\n");
    }
    // A QThread must not be destroyed while it is still running, so the worker is stopped before
    // workerThread goes out of scope.
    stopDocumentWorker(&workerThread);
    // The exit code is the number of jobs that did not print, at most 11: seven rows, two memory
    // runs, the large poster and the queue.
    return failures;
}
