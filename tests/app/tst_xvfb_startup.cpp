// Runs the program itself on the X display from a program folder of its own (the build layout:
// resources beside the binary): it opens two documents named on its command line, writes only
// into the user's folders, and quits when its window is closed the way a window manager closes
// it (WM_DELETE_WINDOW).
#include "ProgramRunner.h"
#include "UserFileModes.h"
#include "app/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace programtest;

class XvfbStartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensCommandLineDocumentsAndQuitsWhenClosed();
    void lastInstanceRemovesTemporaryFolders();

private:
    // Runs the program from the launch folder until its window shows; then waitBeforeClose
    // runs, the window is closed and the exit is awaited.
    void runProgram(const QStringList& arguments, const std::function<void()>& waitBeforeClose);

    QString m_programDir;
    QString m_launchDir;
    QProcess m_process;
};

void XvfbStartupTest::initTestCase()
{
    QVERIFY(XDisplay().isOpen());
    // The usual umask, which the program inherits: its own files must not depend on a strict one.
    ::umask(022);

    // A program folder of its own: the binary (hard-linked where possible) with its resources.
    const QFileInfo binary(QStringLiteral(LEXVANE_BINARY));
    m_programDir = QDir::current().absoluteFilePath(QStringLiteral("program"));
    m_launchDir = QDir::current().absoluteFilePath(QStringLiteral("launch"));
    QVERIFY(QDir().mkpath(m_programDir + "/Assets/QSS"));
    QVERIFY(QDir().mkpath(m_launchDir + "/docs"));
    const QString target = m_programDir + "/Lexvane";
    if (::link(QFile::encodeName(binary.absoluteFilePath()).constData(), QFile::encodeName(target).constData()) != 0)
        QVERIFY(QFile::copy(binary.absoluteFilePath(), target));
    QVERIFY(QFile::copy(binary.absolutePath() + "/Lexvane.rcc", m_programDir + "/Lexvane.rcc"));
    const QDir qss(binary.absolutePath() + "/Assets/QSS");
    for (const QString& sheet : qss.entryList(QDir::Files))
        QVERIFY(QFile::copy(qss.filePath(sheet), m_programDir + "/Assets/QSS/" + sheet));

    for (const QString& fixture : {QStringLiteral("ofd/helloworld.ofd"), QStringLiteral("pdf/pdflatex-4-pages.pdf")}) {
        const QString copy = m_launchDir + "/docs/" + QFileInfo(fixture).fileName();
        QVERIFY(QFile::copy(QStringLiteral(LEXVANE_FIXTURES_DIR "/") + fixture, copy));
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner);
    }
}

void XvfbStartupTest::runProgram(const QStringList& arguments, const std::function<void()>& waitBeforeClose)
{
    m_process.setWorkingDirectory(m_launchDir);
    m_process.setProgram(m_programDir + "/Lexvane");
    m_process.setArguments(arguments);
    m_process.start();
    QVERIFY(m_process.waitForStarted());

    XDisplay display;
    xcb_window_t window = 0;
    QVERIFY2(waitFor([&] { return (window = display.shownWindowOf(m_process.processId())) != 0; },
                     testwait::kStateTimeout),
             "the main window did not show");
    waitBeforeClose();
    display.requestClose(window);
    QVERIFY2(m_process.waitForFinished(testwait::kStateTimeout),
             "the program did not quit after its window was closed");
    QCOMPARE(m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process.exitCode(), 0);
}

