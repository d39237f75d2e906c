/*
 * Checks the steps of program start and stop: registering types, setting up and dropping the
 * logger, making folders, and running the document worker on its thread. Whether log lines survive
 * a kill can only be seen from outside, so that test starts this executable again, and main turns
 * it into a child that logs one line and waits. The logger tests and the child share one log file
 * under the user's cache folder. Tests that set up the logger in this process drop it again before
 * they end.
 */
#include "app/AppPaths.h"
#include "app/Application.h"
#include "app/Startup.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"
#include "document/DocumentWorkerThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>

namespace {

// Any non-empty value makes main run the child; the value itself picks the level.
const char* const kLogChildLevel = "LEXVANE_LOG_CHILD";
const char* const kLogChildLine = "LEXVANE_LOG_LINE";

// Empty while the file does not exist, so it can be polled until a line turns up.
QByteArray logText()
{
    QFile log(QDir::homePath() + QStringLiteral("/.cache/lexvane/Logs/Rotating.txt"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// The child: one line at the level asked for, reported, then running until killed.
int runLogChild(int argc, char** argv)
{
    Application app(argc, argv);
    initLogger();
    const QByteArray level = qgetenv(kLogChildLevel);
    // Any level but "warn" is logged as info. The line is passed as an argument to "{}", so braces
    // in it would not be read as a format.
    spdlog::log(level == "warn" ? spdlog::level::warn : spdlog::level::info, "{}", qgetenv(kLogChildLine).constData());
    // Printed once the log call has returned, with no flush of the logger in between: what reaches
    // the file is up to the logger's own settings.
    std::fprintf(stdout, "LOGGED\n");
    std::fflush(stdout);
    // Keeps the process alive, so that a timed flush has the chance to run.
    return app.exec();
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void metaTypesAreRegisteredByName();
    void loggerWritesToTheUsersCacheFolder();
    void loggerWithoutLogFolderStillLogs();
    void loggedLinesSurviveAKill_data();
    void loggedLinesSurviveAKill();
    void foldersAreMadeInTheUsersFolders();
    void workerRunsOnItsThreadUntilStopped();
};

// Queued signals look up argument types by the name written in the signature, so the aliases must
// be known under exactly these spellings.
void StartupTest::metaTypesAreRegisteredByName()
{
    registerMetaTypes();
    QVERIFY(QMetaType::type("IPDFDocPagePtr") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QList<IPDFParagraphPtr>") != QMetaType::UnknownType);
}

void StartupTest::loggerWritesToTheUsersCacheFolder()
{
    initLogger();

    QVERIFY(spdlog::default_logger());
    QCOMPARE(QString::fromStdString(spdlog::default_logger()->name()), QStringLiteral("Lexvane"));
    spdlog::info("Show Main Window.");
    // Dropped before the file is read, as info lines may still sit in a buffer.
    dropLoggers();
    QVERIFY(!spdlog::get("Lexvane"));

    QFile log(QDir::homePath() + QStringLiteral("/.cache/lexvane/Logs/Rotating.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(!QDir::current().exists(QStringLiteral("Logs")));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("[Lexvane] [info] Start Application!"));
    // The start line was found just above, so its index is at least 0. A missing second line would
    // give -1 and fail here as well.
    QVERIFY(text.indexOf("Start Application!") < text.indexOf("Show Main Window."));
}

void StartupTest::loggerWithoutLogFolderStillLogs()
{
    // "Logs" is a plain file, so the log file cannot be made there.
    const QString logs = AppPaths::cacheDir() + QStringLiteral("/Logs");
    // The folder from earlier logging has to go first, or no file of that name could be made.
    QDir(logs).removeRecursively();
    QFile blocker(logs);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    initLogger();
    QVERIFY(spdlog::default_logger());
    spdlog::info("still running");
    dropLoggers();
    QVERIFY(QFileInfo(logs).isFile());
    // Frees the name again, so that later tests can have a real log folder.
    QVERIFY(blocker.remove());
}

void StartupTest::loggedLinesSurviveAKill_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("flushWithinMs"); // 0: in the file as soon as it is logged
    QTest::newRow("warning") << "warn" << 0;
    // An info line may take up to 3 seconds to reach the file; a warning gets no waiting time at
    // all.
    QTest::newRow("info") << "info" << 3000;
}

void StartupTest::loggedLinesSurviveAKill()
{
    QFETCH(QString, level);
    QFETCH(int, flushWithinMs);
    // The process id sets the line apart from those that earlier runs left in the same file.
    const QString line = QStringLiteral("%1 line before the kill %2").arg(level).arg(QCoreApplication::applicationPid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kLogChildLevel, level);
    environment.insert(kLogChildLine, line);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    QByteArray output;
    // Also stops waiting when the child has ended, so an early exit shows at once in the state
    // check below instead of after the full timeout.
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("LOGGED") || child.state() == QProcess::NotRunning;
        },
        testwait::kStateTimeout));
    QCOMPARE(child.state(), QProcess::Running);
    // The child is still running here, so an info line can only appear through a flush during its
    // life. A warning is looked for only after the kill.
    if (flushWithinMs > 0)
        QVERIFY(QTest::qWaitFor([&] { return logText().contains(line.toUtf8()); }, flushWithinMs));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(testwait::kStateTimeout));
    // Confirms that the signal ended the child, so no orderly shutdown could have written the line
    // late.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(logText().contains(line.toUtf8()));
}

void StartupTest::foldersAreMadeInTheUsersFolders()
{
    // The order is part of the check: each parent comes before its children.
    QCOMPARE(appDirectories(),
             QStringList({"Logs", "TempFile", "Settings", "Settings/Document",
                          "Settings/Document/Annotation", "Settings/Document/Annotation/Default"}));

    // Listed before and after, to show that nothing is made beside the executable.
    const QStringList before = QDir(QCoreApplication::applicationDirPath()).entryList();
    createAppDirectories(appDirectories());
    const QString home = QDir::homePath();
    QVERIFY(QFileInfo(home + "/.cache/lexvane/Logs").isDir());
    QVERIFY(QFileInfo(home + "/.cache/lexvane/TempFile").isDir());
    QVERIFY(QFileInfo(home + "/.config/lexvane/Settings/Document/Annotation/Default").isDir());
    QVERIFY(QDir::current().isEmpty());
    QCOMPARE(QDir(QCoreApplication::applicationDirPath()).entryList(), before);
    // A second run over existing folders changes nothing.
    createAppDirectories(appDirectories());
    QVERIFY(QFileInfo(home + "/.config/lexvane/Settings/Document/Annotation/Default").isDir());
}

void StartupTest::workerRunsOnItsThreadUntilStopped()
{
    QThread thread;
    startDocumentWorker(&thread);
    QVERIFY(thread.isRunning());
    QCOMPARE(thread.priority(), QThread::TimeCriticalPriority);
    QCOMPARE(DocumentWorker::instance()->thread(), &thread);
    QVERIFY(Application::instance()->pdfFactory());
    QVERIFY(DocumentRenderer::existingInstance());

    QThread* ranOn = nullptr;
    // The request runs on the worker thread and writes to ranOn by reference. The semaphore holds
    // the test back until that is done, so ranOn is read only after it was set.
    QSemaphore done;
    DocumentWorker::instance()->enqueue(-1, DocumentWorker::GeneralRequest,
                                        [&] { ranOn = QThread::currentThread(); done.release(); },
                                        QVariant(), DocumentWorker::Normal, false);
    QVERIFY(done.tryAcquire(1, testwait::kStateTimeout));
    QCOMPARE(ranOn, &thread);

    // Waited for, so that font loading is over before the worker is stopped.
    loadSystemFont().waitForFinished();

    stopDocumentWorker(&thread);
    QVERIFY(thread.isFinished());
    QVERIFY(!DocumentRenderer::existingInstance());
    bool ranAfterStop = false;
    DocumentWorker::instance()->enqueue(-1, DocumentWorker::GeneralRequest,
                                        [&] { ranAfterStop = true; }, QVariant(),
                                        DocumentWorker::Normal, false);
    // Leaves a wrongly accepted request 50 ms to show itself; the enqueue call alone would not
    // reveal it.
    QTest::qWait(50);
    QVERIFY(!ranAfterStop);
}

int main(int argc, char* argv[])
{
    // Decided before an Application exists, because runLogChild makes its own and a process can
    // have only one.
    if (!qEnvironmentVariableIsEmpty(kLogChildLevel))
        return runLogChild(argc, argv);
    Application app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
