// What the program writes into the user's folders is the user's alone: files 0600, folders
// 0700, whatever the umask; files and folders an older version left open are narrowed when
// the program writes them again.
#include "UserFileModes.h"

#include "annotation/AnnotationStyles.h"
#include "app/AppPaths.h"
#include "app/AppPreference.h"
#include "app/AppSettings.h"
#include "app/CustomStampSettings.h"
#include "app/FileHistoryRecorder.h"
#include "app/InstanceMarker.h"
#include "app/Json.h"
#include "app/Startup.h"
#include "dialogs/LinkUrlHistory.h"
#include "document/ShadowDocManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <spdlog/spdlog.h>

#include <sys/stat.h>

namespace {

// Returns the permission bits with setuid, setgid and sticky included, or -1 when stat fails, so a
// missing path can never pass as an expected mode.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The mode is set after the file is closed, by an explicit change of permissions, so the umask has
// no say in it. A failed check returns from this helper only; the calling test goes on, already
// marked as failed.
void writeWithMode(const QString& path, const QByteArray& bytes, QFile::Permissions mode)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(file.setPermissions(mode));
}

// Mode 0644, what a umask of 022 leaves of an ordinary new file.
const QFile::Permissions kOpenFile = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
// The same with the execute bits added, which makes 0755. It serves for folders and also for the
// runnable document in the first test.
const QFile::Permissions kOpenFolder = kOpenFile | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

} // namespace

// initTestCase runs before the other slots, so its umask holds for the whole process and both
// tests.
class PrivateFilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everythingWrittenIsTheUsersAlone();
    void filesLeftOpenAreNarrowedWhenWritten();
};

void PrivateFilesTest::initTestCase()
{
    // The usual umask: what the program makes must not depend on a strict one.
    ::umask(022);
}

void PrivateFilesTest::everythingWrittenIsTheUsersAlone()
{
    const QString home = QDir::homePath();
    // A user's document that anyone may read and run: its working copy is still private.
    const QString document = QDir::current().absoluteFilePath(QStringLiteral("report.pdf"));
    writeWithMode(document, "%PDF-1.4\n", kOpenFolder);

    createAppDirectories(appDirectories());
    initLogger();
    // Past the size of one log file, so that the rotation starts a new one.
    const std::string line(200, 'x');
    // Each message holds the index, a space and 200 characters, so the loop logs more than 6
    // million bytes. Rotating.1.txt in the list below shows that the rotation really took place.
    for (int i = 0; i < 30000; ++i)
        spdlog::info("{} {}", i, line);

    AppSettings::instance()->setMainWindowState({});
    AppPreference::instance()->save();
    CustomStampSettings::instance()->setCustomStamps(QJsonArray{QJsonObject{{"Name", "x"}}});
    FileHistoryRecorder::instance()->addRecord(document);
    LinkUrlHistory::append(QStringLiteral("https://example.com/a"));
    AnnotationStyles::save(QStringLiteral("Settings/Document/Annotation/Default/Highlight.json"),
                           QStringLiteral("高亮"), AnnotationStyles::header(QString()));
    ShadowDocManager shadows(QStringLiteral("ShadowDocs"));
    const QString copy = shadows.copyToShadow(document);
    const InstanceMarker marker(AppPaths::dataDir() + QStringLiteral("/Backup/.instances"));
    dropLoggers();

    // Without this check the scan of modes would also pass if a writer had stored nothing. An
    // empty path from a failed copyToShadow is caught here too.
    for (const QString& written :
         {home + "/.cache/lexvane/Logs/Rotating.txt", home + "/.cache/lexvane/Logs/Rotating.1.txt",
          home + "/.config/lexvane/config/app_settings.json", home + "/.config/lexvane/preference.json",
          home + "/.config/lexvane/Quorvel_Lexvane_FileHistory", home + "/.config/lexvane/Settings/LinkUrlList.json",
          home + "/.config/lexvane/Settings/Document/Annotation/Default/Highlight.json", copy})
        QVERIFY2(QFileInfo(written).isFile(), qPrintable(written));
    const QStringList open = usermodes::openToOthers(home);
    QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char('\n'))));
    // The user's own document keeps its mode.
    QCOMPARE(modeOf(document), 0755);
}

void PrivateFilesTest::filesLeftOpenAreNarrowedWhenWritten()
{
    // A separate tree under the working folder, so that files from the other test play no part.
    const QString old = QDir::current().absoluteFilePath(QStringLiteral("older"));
    writeWithMode(old + "/config/lexvane/settings.json", "{}", kOpenFile);
    writeWithMode(old + "/cache/lexvane/Logs/Rotating.txt", "older lines\n", kOpenFile);
    // mkpath made these folders under the umask; setting 0755 outright fixes the starting point.
    for (const char* folder : {"/config/lexvane", "/cache/lexvane"})
        QVERIFY(QFile::setPermissions(old + folder, kOpenFolder));
    // Set before configDir() is asked and the logger starts, so that both work in the prepared
    // tree.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(old + "/config"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(old + "/cache"));

    Json settings(AppPaths::configDir() + "/settings.json", QStringLiteral("."));
    settings.setValue(QStringLiteral("A"), 1);
    settings.save();
    initLogger();
    dropLoggers();
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");

    // The umask acts only when something is created, so rewriting in place would leave 0755 and
    // 0644 as they were. Reaching 0700 and 0600 takes an explicit change of mode.
    QCOMPARE(modeOf(old + "/config/lexvane"), 0700);
    QCOMPARE(modeOf(old + "/cache/lexvane"), 0700);
    QCOMPARE(modeOf(old + "/config/lexvane/settings.json"), 0600);
    QCOMPARE(modeOf(old + "/cache/lexvane/Logs/Rotating.txt"), 0600);
}

QTEST_MAIN(PrivateFilesTest)
#include "tst_privatefiles.moc"
