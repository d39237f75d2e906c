// The installed program: "cmake --install" into a prefix of its own (or the prefix named by
// LEXVANE_INSTALL_PREFIX, where CI installed it) lays out the program, its resources, the manual
// and the desktop integration; the program runs from there with a read-only program folder,
// opens a document, keeps its settings in the user's folders and saves; and the help menu's
// default-reader entry names a desktop entry that the desktop's own tools find.
#include "ProgramRunner.h"
#include "app/Application.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QtTest>

using namespace programtest;

namespace {

// Every file and folder under root with its size and time of change.
QStringList snapshot(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath())
                       .arg(info.isDir() ? -1 : info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

void setReadOnly(const QString& root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile::setPermissions(path, QFile::permissions(path) & ~(QFile::WriteOwner | QFile::WriteGroup
                                                                  | QFile::WriteOther | QFile::WriteUser));
    }
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class XvfbInstalledTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installsProgramFilesAndDesktopIntegration();
    void registersAsTheDefaultOfdReader();
    void runsFromAReadOnlyPrefix();

private:
    // A run of the desktop's own tools with the private folder set of this test.
    QString xdg(const QStringList& arguments);

    QString m_prefix;
    QProcessEnvironment m_desktop;
};

void XvfbInstalledTest::initTestCase()
{
    m_prefix = qEnvironmentVariable("LEXVANE_INSTALL_PREFIX");
    if (m_prefix.isEmpty()) {
        m_prefix = QDir::current().absoluteFilePath(QStringLiteral("prefix"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(LEXVANE_CMAKE), {"--install", LEXVANE_BUILD_DIR, "--prefix", m_prefix});
        QVERIFY(install.waitForFinished(300000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }
    QVERIFY2(QFileInfo(m_prefix + "/bin/Lexvane").isExecutable(), qPrintable(m_prefix));

    // A desktop of the test's own: its data, configuration and program folders only.
    const QString home = QDir::homePath();
    m_desktop = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX"})
        m_desktop.remove(QString::fromLatin1(name));
    m_desktop.insert("HOME", home);
    m_desktop.insert("XDG_CONFIG_HOME", home + "/.config");
    m_desktop.insert("XDG_CONFIG_DIRS", home + "/etc-xdg");
    m_desktop.insert("XDG_DATA_HOME", home + "/.local/share");
    m_desktop.insert("XDG_DATA_DIRS", m_prefix + "/share");
    m_desktop.insert("PATH", m_prefix + "/bin:/usr/bin:/bin");
    // This process reads the prefix's MIME types too (read on first use).
    qputenv("XDG_DATA_DIRS", QFile::encodeName(m_prefix + "/share"));
}

QString XvfbInstalledTest::xdg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(m_desktop);
    process.start(QStringLiteral("xdg-mime"), arguments);
    if (!process.waitForFinished(testwait::kStateTimeout))
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void XvfbInstalledTest::installsProgramFilesAndDesktopIntegration()
{
    for (const char* file : {"bin/Lexvane", "lib/lexvane/libkestrum.so", "share/lexvane/Lexvane.rcc",
                             "share/lexvane/Assets/QSS/window.qss", "share/lexvane/Assets/Doc/QuorvelOFD用户手册.ofd",
                             "share/applications/Lexvane.desktop", "share/mime/packages/lexvane.xml",
                             "share/icons/hicolor/64x64/apps/lexvane.png"})
        QVERIFY2(QFileInfo::exists(m_prefix + "/" + QString::fromUtf8(file)), file);

    // The program finds its engine from wherever the prefix lies.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {m_prefix + "/bin/Lexvane"});
    QVERIFY(ldd.waitForFinished(testwait::kStateTimeout));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QVERIFY2(libraries.contains(m_prefix + "/bin/../lib/lexvane/libkestrum.so"), qPrintable(libraries));

    const QString entry = readText(m_prefix + "/share/applications/Lexvane.desktop");
    QVERIFY(entry.contains(QStringLiteral("\nExec=Lexvane %F\n")));
    QVERIFY(entry.contains(QStringLiteral("\nMimeType=application/ofd;application/pdf;\n")));

    // The OFD file type is known by its suffix to the shared MIME database of the prefix (the
    // install refreshed its cache).
    QVERIFY(QFileInfo::exists(m_prefix + "/share/mime/mime.cache"));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("report.ofd"), QMimeDatabase::MatchExtension);
    QCOMPARE(type.name(), QStringLiteral("application/ofd"));
    QVERIFY(type.inherits(QStringLiteral("application/zip")));
}

void XvfbInstalledTest::registersAsTheDefaultOfdReader()
{
    // Another reader is the user's choice so far.
    const QString applications = QDir::homePath() + "/.local/share/applications";
    QVERIFY(QDir().mkpath(applications));
    QFile other(applications + "/other.desktop");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=true %F\nMimeType=application/ofd;\n");
    other.close();
    QFile list(Application::mimeAppsListPath());
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\napplication/ofd=other.desktop;\n");
    list.close();
    QCOMPARE(xdg({"query", "default", "application/ofd"}), QStringLiteral("other.desktop"));

    // The help menu's "设为默认的OFD阅读软件" entry.
    Application::instance()->setDefaultApplication(true);
    QVERIFY(Application::instance()->isDefaultApplication());
    QCOMPARE(xdg({"query", "default", "application/ofd"}), QStringLiteral("Lexvane.desktop"));
    QCOMPARE(xdg({"query", "default", "application/pdf"}), QStringLiteral("Lexvane.desktop"));
}

void XvfbInstalledTest::runsFromAReadOnlyPrefix()
{
    // A launch folder of its own, not writable either, and a writable folder of documents.
    const QString launch = QDir::current().absoluteFilePath(QStringLiteral("launch"));
    const QString docs = QDir::current().absoluteFilePath(QStringLiteral("docs"));
    QVERIFY(QDir().mkpath(launch));
    QVERIFY(QDir().mkpath(docs));
    const QString document = docs + "/pages.pdf";
    QVERIFY(QFile::copy(QStringLiteral(LEXVANE_FIXTURES_DIR "/pdf/pdflatex-4-pages.pdf"), document));
    QFile::setPermissions(document, QFile::permissions(document) | QFile::WriteOwner);
    setReadOnly(m_prefix);
    QFile::setPermissions(launch, QFile::ReadOwner | QFile::ExeOwner);
    const QStringList installed = snapshot(m_prefix);

    QProcess program;
    program.setProcessEnvironment(m_desktop);
    program.setWorkingDirectory(launch);
    program.start(m_prefix + "/bin/Lexvane", {document});
    QVERIFY(program.waitForStarted());

    XDisplay display;
    QVERIFY(display.isOpen());
    xcb_window_t window = 0;
    QVERIFY2(waitFor([&] { return (window = display.shownWindowOf(program.processId())) != 0; },
                     testwait::kStateTimeout),
             "the main window did not show");
    const QString shadowDocs = QDir::homePath() + "/.cache/lexvane/ShadowDocs";
    QVERIFY2(waitFor([&] { return !filesNamed(shadowDocs, "pages.pdf").isEmpty(); }, testwait::kStateTimeout),
             "no working copy");

    // Ctrl+End goes to the last page; the view state is kept per document in the settings. The
    // view takes the key once the document is shown: pressed again each second until then.
    const QString state = QDir::homePath() + "/.config/lexvane/Settings/Document/DisplayState.json";
    QElapsedTimer sincePress;
    QVERIFY2(waitFor(
                 [&] {
                     if (!sincePress.isValid() || sincePress.elapsed() > 1000) {
                         display.focus(window);
                         display.pressKey(window, kKeyEnd, XCB_MOD_MASK_CONTROL);
                         sincePress.start();
                     }
                     return readText(state).contains(QStringLiteral("\"PageIndex\": 3"));
                 },
                 testwait::kStateTimeout),
             qPrintable(readText(state)));

    // Save as: the save dialog starts in the document's folder; the copy is written there.
    display.pressKey(window, 's', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    xcb_window_t dialog = 0;
    QVERIFY2(waitFor(
                 [&] {
                     const QList<xcb_window_t> windows = display.shownWindowsOf(program.processId());
                     dialog = windows.size() > 1 ? windows.last() : 0;
                     return dialog != 0;
                 },
                 testwait::kStateTimeout),
             "no save dialog");
    display.focus(dialog);
    QTest::qWait(500);
    display.type(dialog, QStringLiteral("copy.pdf"));
    display.pressKey(dialog, kKeyReturn);
    QFile copy(docs + "/copy.pdf");
    QVERIFY2(waitFor(
                 [&] {
                     if (!copy.open(QIODevice::ReadOnly))
                         return false;
                     const QByteArray bytes = copy.readAll();
                     copy.close();
                     return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF");
                 },
                 testwait::kStateTimeout),
             "the copy was not saved");
    // The window as the user sees it once the dialog is gone, kept in the test's working folder.
    QVERIFY2(waitFor([&] { return display.shownWindowsOf(program.processId()).size() == 1; },
                     testwait::kStateTimeout),
             "the save dialog stayed");
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("installed.png"));

    display.requestClose(window);
    QVERIFY2(program.waitForFinished(testwait::kStateTimeout),
             "the program did not quit after its window was closed");
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // Its own files came from the share folder; nothing was written beside them or in the
    // launch folder.
    QVERIFY2(errors.contains(QStringLiteral("Load Resource Success")), qPrintable(errors));
    QCOMPARE(snapshot(m_prefix), installed);
    QVERIFY(QDir(launch).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(QDir(docs).entryList(QDir::Files), QStringList({"copy.pdf", "pages.pdf"}));

    // The user's folders hold the settings, the history and the log.
    const QJsonObject states = QJsonDocument::fromJson(readText(state).toUtf8()).object();
    QCOMPARE(states.value(document).toObject().value(QStringLiteral("PageIndex")).toInt(), 3);
    QVERIFY(readText(QDir::homePath() + "/.config/lexvane/Quorvel_Lexvane_FileHistory").contains(document));
    QVERIFY(readText(QDir::homePath() + "/.cache/lexvane/Logs/Rotating.txt").contains("Exit Application Regularly!"));
}

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    XvfbInstalledTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_installed.moc"
