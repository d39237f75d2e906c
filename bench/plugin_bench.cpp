// The plug-in from the browser's first call to the first page painted:
//   plugin_bench FILE
// NP_Initialize, NPP_New, NPP_SetWindow and the page script's openFile (the file served from a
// loopback server of an allowed origin) until the first page's image is painted; five runs in
// one process, each ended with NPP_Destroy and NP_Shutdown. Run under an X server (Xvfb);
// compare with `view_bench --first-page FILE`.
#include "BenchSupport.h"
#include "HttpServer.h"
#include "PluginHost.h"

#include "document/DocumentDetail.h"
#include "view/DocumentGraphicsScene.h"
#include "view/DocumentGraphicsView.h"
#include "view/PageGraphicsItem.h"
#include "window/WindowContext.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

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

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: plugin_bench FILE\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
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
    qputenv("QT_QPA_PLATFORM", "xcb");

    PluginHost host;
    if (!host.load())
        return 1;
    const QByteArray page = "https://docs.example";
    PluginHost::setPageOrigin(page);
    QVector<double> startMs, totalMs, memoryMb;
    const double before = bench::memory().now;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        NPP_t instance{};
        if (host.initialize() != NPERR_NO_ERROR || host.newInstance(&instance) != NPERR_NO_ERROR
            || host.setWindow(&instance) != NPERR_NO_ERROR)
            return 1;
        WindowContext* context = pluginContext();
        bench::waitFor([context] { return context->isVisible(); }, 20000);
        const double started = timer.nsecsElapsed() / 1e6;
        // The page's server is not the plug-in's work.
        timer.invalidate();
        auto* server = new HttpServer;
        server->reply = [&body](const HttpRequest&) { return response(200, body); };
        writePluginConfig({QString::fromLatin1(page), QStringLiteral("http://127.0.0.1:%1").arg(server->port())});
        QElapsedTimer open;
        open.start();
        if (host.call(&instance, "openFile", {server->url("/document" + QFileInfo(source).suffix().prepend('.'))})
            != QVariant(true))
            return 1;
        if (!bench::waitFor([context] { return firstPagePainted(context); }, 60000))
            return 1;
        startMs << started;
        totalMs << started + open.nsecsElapsed() / 1e6;
        memoryMb << bench::memory().now - before;
        host.destroy(&instance);
        delete server;
        host.shutdown();
    }
    std::printf("plug-in, %s; median of 5 runs\n", argv[1]);
    std::printf("  NP_Initialize to window shown:              %8.1f ms\n", median(startMs));
    std::printf("  NP_Initialize to first page painted:        %8.1f ms (openFile included)\n", median(totalMs));
    std::printf("  resident memory with one instance and file: %8.1f MiB over the host\n", median(memoryMb));
    return 0;
}
