// The plug-in from the browser's first call to the first page painted, against the desktop
// program's window on the same file:
//   plugin_bench FILE
// Each of five runs in one process: NP_Initialize, NPP_New and NPP_SetWindow until the window
// has painted itself; then, taking turns at going first, the page script's openFile (the file
// served from a loopback server of an allowed origin) until the first page's image is painted,
// the same file streamed by the browser until its first page is painted, and a desktop window
// of the core library (with the document worker the plug-in runs) opening a local copy until
// its first page is painted. NPP_Destroy and NP_Shutdown end the run. The figures are medians;
// the bare page view of `view_bench --first-page FILE` is run beside when it is built. Then 200
// page views in one initialised plug-in, as a browser navigating from page to page: NPP_New,
// NPP_SetWindow, openFile until the first page is painted, NPP_Destroy until the window has
// gone; the resident size after 1, 20, 40, 60, 80, 100, 150 and 200 views, and the growth per
// view from 20 to 100 and from 100 to 200. Run under an X server (Xvfb).
#include "BenchSupport.h"
#include "HttpServer.h"
#include "PluginHost.h"

#include "document/DocumentDetail.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "window/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

WindowContext* pluginContext()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("lexvane::plugin::MainWindow"))
            return qobject_cast<WindowContext*>(widget);
    }
    return nullptr;
}

bool firstPagePainted(WindowContext* context)
{
    DocumentDetail* document = context ? context->activeDocument() : nullptr;
    auto* view = document ? qobject_cast<DocumentGraphicsView*>(document->view()) : nullptr;
    auto* scene = view ? qobject_cast<DocumentGraphicsScene*>(view->scene()) : nullptr;
    PageGraphicsItem* first = scene ? scene->pageItem(0) : nullptr;
    return first && first->isImageReady();
}

// Notes the first paint of the window or any widget in it.
struct PaintWatch : QObject {
    QWidget* window = nullptr;
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && (widget == window || window->isAncestorOf(widget)))
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Shown and painted (painted is then the time taken), then nothing left in the event queue
// for a moment.
bool settle(QWidget* window, double* paintedMs = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    PaintWatch watch;
    watch.window = window;
    qApp->installEventFilter(&watch);
    const bool painted = bench::waitFor([&] { return window->isVisible() && watch.painted; }, 20000);
    qApp->removeEventFilter(&watch);
    if (paintedMs)
        *paintedMs = timer.nsecsElapsed() / 1e6;
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return painted;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The bare view's open to first page figure of view_bench, when it is built beside.
QString bareViewFigure(const QString& file)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/view_bench");
    if (!QFileInfo(program).isExecutable())
        return QStringLiteral("(view_bench not built)");
    QProcess process;
    process.start(program, {QStringLiteral("--first-page"), file});
    if (!process.waitForFinished(300000))
        return QStringLiteral("(view_bench did not finish)");
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.contains("open call to first page image painted"))
            return QString::fromLocal8Bit(line.mid(line.indexOf(':') + 1).trimmed());
    }
    return QStringLiteral("(no figure)");
}

