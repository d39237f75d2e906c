/*
 * Saves a document from the plugin over HTTPS to a loopback server and checks whether the upload
 * arrives and by which route. The one-time setup makes a self-signed certificate, starts the
 * plugin and opens a document in its window; the rows of the upload test then reuse that window.
 * Each row builds its own server and proxy, sets the process-wide TLS defaults and proxy
 * variables, and compares the save result, the server's request count and the proxy's log. Since
 * those settings are global, a row sets them afresh before it saves.
 */
#include "PluginHost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "document/DocumentDetail.h"
#include "window/WindowContext.h"

namespace {

const QByteArray kPage = "https://docs.example";

// A loopback HTTPS server: answers every complete request with 200 and counts them.
class TlsServer : public QTcpServer {
public:
    TlsServer(const QSslCertificate& certificate, const QSslKey& key)
        : m_certificate(certificate)
        , m_key(key)
    {
        // No port is given, so the system picks a free one; callers ask serverPort() for it.
        listen(QHostAddress::LocalHost);
    }
    // Counts requests received in full, so a connection whose TLS handshake fails leaves it
    // unchanged.
    int requests = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        // A request may arrive in several pieces, so each connection collects its bytes here. The
        // buffer lives on the heap because the lambda outlasts this call, and it is freed when the
        // socket is destroyed.
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const int at = buffer->toLower().indexOf("content-length:");
            // The header name with its colon is 15 characters. For "Content-Length: 2048" at
            // offset 40 the line ends at 60, so 5 characters from 55 are taken and trimmed to
            // 2048. Without the header the length is 0.
            const int length = at < 0 ? 0 : buffer->mid(at + 15, buffer->indexOf('\r', at) - at - 15).trimmed().toInt();
            // The 4 is the blank line that ends the head: with the head's end at 200 and a length
            // of 2048, the answer waits for 2252 bytes.
            if (buffer->size() < end + 4 + length)
                return;
            ++requests;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
            // Pending bytes are written before the connection closes, so the answer still goes
            // out; closing matches the header just sent.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // Comes last because the handshake needs the certificate and key set above.
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// A tunnelling HTTP proxy on loopback that logs the target of each CONNECT and relays the bytes.
class LoggingProxy : public QTcpServer {
public:
    LoggingProxy() { listen(QHostAddress::LocalHost); }
    QList<QByteArray> targets;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* client = new QTcpSocket(this);
        client->setSocketDescriptor(descriptor);
        auto* head = new QByteArray;
        connect(client, &QObject::destroyed, [head] { delete head; });
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            // Once the head has been taken, later bytes belong to the relay connected below;
            // reading them here would lose them to the tunnel.
            if (client->property("relayed").toBool())
                return;
            head->append(client->readAll());
            const int end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> request = head->left(head->indexOf("\r\n")).split(' ');
            const QByteArray target = request.value(1);
            // "CONNECT box:4433 HTTP/1.1" is logged as "CONNECT box:4433", and the digits after
            // the last colon give the port to connect to.
            targets << request.value(0) + ' ' + target;
            const int colon = target.lastIndexOf(':');
            auto* server = new QTcpSocket(client);
            // Bytes that came along with the head are already the client's tunnel data, so they
            // are kept until the server side is connected.
            const QByteArray rest = head->mid(end + 4);
            client->setProperty("relayed", true);
            connect(server, &QTcpSocket::connected, client, [client, server, rest] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty())
                    server->write(rest);
                // While the server side is still connecting, the relay leaves the client's bytes
                // unread; they are fetched here, after the earlier ones, so the order holds.
                if (client->bytesAvailable() > 0)
                    server->write(client->readAll());
            });
            connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
            connect(client, &QTcpSocket::readyRead, server, [client, server] {
                if (server->state() == QAbstractSocket::ConnectedState)
                    server->write(client->readAll());
            });
            // Either end closing closes the other, so neither side waits on half a tunnel.
            connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
            // Every name is this machine: the tests reach nothing else.
            server->connectToHost(QHostAddress::LocalHost, quint16(target.mid(colon + 1).toUInt()));
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
};

// Proxy settings of the environment, as a browser's user sets them.
const char* const kProxyVariables[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                       "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};

} // namespace

class TlsUploadTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void upload_data();
    void upload();
    void cleanupTestCase();

