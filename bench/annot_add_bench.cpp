// Adding rectangles one by one to one page of the program's view, as the rectangle tool does:
// the annotation made on the worker, its add command pushed, and the wait until the command's
// view step (page layer, list notification, journal) has run, then until the page's new image
// is drawn. Prints for a PDF and an OFD page the time of the first adds and of the adds around
// the Nth (processor time), with the page's new image and without, and their ratios.
//   annot_add_bench [N=1000]
#include "BenchSupport.h"
#include "ViewBenchSupport.h"

#include "annotation/AnnotationCreator.h"
#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "document/DocumentWorker.h"
#include "document/DocumentWorkerThread.h"
#include "history/BackupRegistry.h"
#include "tools/AnnotationCreation.h"
#include "view/DisplayController.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"

#include <ctime>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace nsKestrum;

namespace {

using bench::OpenView;

bool openInView(OpenView& v, const QString& path, int id)
{
    if (!bench::openInView(v, path, id, 60000))
        return false;
    BackupRegistry::instance()->attach(v.document.get());
    PageGraphicsItem* first = v.scene->pageItem(0);
    return bench::waitFor([&] { return first && first->isImageReady(); }, 60000);
}

// Waits until everything queued on the document so far, and the view steps it posted, ran.
bool settle(DocumentDetail* document)
{
    auto done = std::make_shared<bool>(false);
    document->async<void>([] {}, [done] { *done = true; });
    return bench::waitFor([done] { return *done; }, 60000);
}

QRectF cell(int i)
{
    const double x = 20 + (i % 40) * 14, y = 20 + ((i / 40) % 57) * 14;
    return QRectF(x, y, 12, 12);
}

// Milliseconds of processor time of the process (both threads): other load on the machine
// disturbs it least.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Times {
    std::vector<double> command; // the add's own steps
    std::vector<double> shown;   // up to the new image
};

// Milliseconds of each add, in order; empty when one failed.
Times addRectangles(const QString& path, int id, int n)
{
    OpenView v;
    if (!openInView(v, path, id))
        return {};
    DocumentDetail* document = v.document.get();
    PageGraphicsItem* page = v.scene->pageItem(0);
    Times times;
    for (int i = 0; i < n; ++i) {
        const QRectF rect = cell(i);
        const double start = cpuMs();
        const PageAnnotation::Ptr created = AnnotationCreation::createOnWorker(
            document, page, [rect](AnnotationCreator& c) { return c.createRectangle(rect); });
        if (!AnnotationCreation::add(document, created, false) || !settle(document))
            return {};
        times.command.push_back(cpuMs() - start);
        // The page's render, queued by the view step, runs before anything queued now.
        if (!settle(document))
            return {};
        times.shown.push_back(cpuMs() - start);
    }
    return times;
}

// Medians of 20 adds at either end. (The very first add opens the journal: it is left out.)
void report(const char* name, const char* part, const std::vector<double>& times)
{
    const std::vector<double> first(times.begin() + 1, times.begin() + 21);
    const std::vector<double> last(times.end() - 20, times.end());
    const double a = median(first), b = median(last);
    std::printf("%s, %s: first add %.2f ms, add %zu %.2f ms, ratio last / first: %.2f\n", name, part, a,
                times.size(), b, a > 0 ? b / a : 0.0);
}

void report(const char* name, const Times& times)
{
    if (times.shown.size() < 40) {
        std::printf("%s: failed\n", name);
        return;
    }
    report(name, "add with its new page image", times.shown);
    report(name, "add alone", times.command);
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (n < 40) {
        std::fprintf(stderr, "usage: %s [N=1000, at least 40]\n", argv[0]);
        return 2;
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    bench::runHeadlessIn(home.path());
    int appArgc = 1;
    Application app(appArgc, argv);
    PdfAutoPtr<IPDFFactory> factory = app.pdfFactory();

    QThread workerThread;
    startDocumentWorker(&workerThread);

    const QString pdf = home.filePath(QStringLiteral("page.pdf"));
    const QString ofd = home.filePath(QStringLiteral("page.ofd"));
    int status = 0;
    if (!bench::generate(factory.get(), 1, false, pdf) || !bench::generate(factory.get(), 1, true, ofd)) {
        std::fprintf(stderr, "cannot generate the documents\n");
        status = 1;
    } else {
        report("pdf", addRectangles(pdf, 1, n));
        report("ofd", addRectangles(ofd, 2, n));
    }

    stopDocumentWorker(&workerThread);
    return status;
}
