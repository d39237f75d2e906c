// The find box on large generated documents, headless: time from the search to the first hit
// shown, against the engine's own text search over the same pages, and peak memory, with the
// first hit in the middle and on the last page. Each figure comes from a process of its own, so
// that peak memory belongs to one search and neither side profits from the other's caches.
//   find_bench [PDF_PAGES=2000] [OFD_PAGES=500] [RUNS=3]
// The documents are those of view_bench: a hand-written PDF saved again by the engine as PDF
// and as OFD; every page has lines ending in "page <n>.", so "page 1000." is on page 1000 only.
#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include "app/Application.h"
#include "dialogs/FindAndReplaceDialog.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/DocumentWorkerThread.h"
#include "document/PDFFileStream.h"
#include "document/PdfConversions.h"
#include "view/DisplayController.h"

#include <kestrum/kestrum.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace nsKestrum;

namespace {

struct Figures {
    double findMs = -1;        // the find box: search to first hit shown
    double enginePagesMs = -1; // the engine over every page of the document
    double engineToHitMs = -1; // the engine over the pages up to the first hit, as the find box
    double peakMiB = -1;       // the process's peak after the find box's search
    bool ok = false;
};

// The engine alone, on a document of its own: every page searched in order, with the time at
// which the first hit's page was done.
void engineSearch(IPDFFactory* factory, const QString& path, const QString& needle, Figures& figures)
{
    const PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    if (!stream || !stream->open(QIODevice::ReadOnly))
        return;
    const PdfAutoPtr<IPDFDocument> document(factory->CreateDocument());
    if (!document || document->Open(stream.get(), "", 0) != IPDFDocument::OpenSuccess)
        return;
    const PdfAutoPtr<IPDFDocPages> pages(document->GetPages());
    const auto text = toPdfWideString(needle);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < pages->GetCount(); ++i) {
        const PdfAutoPtr<IPDFDocPage> page(pages->GetPage(i));
        const PdfAutoPtr<IPDFTextSearch> search(page ? page->GetTextSearch() : nullptr);
        if (search && search->Start(text.get(), false, false, 0) && search->FindNext() && figures.engineToHitMs < 0)
            figures.engineToHitMs = timer.nsecsElapsed() / 1e6;
    }
    figures.enginePagesMs = timer.nsecsElapsed() / 1e6;
}

// One search in this process: the find box's, or with engine set the engine's alone.
int runCase(IPDFFactory* factory, const QString& path, int hitPage, bool engine)
{
    const QString needle = QStringLiteral("page %1.").arg(hitPage);
    Figures figures;
    if (engine) {
        engineSearch(factory, path, needle, figures);
    } else {
        bench::OpenView v;
        if (!bench::openInView(v, path, 1, 120000))
            return 1;
        FindAndReplaceDialog dialog(v.document.get(), nullptr);
        dialog.findChild<QLineEdit*>()->setText(needle);
        QElapsedTimer timer;
        int shownPage = -1;
        QObject::connect(&dialog, &FindAndReplaceDialog::showHitRequested, [&](int pageIndex, const QRectF&) {
            if (shownPage < 0) {
                shownPage = pageIndex;
                figures.findMs = timer.nsecsElapsed() / 1e6;
            }
        });
        timer.start();
        dialog.search(false);
        figures.peakMiB = bench::memory().peak;
        if (shownPage != hitPage - 1) {
            std::fprintf(stderr, "first hit on page index %d, not %d\n", shownPage, hitPage - 1);
            return 1;
        }
    }
    std::printf("FIGURES %.1f %.1f %.1f %.1f\n", figures.findMs, figures.enginePagesMs, figures.engineToHitMs,
                figures.peakMiB);
    return 0;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// The medians of runs child processes for one document and hit page: the find box and the
// engine alternate, each in a fresh process.
Figures measure(const char* program, const QString& path, int hitPage, int runs)
{
    QVector<double> find, pages, toHit, peak;
    for (int run = 0; run < 2 * runs; ++run) {
        const bool engine = run % 2 == 1;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(program),
                    {engine ? QStringLiteral("--engine") : QStringLiteral("--case"), path, QString::number(hitPage)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0)
            return Figures();
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() != 5 || parts[0] != "FIGURES")
                continue;
            if (engine) {
                pages << parts[2].toDouble();
                toHit << parts[3].toDouble();
            } else {
                find << parts[1].toDouble();
                peak << parts[4].toDouble();
            }
        }
    }
    Figures result;
    result.findMs = median(find);
    result.enginePagesMs = median(pages);
    result.engineToHitMs = median(toHit);
    result.peakMiB = median(peak);
    result.ok = find.size() == runs && pages.size() == runs;
    return result;
}

void report(const char* name, const Figures& middle, const Figures& last, int middlePage, int lastPage)
{
    for (const auto& [figures, page] : {std::make_pair(middle, middlePage), std::make_pair(last, lastPage)}) {
        std::printf("%s, first hit on page %d: find box %.1f ms, engine over the same pages %.1f ms (ratio %.2f), "
                    "engine over the whole document %.1f ms, peak %.1f MiB\n",
                    name, page, figures.findMs, figures.engineToHitMs,
                    figures.engineToHitMs > 0 ? figures.findMs / figures.engineToHitMs : 0.0, figures.enginePagesMs,
                    figures.peakMiB);
    }
    std::printf("%s: peak with the hit on the last page / on the middle page: %.2f\n", name,
                middle.peakMiB > 0 ? last.peakMiB / middle.peakMiB : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    const bool engineCase = argc > 3 && std::strcmp(argv[1], "--engine") == 0;
    const bool oneCase = engineCase || (argc > 3 && std::strcmp(argv[1], "--case") == 0);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    bench::runHeadlessIn(home.path());
    int appArgc = 1;
    Application app(appArgc, argv);
    PdfAutoPtr<IPDFFactory> factory = app.pdfFactory();
    QThread workerThread;
    startDocumentWorker(&workerThread);
    int result = 0;
    if (oneCase) {
        result = runCase(factory.get(), QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), engineCase);
    } else {
        const int pdfPages = argc > 1 ? std::atoi(argv[1]) : 2000;
        const int ofdPages = argc > 2 ? std::atoi(argv[2]) : 500;
        const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
        const QString pdf = home.filePath(QStringLiteral("large.pdf"));
        const QString ofd = home.filePath(QStringLiteral("large.ofd"));
        if (pdfPages < 2 || ofdPages < 2 || runs < 1 || !bench::generate(factory.get(), pdfPages, false, pdf)
            || !bench::generate(factory.get(), ofdPages, true, ofd)) {
            std::fprintf(stderr, "usage: %s [PDF_PAGES=2000] [OFD_PAGES=500] [RUNS=3]\n", argv[0]);
            result = 1;
        } else {
            const Figures pdfMiddle = measure(argv[0], pdf, pdfPages / 2, runs);
            const Figures pdfLast = measure(argv[0], pdf, pdfPages, runs);
            const Figures ofdMiddle = measure(argv[0], ofd, ofdPages / 2, runs);
            const Figures ofdLast = measure(argv[0], ofd, ofdPages, runs);
            if (!pdfMiddle.ok || !pdfLast.ok || !ofdMiddle.ok || !ofdLast.ok) {
                std::fprintf(stderr, "a search failed\n");
                result = 1;
            } else {
                report("PDF", pdfMiddle, pdfLast, pdfPages / 2, pdfPages);
                report("OFD", ofdMiddle, ofdLast, ofdPages / 2, ofdPages);
            }
        }
    }
    stopDocumentWorker(&workerThread);
    return result;
}