private:
    PluginHost m_host;
    NPP_t m_instance{};
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// Runs once before the rows. The certificate lists both localhost and the machine's own name,
// because upload() connects by one or the other and the host name check has to pass for both.
void TlsUploadTest::initTestCase()
{
    // A certificate of this machine's names, made for the run.
    const int made = QProcess::execute(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "1",
         "-subj", "/CN=localhost", "-addext",
         QStringLiteral("subjectAltName=DNS:localhost,DNS:%1,IP:127.0.0.1").arg(QHostInfo::localHostName())});
    QCOMPARE(made, 0);
    QFile certificate("cert.pem");
    QFile key("key.pem");
    QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    m_certificate = QSslCertificate(&certificate, QSsl::Pem);
    m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    QVERIFY(!m_certificate.isNull() && !m_key.isNull());

    QVERIFY(m_host.load());
    QCOMPARE(int(m_host.initialize()), 0);
    QCOMPARE(int(m_host.newInstance(&m_instance)), 0);
    QCOMPARE(int(m_host.setWindow(&m_instance)), 0);

    // A document the user opened in the window.
    auto* context = qobject_cast<WindowContext*>(QApplication::activeWindow());
    // The active window may be missing or a different one, so the main window is also looked up by
    // its class name among the existing widgets.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("lexvane::plugin::MainWindow"))
            context = qobject_cast<WindowContext*>(widget);
    }
    QVERIFY(context);
    QVERIFY(QFile::copy(QStringLiteral(LEXVANE_FIXTURES_DIR "/ofd/1.ofd"), QDir::currentPath() + "/1.ofd"));
    context->openDocument(QDir::currentPath() + "/1.ofd", false);
    // Polls with the event loop running, so the rows start only when the document has its view.
    QTRY_VERIFY_WITH_TIMEOUT(context->activeDocument() && context->activeDocument()->view(), testwait::kStateTimeout);
}

void TlsUploadTest::upload_data()
{
    // Also the expected outcome: the save has to succeed exactly when the certificate is trusted.
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("proxied"); // only https_proxy is set, to the logging proxy
    QTest::newRow("trusted certificate") << true << false;
    QTest::newRow("untrusted certificate") << false << false;
    QTest::newRow("trusted certificate, through the https proxy") << true << true;
}

void TlsUploadTest::upload()
{
    QFETCH(bool, trusted);
    QFETCH(bool, proxied);
    LoggingProxy proxy;
    // Clears what the surrounding environment set, in both spellings, so that the row alone
    // decides the route.
    for (const char* name : kProxyVariables)
        qunsetenv(name);
    if (proxied)
        qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy.serverPort()).toLatin1());
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Starts again from the system's authorities. The default configuration still holds the
    // certificate added by an earlier trusted row, and with it the untrusted row would succeed.
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates());
    if (trusted)
        configuration.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);

    TlsServer server(m_certificate, m_key);
    // Proxy settings leave the name "localhost" alone; the machine's own name they do not.
    const QString host = proxied ? QHostInfo::localHostName() : QStringLiteral("localhost");
    const QString origin = QStringLiteral("https://%1:%2").arg(host).arg(server.serverPort());
    // The server gets a new port in each row, so the configuration is written again with the
    // current origin next to the page's.
    writePluginConfig({QString::fromLatin1(kPage), origin});
    PluginHost::setPageOrigin(kPage);
    ModalAnswerer answerer(QStringLiteral("是"));
    const QVariant saved = m_host.call(&m_instance, "saveFile", {origin + "/upload"});
    // A failing comparison returns at once, so the variable is removed before the checks.
    qunsetenv("https_proxy");
    QCOMPARE(saved, QVariant(trusted));
    // An untrusted certificate has to stop the upload during the handshake, before a request is
    // sent, hence 0.
    QCOMPARE(server.requests, trusted ? 1 : 0);
    // The upload takes the route the settings give for its address, as a download does.
    const QList<QByteArray> route{"CONNECT " + host.toLatin1() + ':' + QByteArray::number(server.serverPort())};
    // The direct rows expect an empty list, which shows that the proxy was left out.
    QCOMPARE(proxy.targets, proxied ? route : QList<QByteArray>());
}

void TlsUploadTest::cleanupTestCase()
{
    ModalAnswerer answerer(QStringLiteral("否"));
    // The instance goes before the plugin is shut down, the reverse of the order in
    // initTestCase().
    QCOMPARE(int(m_host.destroy(&m_instance)), 0);
    QCOMPARE(int(m_host.shutdown()), 0);
}

int main(int argc, char** argv)
{
    TlsUploadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_tlsupload.moc"
