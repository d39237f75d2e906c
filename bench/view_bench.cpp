// The page view on large documents, headless: time from the open call to the first page image
// painted (against the engine alone on the same page area), pixels rendered against pixels
// shown while scrolling through 100 pages at 100 % and at 400 %, and peak memory.
//   view_bench [PDF_PAGES=2000] [OFD_PAGES=500] [SCROLL_PAGES=100]
//   view_bench --first-page FILE      (the first-page figures of one file only: with the default
//                                      preferences and with "preference.json" set to fit page)
// The documents are generated: a PDF written by hand, opened and saved again by the engine
// (SaveAsPdf), and an OFD saved by the engine from a PDF of its own (SaveAsOfd).
#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include "app/AppPreference.h"
#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"
#include "document/DocumentWorkerThread.h"
#include "document/PDFFileStream.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <kestrum/kestrum.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

using namespace nsKestrum;

namespace {

using bench::Memory;
using bench::generate;
using bench::memory;
using bench::waitFor;

// The part of the page on the viewport, in device pixels.
QRectF onScreen(DocumentGraphicsView* view, PageGraphicsItem* page)
{
    const QRectF viewport = view->viewport()->rect();
    return QRectF(view->mapFromScene(page->sceneBoundingRect()).boundingRect()).intersected(viewport);
}

// Every page on the viewport holds the image of exactly its exposed part. (The visible list
// also holds pages that touch only the strip under the horizontal scroll bar.)
bool visiblePagesRendered(DocumentGraphicsView* view)
{
    const QList<PageGraphicsItem*> pages = view->visiblePageItems();
    if (pages.isEmpty())
        return false;
    for (PageGraphicsItem* page : pages) {
        // Slivers under one pixel are not rendered.
        const QRectF part = onScreen(view, page);
        if (part.width() < 1 || part.height() < 1)
            continue;
        if (!page->isImageReady() || page->exposedRect().isEmpty())
            return false;
        const QRectF a = page->imageRect();
        const QRectF b = page->exposedRect();
        if (std::abs(a.left() - b.left()) > 0.5 || std::abs(a.top() - b.top()) > 0.5
            || std::abs(a.width() - b.width()) > 0.5 || std::abs(a.height() - b.height()) > 0.5)
            return false;
    }
    return true;
}

// Device pixels of the viewport covered by pages.
double shownPixels(DocumentGraphicsView* view)
{
    double area = 0;
    for (PageGraphicsItem* page : view->visiblePageItems()) {
        const QRectF part = onScreen(view, page);
        area += part.width() * part.height();
    }
    return area;
}

using bench::OpenView;

struct FirstPage {
    bool ok = false;
    double openMs = 0;
    double firstImageMs = 0;
    double viewMs = 0;
    QRectF area; // item space of page 0
    double scale = 0;
};

FirstPage openInView(OpenView& v, const QString& path, int id)
{
    FirstPage result;
    QElapsedTimer timer;
    timer.start();
    v.document = std::make_unique<DocumentDetail>(nullptr);
    bool opened = false;
    bool answered = false;
    QObject::connect(v.document.get(), &DocumentDetail::openResultNotify, [&](bool success) {
        opened = success;
        answered = true;
    });
    if (!v.document->openDocument(path, false) || !waitFor([&] { return answered; }, 60000) || !opened)
        return result;
    result.openMs = timer.nsecsElapsed() / 1e6;
    v.document->setId(id);
    DocumentWorker::instance()->setCurrentDocument(id);
    v.document->displayController()->setPageCount(v.document->pageCount());
    v.scene = std::make_unique<DocumentGraphicsScene>(v.document.get(), nullptr);
    v.view = std::make_unique<DocumentGraphicsView>(v.document.get(), nullptr);
    v.view->setScene(v.scene.get());
    v.view->setupMainView();
    v.view->resize(1000, 800);
    v.view->show();
    // The stored view state and the user's default zoom and layout, as the document area applies them.
    v.document->restoreDisplayState();
    DisplayController* display = v.document->displayController();
    v.view->setPageMode(display->pageMode(), display->scaleMode(), display->scaleFactor(), display->pageIndex());
    result.viewMs = timer.nsecsElapsed() / 1e6;
    PageGraphicsItem* first = v.scene->pageItem(0);
    if (!waitFor([&] { return first && first->isImageReady(); }, 60000))
        return result;
    v.view->viewport()->repaint();
    result.firstImageMs = timer.nsecsElapsed() / 1e6;
    result.area = first->imageRect();
    result.scale = first->imageScale();
    result.ok = true;
    return result;
}

// The same page area through the engine alone: from the open call on, and the render alone.
struct EngineFirstPage {
    double totalMs = -1;
    double renderMs = -1;
};

EngineFirstPage engineFirstPage(IPDFFactory* factory, const QString& path, const QRectF& area, double scale)
{
    EngineFirstPage result;
    QElapsedTimer timer;
    timer.start();
    PdfAutoPtr<PDFFileStream> stream = createPDFFileStream(path);
    PdfAutoPtr<IPDFDocument> doc(factory->CreateDocument());
    if (!stream->open(QIODevice::ReadOnly) || doc->Open(stream.get(), nullptr, 0) != IPDFDocument::OpenSuccess)
        return result;
    const qint64 opened = timer.nsecsElapsed();
    PdfAutoPtr<IPDFDocPages> pages(doc->GetPages());
    PdfAutoPtr<IPDFDocPage> page(pages->GetPage(0));
    PdfAutoPtr<IPDFRenderer> renderer(factory->GetRenderer());
    const PdfSizeF size = page->GetSize();
    const QRectF pixels(area.x() * scale, area.y() * scale, area.width() * scale, area.height() * scale);
    PdfAutoPtr<IPDFBitmap> bitmap(
        renderer->CreateBitmap(32, unsigned(std::ceil(pixels.width())), unsigned(std::ceil(pixels.height())), 0));
    bitmap->Fill(0xFFFFFFFF);
    PdfAutoPtr<IPDFDevice> device(renderer->CreateDevice(bitmap.get()));
    const PdfMatrix m = page->GetRenderMatrix(0, float(-pixels.x()), float(-pixels.y()), float(size.width * scale),
                                              float(size.height * scale));
    if (!renderer->RenderPage(page.get(), 7, 0, device.get(), m, nullptr))
        return result;
    result.totalMs = timer.nsecsElapsed() / 1e6;
    result.renderMs = (timer.nsecsElapsed() - opened) / 1e6;
    return result;
}

struct ScrollFigures {
    double rendered = 0;
    double shown = 0;
    int steps = 0;
    int pages = 0;
    double seconds = 0;
    int unsettled = 0;
};

// Scrolls down by 90 % of the viewport at a time until `pages` pages went by, letting every
// step's visible pages finish their renders.
ScrollFigures scrollThrough(OpenView& v, int percent, int pages)
{
    ScrollFigures figures;
    v.document->displayController()->setScale(0, percent);
    v.view->gotoPage(0, QPointF(0, 0));
    v.view->viewport()->repaint();
    waitFor([&] { return visiblePagesRendered(v.view.get()); }, 30000);
    const quint64 before = DocumentRenderer::renderedPixelCount();
    QElapsedTimer timer;
    timer.start();
    QScrollBar* bar = v.view->verticalScrollBar();
    const int step = v.view->viewport()->height() * 9 / 10;
    while (v.view->currentPageIndex() < pages && bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + step);
        v.view->viewport()->repaint();
        // Arriving images repaint their pages by themselves.
        if (!waitFor([&] { return visiblePagesRendered(v.view.get()); }, 30000))
            ++figures.unsettled;
        figures.shown += shownPixels(v.view.get());
        ++figures.steps;
    }
    figures.seconds = timer.nsecsElapsed() / 1e9;
    figures.rendered = double(DocumentRenderer::renderedPixelCount() - before);
    figures.pages = v.view->currentPageIndex();
    return figures;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values[values.size() / 2];
}

