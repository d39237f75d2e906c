#include "app/Application.h"
#include "app/Startup.h"
#include "document/DocumentRenderer.h"
#include "document/DocumentWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <spdlog/spdlog.h>

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void metaTypesAreRegisteredByName();
    void loggerWritesUnderLaunchFolder();
    void loggerWithoutLogFolderStillLogs();
    void folderCreationIsRelativeToProgramFolder();
    void workerRunsOnItsThreadUntilStopped();
};

void StartupTest::metaTypesAreRegisteredByName()
{
    registerMetaTypes();
    QVERIFY(QMetaType::type("IPDFDocPagePtr") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QList<IPDFParagraphPtr>") != QMetaType::UnknownType);
}

void StartupTest::loggerWritesUnderLaunchFolder()
{
    QTemporaryDir launch;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(launch.path());
    initLogger();
    QDir::setCurrent(previous);

    QVERIFY(spdlog::default_logger());
    QCOMPARE(QString::fromStdString(spdlog::default_logger()->name()), QStringLiteral("Lexvane"));
    spdlog::info("Show Main Window.");
    dropLoggers();
    QVERIFY(!spdlog::get("Lexvane"));

    QFile log(launch.filePath(QStringLiteral("Logs/Rotating.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    QVERIFY(text.contains("[Lexvane] [info] Start Application!"));
    QVERIFY(text.indexOf("Start Application!") < text.indexOf("Show Main Window."));
}

void StartupTest::loggerWithoutLogFolderStillLogs()
{
    // "Logs" is a plain file, so the log file cannot be made there.
    QTemporaryDir launch;
    QFile blocker(launch.filePath(QStringLiteral("Logs")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    const QString previous = QDir::currentPath();
    QDir::setCurrent(launch.path());
    initLogger();
    QDir::setCurrent(previous);

    QVERIFY(spdlog::default_logger());
    spdlog::info("still running");
    dropLoggers();
    QVERIFY(QFileInfo(launch.filePath(QStringLiteral("Logs"))).isFile());
}

void StartupTest::folderCreationIsRelativeToProgramFolder()
{
    QCOMPARE(appDirectories(),
             QStringList({"Logs", "TempFile", "Settings", "Settings/Document",
                          "Settings/Document/Annotation", "Settings/Document/Annotation/Default"}));

    const QString probe = QStringLiteral("StartupProbe-%1").arg(QCoreApplication::applicationPid());
    const QDir programDir(QCoreApplication::applicationDirPath());
    createAppDirectories({probe, probe + QStringLiteral("/A/B")});
    QVERIFY(programDir.exists(probe + QStringLiteral("/A/B")));
    QVERIFY(!QDir::current().exists(probe));
    // A second run over existing folders changes nothing.
    createAppDirectories({probe + QStringLiteral("/A/B")});
    QVERIFY(programDir.exists(probe + QStringLiteral("/A/B")));
    QDir(programDir.filePath(probe)).removeRecursively();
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
    QSemaphore done;
    DocumentWorker::instance()->enqueue(-1, DocumentWorker::GeneralRequest,
                                        [&] { ranOn = QThread::currentThread(); done.release(); },
                                        QVariant(), DocumentWorker::Normal, false);
    QVERIFY(done.tryAcquire(1, 5000));
    QCOMPARE(ranOn, &thread);

    loadSystemFont().waitForFinished();

    stopDocumentWorker(&thread);
    QVERIFY(thread.isFinished());
    QVERIFY(!DocumentRenderer::existingInstance());
    bool ranAfterStop = false;
    DocumentWorker::instance()->enqueue(-1, DocumentWorker::GeneralRequest,
                                        [&] { ranAfterStop = true; }, QVariant(),
                                        DocumentWorker::Normal, false);
    QTest::qWait(50);
    QVERIFY(!ranAfterStop);
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
