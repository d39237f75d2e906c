/*
 * Checks the settings that scripts reach through the one JavaScriptWorker: user name, seal id, log
 * server address and the switches that show or enable components. The worker is shared by all
 * tests and keeps what they store, and Qt Test runs the slots in declaration order, so startValues
 * has to stay first to see untouched values. The address test also writes the user's plug-in
 * configuration, which decides the hosts that are accepted.
 */
#include "app/AppPaths.h"
#include "app/JavaScriptWorker.h"
#include "app/PluginConfig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

class ScriptSettingsTest : public QObject {
    Q_OBJECT

private slots:
    void startValues();
    void storedValues();
    void logServerAddress_data();
    void logServerAddress();
    void componentSwitches();
};

void ScriptSettingsTest::startValues()
{
    JavaScriptWorker* worker = JavaScriptWorker::instance();
    QCOMPARE(worker, JavaScriptWorker::instance());
    const QString home = QDir::homePath();
    // The default name is the last part of the home directory: "/home/user" gives "user".
    QCOMPARE(worker->getUserName(), home.mid(home.lastIndexOf('/') + 1));
    QCOMPARE(worker->userName(), worker->getUserName());
    QVERIFY(worker->logSvrURL().isEmpty());
    QVERIFY(worker->sealId().isEmpty());
    QCOMPARE(worker->logFilePath(), AppPaths::writablePath("Logs/QV-OFDPlugin.log"));
    QCOMPARE(JavaScriptWorker::pluginVersion(), QString("v2.0"));
}

void ScriptSettingsTest::storedValues()
{
    JavaScriptWorker* worker = JavaScriptWorker::instance();
    QVERIFY(worker->setUserName(QString()));
    // An empty name is stored as given and does not bring the default back.
    QCOMPARE(worker->getUserName(), QString());
    QVERIFY(worker->setUserName(QStringLiteral("审核员")));
    QCOMPARE(worker->userName(), QStringLiteral("审核员"));
    worker->setSealId(QStringLiteral("seal-7"));
    QCOMPARE(worker->sealId(), QStringLiteral("seal-7"));
}

void ScriptSettingsTest::logServerAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("stored");
    // The host is on the list, yet plain http is refused for it; the loopback row shows http
    // accepted for this machine.
    QTest::newRow("http") << "http://logs.example:8080/api/log" << "";
    // The scheme is matched in any case, and the address is stored exactly as written.
    QTest::newRow("https") << "HTTPS://logs.example/log" << "HTTPS://logs.example/log";
    QTest::newRow("https unlisted") << "https://other.example/log" << "";
    QTest::newRow("loopback") << "http://127.0.0.1:8080/log" << "http://127.0.0.1:8080/log";
    QTest::newRow("localhost") << "https://localhost/log" << "https://localhost/log";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("ftp") << "ftp://logs.example/log" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("no scheme") << "logs.example/log" << "";
    QTest::newRow("no host") << "http:///log" << "";
}

void ScriptSettingsTest::logServerAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, stored);
    // The user's plug-in configuration lists the log servers besides this machine.
    QFile config(PluginConfig::filePath());
    // The list must be on disk before setLogSvrURL is called below. Truncating makes each row
    // start from the same content.
    QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(R"({"logServers": ["logs.example"]})");
    config.close();
    JavaScriptWorker* worker = JavaScriptWorker::instance();
    // Starting from an accepted address shows that a refused one clears the setting instead of
    // leaving the old value.
    worker->setLogSvrURL(QStringLiteral("http://127.0.0.1/previous"));
    QCOMPARE(worker->logSvrURL(), QStringLiteral("http://127.0.0.1/previous"));
    worker->setLogSvrURL(address);
    QCOMPARE(worker->logSvrURL(), stored);
}

void ScriptSettingsTest::componentSwitches()
{
    JavaScriptWorker* worker = JavaScriptWorker::instance();
    QSignalSpy visible(worker, &JavaScriptWorker::compositeVisible);
    QSignalSpy enabled(worker, &JavaScriptWorker::compositeEnable);

    // A component that was never switched counts as visible and enabled.
    QVERIFY(worker->isCompositeVisible("w_menu"));
    QVERIFY(worker->isCompositeEnabled("w_menu"));

    worker->setCompositeVisible("w_menu", true);
    // Repeating the same value still emits the signal, so the count is 2.
    worker->setCompositeVisible("w_menu", true);
    QCOMPARE(visible.count(), 2);
    QCOMPARE(visible.at(1), QVariantList({"w_menu", true}));

    worker->setCompositeEnable("f_save", false);
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.at(0), QVariantList({"f_save", false}));
    QVERIFY(!worker->isCompositeEnabled("f_save"));
    // Enabling and showing are separate states: disabling f_save leaves it visible.
    QVERIFY(worker->isCompositeVisible("f_save"));

    worker->setCompositeVisible("toolbar", false);
    QVERIFY(!worker->isCompositeVisible("toolbar"));
    worker->setCompositeVisible("toolbar", true);
    QVERIFY(worker->isCompositeVisible("toolbar"));
}

QTEST_GUILESS_MAIN(ScriptSettingsTest)
#include "tst_scriptsettings.moc"
