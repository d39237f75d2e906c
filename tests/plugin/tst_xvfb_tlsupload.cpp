#include "PluginHost.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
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
        listen(QHostAddress::LocalHost);
    }
    int requests = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const int at = buffer->toLower().indexOf("content-length:");
            const int length = at < 0 ? 0 : buffer->mid(at + 15, buffer->indexOf('\r', at) - at - 15).trimmed().toInt();
            if (buffer->size() < end + 4 + length)
                return;
            ++requests;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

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

void TlsUploadTest::initTestCase()
{
    // A certificate of this machine's name, made for the run.
    const int made = QProcess::execute(QStringLiteral("openssl"),
                                       {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                                        "cert.pem", "-days", "1", "-subj", "/CN=localhost", "-addext",
                                        "subjectAltName=DNS:localhost,IP:127.0.0.1"});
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
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("lexvane::plugin::MainWindow"))
            context = qobject_cast<WindowContext*>(widget);
    }
    QVERIFY(context);
    QVERIFY(QFile::copy(QStringLiteral(LEXVANE_FIXTURES_DIR "/ofd/1.ofd"), QDir::currentPath() + "/1.ofd"));
    context->openDocument(QDir::currentPath() + "/1.ofd", false);
    QTRY_VERIFY_WITH_TIMEOUT(context->activeDocument() && context->activeDocument()->view(), 20000);
}

void TlsUploadTest::upload_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted certificate") << true;
    QTest::newRow("untrusted certificate") << false;
}

void TlsUploadTest::upload()
{
    QFETCH(bool, trusted);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates());
    if (trusted)
        configuration.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(configuration);

    TlsServer server(m_certificate, m_key);
    const QString origin = QStringLiteral("https://localhost:%1").arg(server.serverPort());
    writePluginConfig({QString::fromLatin1(kPage), origin});
    PluginHost::setPageOrigin(kPage);
    ModalAnswerer answerer(QStringLiteral("是"));
    QCOMPARE(m_host.call(&m_instance, "saveFile", {origin + "/upload"}), QVariant(trusted));
    QCOMPARE(server.requests, trusted ? 1 : 0);
}

void TlsUploadTest::cleanupTestCase()
{
    ModalAnswerer answerer(QStringLiteral("否"));
    QCOMPARE(int(m_host.destroy(&m_instance)), 0);
    QCOMPARE(int(m_host.shutdown()), 0);
}

int main(int argc, char** argv)
{
    TlsUploadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_xvfb_tlsupload.moc"
