// The plug-in in a host that made its own Qt application before loading the library.
#include "HttpServer.h"
#include "PluginHost.h"

#include "app/Application.h"
#include "document/DocumentDetail.h"
#include "window/WindowContext.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QtTest>

namespace {

const QByteArray kPage = "https://docs.example";

WindowContext* pluginContext()
{
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("lexvane::plugin::MainWindow"))
            return qobject_cast<WindowContext*>(widget);
    }
    return nullptr;
}

QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(LEXVANE_FIXTURES_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class HostApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void windowIsStyledAndOpensDocuments_data();
    void windowIsStyledAndOpensDocuments();
    void cleanup();
    void hostKeepsItsApplication();

private:
    PluginHost m_host;
    NPP_t m_instance{};
};

void HostApplicationTest::windowIsStyledAndOpensDocuments_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("pages");
    // The second row is a second instance after the first ended, in the same host.
    QTest::newRow("ofd") << QStringLiteral("ofd/Page5.ofd") << 5;
    QTest::newRow("pdf, next instance") << QStringLiteral("pdf/pdflatex-4-pages.pdf") << 4;
}

void HostApplicationTest::windowIsStyledAndOpensDocuments()
{
    QFETCH(QString, fixture);
    QFETCH(int, pages);
    if (!m_host.pluginFuncs().newp) {
        QVERIFY(m_host.load());
        QCOMPARE(int(m_host.initialize()), 0);
    }
    m_instance = NPP_t{};
    QCOMPARE(int(m_host.newInstance(&m_instance)), 0);
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);
    WindowContext* window = pluginContext();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), testwait::kStateTimeout);
    // The window is drawn in the program's look.
    QVERIFY(!qApp->styleSheet().isEmpty());

    HttpServer server;
    const QByteArray body = fixtureBytes(fixture);
    QVERIFY(!body.isEmpty());
    server.reply = [body](const HttpRequest&) { return response(200, body); };
    writePluginConfig({QString::fromLatin1(kPage), QStringLiteral("http://127.0.0.1:%1").arg(server.port())});
    PluginHost::setPageOrigin(kPage);
    ModalAnswerer answerer;
    QCOMPARE(m_host.call(&m_instance, "openFile", {server.url(QLatin1Char('/') + QFileInfo(fixture).fileName())}),
             QVariant(true));
    QTRY_VERIFY_WITH_TIMEOUT(window->activeDocument() && window->activeDocument()->view(), testwait::kStateTimeout);
    QCOMPARE(answerer.texts(), QStringList());
    QCOMPARE(m_host.call(&m_instance, "getPageCount"), QVariant(pages));

    // The embedded window as the host shows it.
    const QString shots = qEnvironmentVariable("LEXVANE_SHOT_DIR");
    if (!shots.isEmpty()) {
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            shots + QStringLiteral("/plugin-host-application-%1.png").arg(QFileInfo(fixture).suffix()));
    }

}

void HostApplicationTest::cleanup()
{
    if (!m_instance.pdata)
        return;
    ModalAnswerer discard(QStringLiteral("否"));
    QCOMPARE(int(m_host.destroy(&m_instance)), 0);
    QVERIFY(!pluginContext());
}

void HostApplicationTest::hostKeepsItsApplication()
{
    QCOMPARE(int(m_host.shutdown()), 0);
    QVERIFY(qApp);
    QVERIFY(!Application::instance());
    QVERIFY(!AppServices::current());
    QCOMPARE(qApp->applicationName(), QStringLiteral("host"));
}

int main(int argc, char** argv)
{
    // The host's own application object, made before the library is loaded.
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("host"));
    HostApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_hostapp.moc"
