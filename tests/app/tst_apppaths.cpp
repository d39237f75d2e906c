// Where the program's writable files go: the program layout's relative names, rooted in the
// user's own folders.
#include "app/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class AppPathsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writablePath_data();
    void writablePath();
    void followsTheXdgFolders();
    void writableFileMakesItsFolder();

private:
    QString m_home;
};

void AppPathsTest::initTestCase()
{
    m_home = QDir::homePath();
}

// The first part of a name picks the folder: config and Settings go to .config, Logs, TempFile and
// ShadowDocs to .cache, Backup to .local/share. A leading "./" and a trailing separator do not
// show in the result.
void AppPathsTest::writablePath_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expected");
    QTest::newRow("settings store") << "config/app_settings.json" << ".config/lexvane/config/app_settings.json";
    QTest::newRow("display state") << "Settings/Document/DisplayState.json"
                                   << ".config/lexvane/Settings/Document/DisplayState.json";
    QTest::newRow("annotation defaults") << "Settings/Document/Annotation/Default/Highlight.json"
                                         << ".config/lexvane/Settings/Document/Annotation/Default/Highlight.json";
    QTest::newRow("log") << "Logs/Rotating.txt" << ".cache/lexvane/Logs/Rotating.txt";
    QTest::newRow("temporary files") << "TempFile" << ".cache/lexvane/TempFile";
    QTest::newRow("working copies") << "ShadowDocs" << ".cache/lexvane/ShadowDocs";
    QTest::newRow("backups") << "./Backup" << ".local/share/lexvane/Backup";
    QTest::newRow("trailing separator") << "Settings/Document/" << ".config/lexvane/Settings/Document";
}

void AppPathsTest::writablePath()
{
    QFETCH(QString, relative);
    QFETCH(QString, expected);
    QCOMPARE(AppPaths::writablePath(relative), m_home + "/" + expected);
    // The current folder plays no part.
    QTemporaryDir elsewhere;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    QCOMPARE(AppPaths::writablePath(relative), m_home + "/" + expected);
    // Done before the temporary folder is destroyed, or the process would be left in a deleted
    // folder for the rows that follow.
    QDir::setCurrent(previous);
}

// Each variable replaces its folder under home, while the lexvane subfolder stays. Earlier slots
// have already asked for the same names without the variables, so the paths must be worked out
// afresh and not remembered from the first call.
void AppPathsTest::followsTheXdgFolders()
{
    QTemporaryDir xdg;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(xdg.filePath("cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(xdg.filePath("data")));
    QCOMPARE(AppPaths::writablePath("config/app_settings.json"), xdg.filePath("config/lexvane/config/app_settings.json"));
    QCOMPARE(AppPaths::writablePath("Logs/Rotating.txt"), xdg.filePath("cache/lexvane/Logs/Rotating.txt"));
    QCOMPARE(AppPaths::writablePath("Backup"), xdg.filePath("data/lexvane/Backup"));
    // Asking for a path creates the program's folder as well; the files themselves are not touched
    // here.
    QVERIFY(QFileInfo(xdg.filePath("config/lexvane")).isDir());
    // The environment belongs to the whole process, and the next slot expects the folders under
    // home again.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_DATA_HOME");

    // An absolute folder (from a setting) is taken as it is.
    QCOMPARE(AppPaths::writablePath(xdg.filePath("mine/../copies")), xdg.filePath("copies"));
}

// The file's folder is made, the file is not. The last check holds only if the test starts in an
// empty current folder and no slot writes there.
void AppPathsTest::writableFileMakesItsFolder()
{
    const QString path = AppPaths::writableFile("Settings/Document/DisplayState.json");
    QVERIFY(QFileInfo(QFileInfo(path).absolutePath()).isDir());
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(QDir::current().isEmpty());
}

QTEST_GUILESS_MAIN(AppPathsTest)
#include "tst_apppaths.moc"
