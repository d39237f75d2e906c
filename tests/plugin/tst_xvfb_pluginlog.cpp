/*
 * Loads the plugin through a host and checks where its debug messages end up. The first test puts
 * a symbolic link at the log's path and expects the link's target to stay empty; the second
 * expects a private log file, a line on standard output and a posted record for one message. Both
 * share the host and instance and depend on their order: loading and initializing happen only in
 * the first, which also removes its link so that the second finds the path free.
 */
#include "PluginHost.h"

#include "HttpServer.h"
#include "app/AppPaths.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kPage = "https://docs.example";

QString logPath()
{
    return AppPaths::writablePath(QStringLiteral("Logs/QV-OFDPlugin.log"));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the code writes to standard output while it runs.
template <typename F>
QByteArray standardOutput(F code)
{
    QTemporaryFile capture;
    capture.open();
    // Text buffered earlier goes to the real output here; the second flush, before the descriptor
    // is restored, pushes what the code printed into the capture.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(capture.handle(), STDOUT_FILENO);
    code();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The duplicated descriptor shares its offset with the capture, which now stands at the end,
    // so the file is opened anew by name.
    return readAll(capture.fileName());
}

} // namespace

class PluginLogTest : public QObject {
    Q_OBJECT

private slots:
    void linkInPlaceOfTheLogIsNotFollowed();
    void messagesBecomeRecords();

private:
    PluginHost m_host;
    NPP_t m_instance{};
};

void PluginLogTest::linkInPlaceOfTheLogIsNotFollowed()
{
    QVERIFY(m_host.load());
    QCOMPARE(int(m_host.initialize()), 0);
    const QString elsewhere = QDir::currentPath() + QStringLiteral("/elsewhere.txt");
    QFile(elsewhere).open(QIODevice::WriteOnly);
    QVERIFY(QDir().mkpath(QFileInfo(logPath()).absolutePath()));
    // Linking fails if the name is taken, so no log may exist before this point.
    QVERIFY(QFile::link(elsewhere, logPath()));

    QCOMPARE(int(m_host.newInstance(&m_instance)), 0);
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
    qDebug() << "through the link?";
    QCOMPARE(readAll(elsewhere), QByteArray());
    QCOMPARE(int(m_host.destroy(&m_instance)), 0);
    QVERIFY(QFile::remove(logPath()));
}

void PluginLogTest::messagesBecomeRecords()
{
    // The next window tries again and installs the handler.
    QCOMPARE(int(m_host.newInstance(&m_instance)), 0);
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
    QVERIFY(logPath().startsWith(AppPaths::cacheDir() + QLatin1Char('/')));
    QVERIFY(QFileInfo::exists(logPath()));
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(logPath()).constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner,
    // nothing for others.
    QCOMPARE(info.st_mode & 07777, 0600u);

    HttpServer server;
    writePluginConfig({QString::fromLatin1(kPage)});
    PluginHost::setPageOrigin(kPage);
    QCOMPARE(m_host.call(&m_instance, "getLogFilePath"), QVariant(logPath()));
    m_host.call(&m_instance, "setUserName", {"审核员"});
    m_host.call(&m_instance, "setLogSvrURL", {server.url("/log")});
    QTRY_VERIFY(server.requests.isEmpty());

    const qint64 before = QFileInfo(logPath()).size();
    const QByteArray printed = standardOutput([] { qDebug("record-one"); });
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\] record-one\\n$"))
                 .match(QString::fromUtf8(printed))
                 .hasMatch(),
             printed.constData());
    // Skips what the log held before: with 120 bytes earlier, reading starts at byte 120.
    const QByteArray written = readAll(logPath()).mid(int(before));
    QVERIFY(written.endsWith("\r\n"));
    QVERIFY(written.contains("content=\"record-one\""));
    QVERIFY(written.contains("审核员"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requests.size(), 1, testwait::kStateTimeout);
    const QJsonObject posted = QJsonDocument::fromJson(server.requests.first().body).object();
    QVERIFY(posted.value("content").toString().contains("record-one"));

    // Warnings go nowhere.
    const qint64 size = QFileInfo(logPath()).size();
    QCOMPARE(standardOutput([] { qWarning("dropped"); }), QByteArray());
    QCOMPARE(QFileInfo(logPath()).size(), size);
    // Runs the event loop for a while, so that a late post of the warning would still be counted.
    QTest::qWait(300);
    QCOMPARE(server.requests.size(), 1);

    QCOMPARE(int(m_host.destroy(&m_instance)), 0);
}

int main(int argc, char** argv)
{
    PluginLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_pluginlog.moc"