// Page views as said above; the resident size in MiB after each of the counted views, or an
// empty list when a view failed.
QVector<double> pageViews(PluginHost& host, const QByteArray& body, const QString& suffix, const QByteArray& page,
                          const QVector<int>& counted)
{
    if (host.initialize() != NPERR_NO_ERROR)
        return {};
    // Made once the plug-in has made the application.
    std::unique_ptr<HttpServer> server;
    QVector<double> resident;
    for (int view = 1; view <= counted.last(); ++view) {
        NPP_t instance{};
        if (host.newInstance(&instance) != NPERR_NO_ERROR || host.setWindow(&instance) != NPERR_NO_ERROR)
            return {};
        if (!server) {
            server = std::make_unique<HttpServer>();
            server->reply = [&body](const HttpRequest&) { return response(200, body); };
            writePluginConfig({QString::fromLatin1(page), QStringLiteral("http://127.0.0.1:%1").arg(server->port())});
        }
        const bool shown = host.call(&instance, "openFile", {server->url("/document" + suffix)}) == QVariant(true)
            && bench::waitFor([] { return firstPagePainted(pluginContext()); }, 60000);
        host.destroy(&instance);
        if (!shown || !bench::waitFor([] { return !pluginContext(); }, 60000)) {
            std::fprintf(stderr, "page view %d failed\n", view);
            return {};
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (counted.contains(view))
            resident << bench::memory().now;
    }
    return resident;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: plugin_bench FILE\n");
        return 2;
    }
    const QString file = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray body = source.readAll();
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    qputenv("TMPDIR", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QString suffix = QStringLiteral(".") + QFileInfo(file).suffix();

    PluginHost host;
    if (!host.load())
        return 1;
    const QByteArray page = "https://docs.example";
    PluginHost::setPageOrigin(page);
    QString bareView;
    QVector<double> startMs, openMs, streamMs, downloadMs, shownMs, desktopMs, memoryMb;
    const double before = bench::memory().now;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        NPP_t instance{};
        if (host.initialize() != NPERR_NO_ERROR || host.newInstance(&instance) != NPERR_NO_ERROR
            || host.setWindow(&instance) != NPERR_NO_ERROR)
            return 1;
        const double created = timer.nsecsElapsed() / 1e6;
        WindowContext* context = pluginContext();
        double painted = 0;
        if (!context || !settle(context, &painted)) {
            std::fprintf(stderr, "the plug-in window did not show\n");
            return 1;
        }
        startMs << created + painted;

        // The page's server is not the plug-in's work.
        auto* server = new HttpServer;
        server->reply = [&body](const HttpRequest&) { return response(200, body); };
        writePluginConfig({QString::fromLatin1(page), QStringLiteral("http://127.0.0.1:%1").arg(server->port())});
        const auto measurePlugin = [&]() -> bool {
            context->closeAllDocuments();
            QElapsedTimer open;
            open.start();
            if (host.call(&instance, "openFile", {server->url("/document" + suffix)}) != QVariant(true)) {
                std::fprintf(stderr, "openFile failed\n");
                return false;
            }
            const double downloaded = open.nsecsElapsed() / 1e6;
            if (!bench::waitFor([context] { return firstPagePainted(context); }, 60000)) {
                std::fprintf(stderr, "the plug-in painted no page\n");
                return false;
            }
            openMs << open.nsecsElapsed() / 1e6;
            downloadMs << downloaded;
            shownMs << open.nsecsElapsed() / 1e6 - downloaded;
            return true;
        };
        // The browser hands the document over itself: no download.
        const auto measureStream = [&]() -> bool {
            context->closeAllDocuments();
            QElapsedTimer open;
            open.start();
            if (host.stream(&instance, "https://docs.example/streamed" + suffix.toLatin1(), "application/octet-stream",
                            body)
                != NPERR_NO_ERROR) {
                std::fprintf(stderr, "the stream was refused\n");
                return false;
            }
            if (!bench::waitFor([context] { return firstPagePainted(context); }, 60000)) {
                std::fprintf(stderr, "the plug-in painted no streamed page\n");
                return false;
            }
            streamMs << open.nsecsElapsed() / 1e6;
            return true;
        };
        // The desktop window on a local copy, with the worker the plug-in runs.
        const auto measureDesktop = [&]() -> bool {
            const QString copy = home.path() + QStringLiteral("/local-%1").arg(run) + suffix;
            QFile::copy(file, copy);
            std::unique_ptr<MainWindow> desktop(new MainWindow(nullptr));
            desktop->resize(1200, 800);
            desktop->show();
            if (!settle(desktop.get())) {
                std::fprintf(stderr, "the desktop window did not show\n");
                return false;
            }
            QElapsedTimer local;
            local.start();
            desktop->openDocument(copy, false);
            desktop->showMainWidget();
            MainWindow* window = desktop.get();
            if (!bench::waitFor([window] { return firstPagePainted(window); }, 60000)) {
                std::fprintf(stderr, "the desktop window painted no page\n");
                return false;
            }
            desktopMs << local.nsecsElapsed() / 1e6;
            desktop->closeAllDocuments();
            return true;
        };
        // Taking turns, so that none always finds the process's caches warm.
        const std::function<bool()> measures[] = {measurePlugin, measureStream, measureDesktop};
        for (int i = 0; i < 3; ++i) {
            if (!measures[(run + i) % 3]())
                return 1;
        }
        memoryMb << bench::memory().now - before;

        if (run == 4)
            bareView = bareViewFigure(file);
        host.destroy(&instance);
        delete server;
        host.shutdown();
    }
    std::printf("plug-in, %s; median of 5 runs\n", qPrintable(file));
    std::printf("  NP_Initialize to window painted:            %8.1f ms\n", median(startMs));
    std::printf("  openFile to first page painted:             %8.1f ms (download %.1f ms, then %.1f ms)\n",
                median(openMs), median(downloadMs), median(shownMs));
    std::printf("  streamed by the browser to page painted:    %8.1f ms\n", median(streamMs));
    std::printf("  desktop window, open to first page painted: %8.1f ms\n", median(desktopMs));
    if (median(desktopMs) > 0)
        std::printf("  ratio plug-in / desktop:                    %8.2f streamed, %.2f with the download\n",
                    median(streamMs) / median(desktopMs), median(openMs) / median(desktopMs));
    std::printf("  bare page view (view_bench --first-page):   %s\n", qPrintable(bareView));
    std::printf("  resident memory after a run's opens:        %8.1f MiB over the host\n", median(memoryMb));

    const QVector<int> counted = {1, 20, 40, 60, 80, 100, 150, 200};
    const QVector<double> resident = pageViews(host, body, suffix, page, counted);
    if (resident.size() != counted.size())
        return 1;
    host.shutdown();
    std::printf("page views in one plug-in process (openFile, first page painted, NPP_Destroy)\n");
    for (int i = 0; i < counted.size(); ++i)
        std::printf("  resident size after %3d views:              %8.1f MiB\n", counted.at(i), resident.at(i));
    // Growth per view between two counted views.
    const auto growth = [&](int from, int to) {
        const int a = counted.indexOf(from), b = counted.indexOf(to);
        std::printf("  growth per view from %3d to %3d:             %8.1f KiB\n", from, to,
                    (resident.at(b) - resident.at(a)) * 1024 / (to - from));
    };
    growth(20, 100);
    growth(100, 200);
    return 0;
}
