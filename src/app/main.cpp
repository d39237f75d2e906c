/*
 * Starts the program, runs its event loop and takes it down in reverse. Logging comes up first and
 * goes down last, so that the steps between can report. The document worker is started before the
 * main window is made and stopped once the event loop has ended. Files named on the command line
 * are opened before the loop begins.
 */
#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/QuitOnFirstExpose.h"
#include "app/Startup.h"
#include "document/DocumentWorkerThread.h"
#include "window/MainWindow.h"

#include <QDebug>
#include <QDir>
#include <QResource>
#include <QThread>
#include <QTranslator>
#include <QWindow>

#include <spdlog/spdlog.h>

int main(int argc, char* argv[])
{
    registerMetaTypes();
    initLogger();

    // Qt requires the high-DPI scaling attribute to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    Application app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("v0.1"));
    QCoreApplication::setApplicationName(QObject::tr("QuorvelOFD"));

    createAppDirectories(appDirectories());

    QThread workerThread;
    startDocumentWorker(&workerThread);

    // Paths on the command line are relative to the folder the program was started from; the
    // program's own files are found through AppPaths, never through the current folder.
    const QDir launchDir(QDir::currentPath());
    if (QResource::registerResource(AppPaths::assetPath(QStringLiteral("Lexvane.rcc"))))
        qDebug() << "Load Resource Success";
    else
        qDebug() << "Load Resource Failed";

    app.initialize();
    MainWindow* window = app.createMainWindow();
    // Start-up timing (bench/): the program quits once its first window is shown.
    if (qEnvironmentVariableIsSet("LEXVANE_QUIT_ON_FIRST_EXPOSE") && window->windowHandle())
        window->windowHandle()->installEventFilter(new QuitOnFirstExpose(&app));

    // Installing does not pass ownership, so the translator lives in main() and outlasts the event
    // loop.
    QTranslator translator;
    if (translator.load(QStringLiteral(":/Translation/qt_zh_CN.qm")))
        QCoreApplication::installTranslator(&translator);

    // The returned future is dropped, which neither waits for the font scan nor cancels it.
    loadSystemFont();

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
        // Argument 0 is the program itself. An absolute path passes through absoluteFilePath
        // unchanged.
        for (int i = 1; i < arguments.size(); ++i)
            window->openDocument(launchDir.absoluteFilePath(arguments.at(i)), false);
        window->showMainWidget();
    }

    spdlog::info("Show Main Window.");
    const int exitCode = app.exec();

    // The thread must have ended before workerThread is destroyed, because Qt aborts when a
    // running QThread is destroyed.
    stopDocumentWorker(&workerThread);
    spdlog::info("Exit Application Regularly!");
    // This also removes spdlog's default logger, so no spdlog call may follow.
    dropLoggers();
    return exitCode;
}