// The first-page figures are medians of `runs` opens, each of a fresh document object; the
// scrolling runs on the last one (none when scrollPages is 0).
// Returns the median time from the open call to the first page painted.
double report(const char* name, IPDFFactory* factory, const QString& path, int id, int scrollPages, int runs)
{
    QVector<double> view, open, scene, engine, paint, render;
    std::unique_ptr<OpenView> last;
    for (int run = 0; run < runs; ++run) {
        last.reset();
        last = std::make_unique<OpenView>();
        const FirstPage first = openInView(*last, path, id + run * 10);
        if (!first.ok) {
            std::printf("%s: could not open %s\n", name, qPrintable(path));
            return 0;
        }
        view << first.firstImageMs;
        open << first.openMs;
        scene << first.viewMs - first.openMs;
        paint << first.firstImageMs - first.viewMs;
        const EngineFirstPage alone = engineFirstPage(factory, path, first.area, first.scale);
        engine << alone.totalMs;
        render << alone.renderMs;
    }
    OpenView& v = *last;
    std::printf("%s, %d pages (%.1f MiB file); first page: median of %d opens\n", name, v.document->pageCount(),
                QFileInfo(path).size() / 1048576.0, runs);
    std::printf("  open call to first page image painted: %8.1f ms (open %.1f ms, scene and view %.1f ms)\n",
                median(view), median(open), median(scene));
    std::printf("  engine alone, same page area:          %8.1f ms\n", median(engine));
    std::printf("  ratio view / engine:                   %8.2f\n",
                median(engine) > 0 ? median(view) / median(engine) : 0.0);
    std::printf("  view set up to image painted:          %8.1f ms; the engine's render alone %.1f ms; ratio paint / render: %.2f\n",
                median(paint), median(render), median(render) > 0 ? median(paint) / median(render) : 0.0);
    for (int percent : {100, 400}) {
        if (scrollPages <= 0)
            break;
        const ScrollFigures s = scrollThrough(v, percent, scrollPages);
        std::printf("  scrolling %d pages at %d %%: %d steps in %.1f s, rendered %.1f MPx, shown %.1f MPx, "
                    "rendered / shown %.3f%s\n",
                    s.pages, percent, s.steps, s.seconds, s.rendered / 1e6, s.shown / 1e6,
                    s.shown > 0 ? s.rendered / s.shown : 0.0,
                    s.unsettled ? qPrintable(QStringLiteral(" (%1 steps did not settle)").arg(s.unsettled)) : "");
    }
    const Memory m = memory();
    std::printf("  memory: peak %.1f MiB, now %.1f MiB\n", m.peak, m.now);
    return median(view);
}

