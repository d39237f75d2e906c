// The thumbnail grids' benchmark, shared by the thumbnail panel and the page organiser: a
// large document opened headless in the real document area; time from showing the grid to
// every visible thumbnail shown, then the grid scrolled from its first row to its last, a
// screenful at a time, each step settled: thumbnails rendered against thumbnails that came
// into sight, images held, and memory.
// The documents are generated as the page view's benchmark makes them: a PDF written by hand
// and saved again by the engine, and an OFD saved by the engine (SaveAsPdf, SaveAsOfd).
#pragma once

#include "BenchSupport.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"
#include "document/DocumentWorkerThread.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsView.h"
#include "view/DocumentMainView.h"
#include "view/PageGraphicsItem.h"
#include "window/DocumentArea.h"
#include "window/WindowContext.h"

#include <kestrum/kestrum.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace bench {

// Every row of the thumbnail range holds its rendered image.
template <typename Model>
bool thumbnailRangeShown(DocumentDetail* document, Model* model)
{
    const IndexRange range = document->displayController()->thumbnailVisibleRange();
    if (range.first < 0)
        return false;
    const QList<int> cached = model->cachedPages();
    for (int page = range.first; page <= range.last; ++page) {
        if (!cached.contains(page))
            return false;
    }
    return true;
}

// showPanel brings the grid up in the window and answers its model and list.
template <typename Model>
void reportThumbnailGrid(const char* name, const QString& path, const char* startLabel,
                         const std::function<std::pair<Model*, QListView*>(WindowContext&, DocumentItemWidget*)>& showPanel)
{
    WindowContext window(nullptr);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new DocumentStackedWidget(&window);
    layout->addWidget(area);
    window.resize(1200, 800);
    window.show();

    DocumentDetail* document = nullptr;
    QObject::connect(&window, &WindowContext::documentOpened, [&](DocumentDetail* opened) { document = opened; });
    window.openDocuments({path});
    if (!waitFor([&] { return document != nullptr; }, 120000)) {
        std::printf("%s: could not open %s\n", name, qPrintable(path));
        return;
    }
    DocumentItemWidget* page = area->itemWidget(document);
    DocumentGraphicsView* view = page->mainView()->documentView();
    waitFor([&] { return view->currentPageItem() && view->currentPageItem()->isImageReady(); }, 60000);
    const Memory opened = memory();
    QElapsedTimer timer;
    timer.start();
    const std::pair<Model*, QListView*> panel = showPanel(window, page);
    Model* model = panel.first;
    QListView* listView = panel.second;
    const bool shown = waitFor([&] { return thumbnailRangeShown(document, model); }, 60000);
    const double firstMs = timer.nsecsElapsed() / 1e6;
    const IndexRange firstRange = document->displayController()->thumbnailVisibleRange();

    // A screenful at a time from the first row to the last, every step settled.
    const quint64 pixelsBefore = DocumentRenderer::renderedPixelCount();
    QScrollBar* bar = listView->verticalScrollBar();
    const int step = listView->viewport()->height();
    int steps = 0;
    int unsettled = 0;
    int cameIntoSight = firstRange.last - firstRange.first + 1;
    int lastSeen = firstRange.last;
    int heldMost = 0;
    double peakNow = 0;
    timer.restart();
    while (bar->value() < bar->maximum()) {
        bar->setValue(std::min(bar->maximum(), bar->value() + step));
        ++steps;
        if (!waitFor([&] { return thumbnailRangeShown(document, model); }, 30000))
            ++unsettled;
        const IndexRange range = document->displayController()->thumbnailVisibleRange();
        cameIntoSight += std::max(0, range.last - std::max(lastSeen, range.first - 1));
        lastSeen = std::max(lastSeen, range.last);
        heldMost = std::max(heldMost, model->cachedPages().size());
        peakNow = std::max(peakNow, memory().now);
    }
    const double scrollSeconds = timer.nsecsElapsed() / 1e9;
    const QImage sample = model->data(model->index(0), Model::ThumbnailRole).template value<QImage>();
    const double perThumbnail = double(sample.width()) * sample.height();
    const double rendered = double(DocumentRenderer::renderedPixelCount() - pixelsBefore) / perThumbnail;
    const Memory end = memory();

    std::printf("%s, %d pages\n", name, document->pageCount());
    std::printf("  %s to visible thumbnails shown: %8.1f ms (rows %d-%d%s)\n", startLabel, firstMs, firstRange.first,
                firstRange.last, shown ? "" : ", did not settle");
    std::printf("  scrolled end to end: %d steps in %.1f s (%.1f ms a step)%s\n", steps, scrollSeconds,
                steps ? scrollSeconds * 1000 / steps : 0.0,
                unsettled ? qPrintable(QStringLiteral(", %1 steps did not settle").arg(unsettled)) : "");
    std::printf("  thumbnails rendered %.0f for %d that came into sight; images held at most %d\n", rendered,
                cameIntoSight, heldMost);
    std::printf("  memory: %.1f MiB with the document open, at most %.1f MiB while scrolling, %.1f MiB after "
                "(process peak %.1f MiB)\n",
                opened.now, peakNow, end.now, end.peak);
    window.closeAllDocuments();
}

// Parses [PAGES=2000] [pdf|ofd], generates the documents and reports each format.
inline int runThumbnailGridBench(int argc, char** argv, const std::function<void(const char*, const QString&)>& report)
{
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
    const QString only = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    if (pages <= 0 || (!only.isEmpty() && only != QLatin1String("pdf") && only != QLatin1String("ofd"))) {
        std::fprintf(stderr, "usage: %s [PAGES=2000] [pdf|ofd]\n", argv[0]);
        return 2;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    runHeadlessIn(home.path());
    int appArgc = 1;
    Application app(appArgc, argv);
    QThread workerThread;
    startDocumentWorker(&workerThread);

    const QString pdf = home.filePath(QStringLiteral("large.pdf"));
    const QString ofd = home.filePath(QStringLiteral("large.ofd"));
    QElapsedTimer timer;
    timer.start();
    if ((only != QLatin1String("ofd") && !generate(app.pdfFactory().get(), pages, false, pdf))
        || (only != QLatin1String("pdf") && !generate(app.pdfFactory().get(), pages, true, ofd))) {
        std::fprintf(stderr, "cannot generate the documents\n");
        return 1;
    }
    std::printf("generated the documents in %.1f s\n", timer.nsecsElapsed() / 1e9);

    if (only != QLatin1String("ofd"))
        report("PDF", pdf);
    if (only != QLatin1String("pdf"))
        report("OFD", ofd);

    stopDocumentWorker(&workerThread);
    return 0;
}

} // namespace bench
