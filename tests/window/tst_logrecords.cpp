#include "app/JavaScriptWorker.h"
#include "window/LogRecord.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QtTest>

namespace {

// Attaches a buffer to the log-file stream and installs the handler while it lives.
class HandlerScope {
public:
    HandlerScope()
    {
        m_buffer.open(QIODevice::ReadWrite);
        logFileStream().setDevice(&m_buffer);
        logFileStream().setCodec("UTF-8");
        m_previous = qInstallMessageHandler(logMessageHandler);
    }
    ~HandlerScope()
    {
        qInstallMessageHandler(m_previous);
        logFileStream().setDevice(nullptr);
    }
    QString written() const { return QString::fromUtf8(m_buffer.data()); }

private:
    QBuffer m_buffer;
    QtMessageHandler m_previous = nullptr;
};

// A one-shot HTTP server that keeps the request it receives.
class LogServer : public QTcpServer {
public:
    LogServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                request += socket->readAll();
                const int headerEnd = request.indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const QRegularExpression lengthField(QStringLiteral("Content-Length: *(\\d+)"),
                                                     QRegularExpression::CaseInsensitiveOption);
                const int length = lengthField.match(QString::fromLatin1(request.left(headerEnd))).captured(1).toInt();
                if (request.size() - headerEnd - 4 < length)
                    return;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
                complete = true;
            });
        });
    }
    QByteArray body() const { return request.mid(request.indexOf("\r\n\r\n") + 4); }

    QByteArray request;
    bool complete = false;
};

} // namespace

class LogRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void recordAsXml();
    void escapesAttributeValues_data();
    void escapesAttributeValues();
    void handlerWritesRecords_data();
    void handlerWritesRecords();
    void warningsAreDropped();
    void postsToTheLogServerWithoutCredentials();
};

void LogRecordsTest::recordAsXml()
{
    const LogRecord record{QStringLiteral("event"), QStringLiteral("u"), QStringLiteral("2024-01-02 03:04:05 "),
                           QStringLiteral("Debug"), QStringLiteral("x")};
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<schema xmlns:xsi=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\" "
        "attributeFormDefault=\"unqualified\" Version=\"1.0\">\n"
        "\t<element name=\"event\">\n"
        "\t\t<complexType>\n"
        "\t\t\t<sequence>\n"
        "\t\t\t\t<element name=\"parameter\" minOccurs=\"0\" maxOccurs=\"unbounded\">\n"
        "\t\t\t\t\t<complexType>\n"
        "\t\t\t\t\t\t<simpleContent>\n"
        "\t\t\t\t\t\t\t<extension base=\"string\">\n"
        "\t\t\t\t\t\t\t\t<attribute name=\"Debug\" type=\"string\" content=\"x\" />\n"
        "\t\t\t\t\t\t\t</extension>\n"
        "\t\t\t\t\t\t</simpleContent>\n"
        "\t\t\t\t\t</complexType>\n"
        "\t\t\t\t</element>\n"
        "\t\t\t</sequence>\n"
        "\t\t\t<attribute name=\"name\" type=\"Debug\" />\n"
        "\t\t\t<attribute name=\"time\" type=\"2024-01-02 03:04:05 \" />\n"
        "\t\t\t<attribute name=\"username\" type=\"u\" />\n"
        "\t\t</complexType>\n"
        "\t</element>\n"
        "</schema>\n");
    QCOMPARE(logRecordToXml(record), expected);
}

void LogRecordsTest::escapesAttributeValues_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("contentAttribute");
    QTest::addColumn<QString>("userAttribute");
    QTest::newRow("quote and ampersand") << "u" << "a \"b\" & c" << "content=\"a &quot;b&quot; &amp; c\""
                                         << "<attribute name=\"username\" type=\"u\" />";
    QTest::newRow("empty user, Chinese text") << "" << "文档<1>" << "content=\"文档&lt;1>\""
                                              << "<attribute name=\"username\" type=\"\" />";
}

void LogRecordsTest::escapesAttributeValues()
{
    QFETCH(QString, user);
    QFETCH(QString, content);
    QFETCH(QString, contentAttribute);
    QFETCH(QString, userAttribute);
    const QString xml = logRecordToXml({QStringLiteral("event"), user, QStringLiteral("t"), QStringLiteral("Info"), content});
    QVERIFY2(xml.contains(contentAttribute), qPrintable(xml));
    QVERIFY2(xml.contains(userAttribute), qPrintable(xml));
}

void LogRecordsTest::handlerWritesRecords_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");
    QTest::newRow("debug") << int(QtDebugMsg) << "Debug";
    QTest::newRow("info") << int(QtInfoMsg) << "Info";
    QTest::newRow("critical") << int(QtCriticalMsg) << "Critical";
}

void LogRecordsTest::handlerWritesRecords()
{
    QFETCH(int, type);
    QFETCH(QString, level);
    JavaScriptWorker::instance()->setUserName(QStringLiteral("reader"));
    HandlerScope scope;
    const QMessageLogContext context;
    logMessageHandler(QtMsgType(type), context, QStringLiteral("x & y"));

    const QString written = scope.written();
    QVERIFY(written.startsWith(QStringLiteral("<?xml")));
    QVERIFY(written.endsWith(QStringLiteral("</schema>\n\r\n")));
    QVERIFY(written.contains(QStringLiteral("<attribute name=\"%1\" type=\"string\" content=\"x &amp; y\" />").arg(level)));
    QVERIFY(written.contains(QStringLiteral("<attribute name=\"name\" type=\"%1\" />").arg(level)));
    QVERIFY(written.contains(QStringLiteral("<attribute name=\"username\" type=\"reader\" />")));
    const QRegularExpression time(QStringLiteral("<attribute name=\"time\" type=\"(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d )\" />"));
    const QRegularExpressionMatch match = time.match(written);
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(1).size(), 20);
}

void LogRecordsTest::warningsAreDropped()
{
    HandlerScope scope;
    qWarning("not written");
    QVERIFY(scope.written().isEmpty());
    qDebug("written");
    QVERIFY(scope.written().contains(QStringLiteral("content=\"written\"")));
}

void LogRecordsTest::postsToTheLogServerWithoutCredentials()
{
    LogServer server;
    QVERIFY(server.isListening());
    JavaScriptWorker::instance()->setLogSvrURL(
        QStringLiteral("http://user:secret@127.0.0.1:%1/log").arg(server.serverPort()));
    {
        HandlerScope scope;
        qInfo("posted record");
    }
    QTRY_VERIFY_WITH_TIMEOUT(server.complete, testwait::kStateTimeout);
    JavaScriptWorker::instance()->setLogSvrURL(QString());

    QVERIFY(server.request.startsWith("POST /log "));
    QVERIFY(!server.request.contains("secret"));
    QVERIFY(!server.request.toLower().contains("authorization"));
    const QJsonObject body = QJsonDocument::fromJson(server.body()).object();
    const QString content = body.value(QStringLiteral("content")).toString();
    QVERIFY(content.startsWith(QStringLiteral("<?xml")));
    QVERIFY(content.contains(QStringLiteral("content=\"posted record\"")));
}

QTEST_GUILESS_MAIN(LogRecordsTest)
#include "tst_logrecords.moc"
