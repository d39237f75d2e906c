/*
 * Checks the settings singleton against its JSON file in the user's configuration folder.
 * initTestCase() puts a partial file there, and must do so before the first
 * AppSettings::instance(), since the store reads the file once. The next slot sees which values
 * come from the file and which are defaults; the last one writes through the setters and reads the
 * file back with a separate Json object.
 */
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/Json.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

namespace {

QString settingsFile()
{
    return AppPaths::writableFile(QStringLiteral("config/app_settings.json"));
}

} // namespace

class AppSettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultsOfAPartialFile();
    void settersWriteTheFile();
};

void AppSettingsStoreTest::initTestCase()
{
    // The store reads "config/app_settings.json" of the user's configuration folder once; a
    // file of that name in the current folder is not it.
    QVERIFY(QDir().mkpath("config"));
    QFile decoy("config/app_settings.json");
    QVERIFY(decoy.open(QIODevice::WriteOnly));
    decoy.write(R"({"ShadowDocDir": "decoy"})");
    QCOMPARE(settingsFile(),
             QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/.config/lexvane/config/app_settings.json");
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // BackupDir is present but empty and ShadowDocDir is missing; the next slot expects a default
    // for both. MainWindow has a state but no geometry, which must come out with width and height
    // 0.
    file.write(R"({"BackupDir": "", "MainWindow": {"WindowState": 2},
                   "RibbonStateSection": {"IsCollapsed": true, "SelectedIndex": false}})");
}

void AppSettingsStoreTest::defaultsOfAPartialFile()
{
    AppSettings* settings = AppSettings::instance();
    QCOMPARE(settings->backupDir(), QString("./Backup"));
    QCOMPARE(settings->shadowDocDir(), QString("ShadowDocs"));
    QCOMPARE(settings->workingSection().recentFolder, QString());
    QCOMPARE(settings->workingSection().recentFileName, QString());

    const MainWindowState state = settings->mainWindowState();
    QCOMPARE(state.windowState, 2);
    QCOMPARE(state.geometry.width(), 0);
    QCOMPARE(state.geometry.height(), 0);
}

void AppSettingsStoreTest::settersWriteTheFile()
{
    AppSettings* settings = AppSettings::instance();
    settings->setWorkingSection({QStringLiteral("/home/u/我的 文档/"), QStringLiteral("a b.ofd")});
    settings->setShadowDocDir(QString());
    settings->setBackupDir(QStringLiteral("/var/backup"));
    settings->setMainWindowState({4, QRect(10, 20, 800, 600)});

    QCOMPARE(settings->workingSection().recentFolder, QStringLiteral("/home/u/我的 文档/"));
    QCOMPARE(settings->workingSection().recentFileName, QStringLiteral("a b.ofd"));
    QCOMPARE(settings->shadowDocDir(), QString());
    QCOMPARE(settings->backupDir(), QStringLiteral("/var/backup"));

    // What a restart would read.
    const Json file(settingsFile(), QStringLiteral("."));
    QCOMPARE(file.stringValue("WorkingSection.RecentFolder"), QStringLiteral("/home/u/我的 文档/"));
    QCOMPARE(file.stringValue("WorkingSection.RecentFileName"), QStringLiteral("a b.ofd"));
    // The fallback "unset" tells a stored empty string from a missing key: an empty folder name
    // given to the setter has to reach the file.
    QCOMPARE(file.stringValue("ShadowDocDir", "unset"), QString());
    QCOMPARE(file.intValue("MainWindow.WindowState"), 4);
    QCOMPARE(rectFromJson(file.objectValue("MainWindow.Geometry")), QRect(10, 20, 800, 600));
    // No setter here touches this value. It comes from the first file and must survive the
    // rewriting.
    QCOMPARE(file.boolValue("RibbonStateSection.IsCollapsed"), true);
}

QTEST_GUILESS_MAIN(AppSettingsStoreTest)
#include "tst_appsettingsstore.moc"
