#include "plugin/PluginStartup.h"

#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/BuildVariant.h"
#include "app/JavaScriptWorker.h"
#include "app/Startup.h"
#include "document/DocumentWorker.h"
#include "document/DocumentWorkerThread.h"
#include "window/LogRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QTextStream>
#include <QThread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#ifndef LEXVANE_PLUGIN_ASSETS_BUILD
#define LEXVANE_PLUGIN_ASSETS_BUILD "../bin"
#endif
#ifndef LEXVANE_PLUGIN_ASSETS_INSTALLED
#define LEXVANE_PLUGIN_ASSETS_INSTALLED "../../share/lexvane"
#endif

namespace {

// The document worker's thread in the plug-in: made when the library is loaded, started by
// each window and ended by its tear-down.
// A browser that ends without destroying the instance still ends the thread first.
struct WorkerThread : QThread {
    ~WorkerThread() override
    {
        quit();
        wait();
    }
} g_workerThread;

// Windows whose start-up ran and whose tear-down has not.
int g_windows = 0;

// What the process sets up once for every window, until the plug-in shuts down: the resource
// file registered (its path; empty when none is), the program's services started.
struct ProcessSetup {
    bool done = false;
    QString resource;
} g_setup;

QFile& logFile()
{
    static QFile file;
    return file;
}

// On unload the stream's device goes away; Qt's own handling takes over again. The file and
// the stream are made first, so that they end after it.
struct LogUninstaller {
    LogUninstaller()
    {
        logFile();
        logFileStream();
    }
    ~LogUninstaller()
    {
        if (logFile().isOpen()) {
            qInstallMessageHandler(nullptr);
            logFileStream().setDevice(nullptr);
        }
    }
} g_logUninstaller;

// What an Application holds, made by the plug-in in a host whose Qt application is its own.
std::unique_ptr<AppServices>& ownServices()
{
    static std::unique_ptr<AppServices> services;
    return services;
}

// The folder of this library, found from one of its own functions.
QString libraryDir()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&initPluginApplication), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

// Opens the log file for appending, the user's alone; a link in its place is not followed.
int openLogFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()
        || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool installPluginLog()
{
    QFile& file = logFile();
    if (file.isOpen())
        return false;
    const int fd = openLogFile(AppPaths::writableFile(JavaScriptWorker::instance()->logFilePath()));
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    logFileStream().setDevice(&file);
    qInstallMessageHandler(logMessageHandler);
    return true;
}

void initPluginApplication()
{
    const QString dir = libraryDir();
    BuildVariant::enterPluginMode({dir, QDir::cleanPath(dir + QStringLiteral("/" LEXVANE_PLUGIN_ASSETS_BUILD)),
                                   QDir::cleanPath(dir + QStringLiteral("/" LEXVANE_PLUGIN_ASSETS_INSTALLED))});
    registerMetaTypes();
    if (Application::instance()) {
        QCoreApplication::setApplicationVersion(QStringLiteral("v0.1"));
        QCoreApplication::setApplicationName(Application::tr("QuorvelOFD"));
    } else {
        // The host made its own Qt application: the plug-in brings what an Application would,
        // and the look its windows are drawn for. The host keeps its name and quit policy.
        if (!AppServices::current())
            ownServices() = std::make_unique<AppServices>();
        Application::applyLook();
    }
    createAppDirectories(appDirectories());

    // A tear-down before stopped the worker; it takes tasks again from here on. A window that
    // ended and is not yet freed may still be using it.
    if (g_windows++ == 0) {
        DocumentWorker::instance()->stop(false);
        startDocumentWorker(&g_workerThread);
    }

    if (g_setup.done)
        return;
    g_setup.done = true;
    const QString resource = AppPaths::assetPath(QStringLiteral("Lexvane.rcc"));
    if (QResource::registerResource(resource)) {
        g_setup.resource = resource;
        qDebug() << "Load Resource Success";
    } else {
        qDebug() << "Load Resource Failed";
    }
    loadSystemFont();
    if (AppServices* services = AppServices::current())
        services->initialize();
}

void shutdownPluginApplication()
{
    // The worker serves every window: it stops with the last.
    if (--g_windows == 0)
        stopDocumentWorker(&g_workerThread);
}

void releasePluginServices()
{
    if (!g_setup.resource.isEmpty())
        QResource::unregisterResource(g_setup.resource);
    g_setup = {};
    ownServices().reset();
}
