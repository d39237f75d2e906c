#include "app/AppSettings.h"
#include "app/Json.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class AppSettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultsOfAPartialFile();
    void settersWriteTheFile();
};

void AppSettingsStoreTest::initTestCase()
{
    // The store reads "config/app_settings.json" below the current (program) folder once.
    QVERIFY(QDir().mkpath("config"));
    QFile file("config/app_settings.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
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
    const Json file(QStringLiteral("config/app_settings.json"), QStringLiteral("."));
    QCOMPARE(file.stringValue("WorkingSection.RecentFolder"), QStringLiteral("/home/u/我的 文档/"));
    QCOMPARE(file.stringValue("WorkingSection.RecentFileName"), QStringLiteral("a b.ofd"));
    QCOMPARE(file.stringValue("ShadowDocDir", "unset"), QString());
    QCOMPARE(file.intValue("MainWindow.WindowState"), 4);
    QCOMPARE(rectFromJson(file.objectValue("MainWindow.Geometry")), QRect(10, 20, 800, 600));
    QCOMPARE(file.boolValue("RibbonStateSection.IsCollapsed"), true);
}

QTEST_GUILESS_MAIN(AppSettingsStoreTest)
#include "tst_appsettingsstore.moc"