void XvfbStartupTest::opensCommandLineDocumentsAndQuitsWhenClosed()
{
    // Another running instance of the same user: its temporary files must survive this one.
    const QString tempRoot = privateTempDir();
    QVERIFY(!tempRoot.isEmpty());
    QVERIFY(QDir().mkpath(tempRoot + "/instances"));
    QLockFile otherInstance(tempRoot + "/instances/instance-other.lock");
    QVERIFY(otherInstance.tryLock(0));
    const QString othersFile = attachmentTempDir(QStringLiteral("other.bin"));
    QFile(othersFile).open(QIODevice::WriteOnly);
    QVERIFY(QFile::exists(othersFile));

    // Relative paths: they name files of the launch folder, not of the program folder.
    const QStringList programFiles = QDir(m_programDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString shadowDocs = QDir::homePath() + "/.cache/lexvane/ShadowDocs";
    runProgram({QStringLiteral("docs/helloworld.ofd"), QStringLiteral("docs/pdflatex-4-pages.pdf")}, [&] {
        QVERIFY2(waitFor(
                     [&] {
                         return !filesNamed(shadowDocs, "helloworld.ofd").isEmpty()
                                && !filesNamed(shadowDocs, "pdflatex-4-pages.pdf").isEmpty();
                     },
                     testwait::kStateTimeout),
                 "no working copies were made");
        // Both opened (the log is written out each second) before the window closes.
        QVERIFY2(waitFor(
                     [] {
                         QFile log(QDir::homePath() + "/.cache/lexvane/Logs/Rotating.txt");
                         return log.open(QIODevice::ReadOnly)
                             && log.readAll().count("open shadow doc successfully.") == 2;
                     },
                     testwait::kStateTimeout),
                 "the documents were not opened");
    });
    const QString errors = QString::fromLocal8Bit(m_process.readAllStandardError());
    QVERIFY2(errors.contains("Load Resource Success"), qPrintable(errors));

    // Everything written went to the user's folders: neither the program folder nor the launch
    // folder got anything.
    for (const QString& folder : {".cache/lexvane/Logs", ".cache/lexvane/TempFile", ".config/lexvane/Settings",
                                  ".config/lexvane/Settings/Document/Annotation/Default"})
        QVERIFY2(QFileInfo(QDir::homePath() + "/" + folder).isDir(), qPrintable(folder));
    QCOMPARE(QDir(m_programDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), programFiles);
    QCOMPARE(QDir(m_launchDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"docs"}));

    QFile log(QDir::homePath() + "/.cache/lexvane/Logs/Rotating.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const int start = text.indexOf("[Lexvane] [info] Start Application!");
    const int shown = text.indexOf("[Lexvane] [info] Show Main Window.");
    const int exit = text.indexOf("[Lexvane] [info] Exit Application Regularly!");
    QVERIFY2(start >= 0 && start < shown && shown < exit, qPrintable(text));
    QCOMPARE(text.count("open shadow doc successfully."), 2);

    // The documents were closed with the window: their working copies are gone.
    QVERIFY(filesNamed(shadowDocs, "helloworld.ofd").isEmpty());
    QVERIFY(filesNamed(shadowDocs, "pdflatex-4-pages.pdf").isEmpty());
    QVERIFY(QFile::exists(othersFile));

    // The settings, the file history and the display state, which name the documents, and the
    // log are the user's alone, and so is every folder the program made.
    const QString config = QDir::homePath() + "/.config/lexvane/";
    for (const QString& written : {config + "config/app_settings.json", config + "Quorvel_Lexvane_FileHistory",
                                   config + "Settings/Document/DisplayState.json", log.fileName()})
        QVERIFY2(QFileInfo(written).isFile(), qPrintable(written));
    const QStringList open = usermodes::openToOthers(QDir::homePath());
    QVERIFY2(open.isEmpty(), qPrintable(open.join('\n')));
}

void XvfbStartupTest::lastInstanceRemovesTemporaryFolders()
{
    const QString leftover = attachmentTempDir(QStringLiteral("leftover.bin"));
    QFile(leftover).open(QIODevice::WriteOnly);
    QVERIFY(QFile::exists(leftover));

    runProgram({}, [] { QTest::qWait(300); });
    QVERIFY(!QFile::exists(leftover));

    QFile log(QDir::homePath() + "/.cache/lexvane/Logs/Rotating.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count("Exit Application Regularly!"), 2);
}

QTEST_GUILESS_MAIN(XvfbStartupTest)

#include "tst_xvfb_startup.moc"