// The generated documents: first page, scrolling and memory.
bool runAll(IPDFFactory* factory, const QTemporaryDir& home, int pdfPages, int ofdPages, int scrollPages);

} // namespace

int main(int argc, char** argv)
{
    const bool onePage = argc > 2 && std::strcmp(argv[1], "--first-page") == 0;
    const QString onePageFile = onePage ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
    const int pdfPages = argc > 1 && !onePage ? std::atoi(argv[1]) : 2000;
    const int ofdPages = argc > 2 && !onePage ? std::atoi(argv[2]) : 500;
    const int scrollPages = argc > 3 && !onePage ? std::atoi(argv[3]) : 100;
    if (pdfPages <= 0 || ofdPages <= 0 || scrollPages <= 0 || (onePage && !QFileInfo::exists(onePageFile))) {
        std::fprintf(stderr, "usage: %s [PDF_PAGES=2000] [OFD_PAGES=500] [SCROLL_PAGES=100] | --first-page FILE\n",
                     argv[0]);
        return 2;
    }
    // Headless, and with working copies and settings in a folder of the run's own.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    bench::runHeadlessIn(home.path());
    int appArgc = 1;
    Application app(appArgc, argv);
    PdfAutoPtr<IPDFFactory> factory = app.pdfFactory();

    // The worker runs on a thread of its own, as at start-up.
    QThread workerThread;
    startDocumentWorker(&workerThread);

    if (onePage) {
        const QString& path = onePageFile;
        // Fonts and the renderer are loaded once before anything is timed.
        engineFirstPage(factory.get(), path, QRectF(0, 0, 100, 100), 1.0);
        const QString name = QFileInfo(path).fileName();
        const double plain = report(qPrintable(name + QStringLiteral(", default zoom")), factory.get(), path, 1, 0, 5);
        // The user's default zoom "适合页面", stored in preference.json.
        AppPreference::instance()->setScaleMode(AppPreference::FitPage);
        const double fitPage = report(qPrintable(name + QStringLiteral(", preference fit page")), factory.get(), path,
                                      2, 0, 5);
        std::printf("first page painted: default %.1f ms, fit page %.1f ms, ratio %.2f\n", plain, fitPage,
                    plain > 0 ? fitPage / plain : 0.0);
    } else if (!runAll(factory.get(), home, pdfPages, ofdPages, scrollPages)) {
        return 1;
    }

    stopDocumentWorker(&workerThread);
    return 0;
}

namespace {

bool runAll(IPDFFactory* factory, const QTemporaryDir& home, int pdfPages, int ofdPages, int scrollPages)
{
    const QString small = home.filePath(QStringLiteral("small.pdf"));
    const QString pdf = home.filePath(QStringLiteral("large.pdf"));
    const QString ofd = home.filePath(QStringLiteral("large.ofd"));
    QElapsedTimer timer;
    timer.start();
    if (!generate(factory, 1, false, small) || !generate(factory, pdfPages, false, pdf)
        || !generate(factory, ofdPages, true, ofd)) {
        std::fprintf(stderr, "cannot generate the documents\n");
        return false;
    }
    std::printf("generated the documents in %.1f s\n", timer.nsecsElapsed() / 1e9);
    // Fonts and the renderer are loaded once before anything is timed.
    engineFirstPage(factory, small, QRectF(0, 0, 595, 842), 1.0);

    const int runs = 5;
    report("PDF", factory, pdf, 1, scrollPages, runs);
    report("OFD", factory, ofd, 2, scrollPages, runs);
    {
        QVector<double> view, engine;
        for (int run = 0; run < runs; ++run) {
            OpenView v;
            const FirstPage first = openInView(v, small, 3 + run * 10);
            if (!first.ok)
                break;
            view << first.firstImageMs;
            engine << engineFirstPage(factory, small, first.area, first.scale).totalMs;
        }
        std::printf("small PDF, 1 page: open call to first page image painted %.1f ms, engine alone %.1f ms "
                    "(medians of %d)\n",
                    median(view), median(engine), runs);
    }
    return true;
}

} // namespace
