#include "app/FileUtils.h"
#include "app/JavaScriptWorker.h"
#include "app/NetworkManager.h"
#include "HttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <functional>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

QStringList g_messages;
NetworkManager* g_forwarder = nullptr;

// Like the plug-in's log handler: every debug message is also posted to the log server.
void forwardingHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
    if (type == QtDebugMsg && g_forwarder)
        g_forwarder->postJsonContent(message);
}

// Bytes moved within buffers while counting: cutting a buffer's front moves what stays behind it.
std::atomic<bool> g_counting{false};
std::atomic<qint64> g_moved{0};

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// Counts every move the libraries make, then makes it.
extern "C" void* memmove(void* destination, const void* source, size_t size)
{
    using Move = void* (*)(void*, const void*, size_t);
    static std::atomic<Move> real{nullptr};
    static std::atomic<bool> resolving{false};
    if (g_counting)
        g_moved += qint64(size);
    Move move = real.load();
    if (!move && !resolving.exchange(true)) {
        move = reinterpret_cast<Move>(dlsym(RTLD_NEXT, "memmove"));
        real = move;
    }
    if (move)
        return move(destination, source, size);
    // While the library's own is looked up: byte by byte, in the direction that keeps the source.
    volatile auto* to = static_cast<unsigned char*>(destination);
    const volatile auto* from = static_cast<const unsigned char*>(source);
    if (to < from) {
        for (size_t i = 0; i < size; ++i)
            to[i] = from[i];
    } else {
        for (size_t i = size; i > 0; --i)
            to[i - 1] = from[i - 1];
    }
    return destination;
}

class HttpClientTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void uploadWireFormat();
    void uploadTargets_data();
    void uploadTargets();
    void uploadHeaderFileName_data();
    void uploadHeaderFileName();
    void uploadFailures();
    void uploadAnswers_data();
    void uploadAnswers();
    void downloadIntoPrivateFolder();
    void downloadNeverOverwrites();
    void downloadFailures_data();
    void downloadFailures();
    void downloadFileNames_data();
    void downloadFileNames();
    void redirectsToOtherHostsAreNotFollowed();
    void postJsonContent();
    void postNeedsAnHttpLogServer_data();
    void postNeedsAnHttpLogServer();
    void ownMessagesAreNeverPosted();
    void passwordsAreNeverPosted();
};

void HttpClientTest::init()
{
    JavaScriptWorker::instance()->setLogSvrURL(QString());
    g_messages.clear();
}

void HttpClientTest::cleanup()
{
    qInstallMessageHandler(nullptr);
    g_forwarder = nullptr;
    JavaScriptWorker::instance()->setLogSvrURL(QString());
}

void HttpClientTest::uploadWireFormat()
{
    HttpServer server;
    QByteArray content;
    for (int i = 0; i < 1000; ++i)
        content.append(char('a' + i % 26));
    QFile file("saved.ofd");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    NetworkManager manager;
    QVERIFY(manager.uploadFile(QUrl(server.url("/store/docs/a.ofd")), "saved.ofd"));
    QCOMPARE(server.requests.size(), 1);
    const HttpRequest& request = server.requests.at(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/store/docs"));

    const QRegularExpressionMatch type =
        QRegularExpression(R"(^multipart/form-data;boundary=(\{[0-9a-f-]{36}\});size:(\d+)$)")
            .match(QString::fromLatin1(request.headers.value("content-type")));
    QVERIFY2(type.hasMatch(), request.headers.value("content-type").constData());
    const QByteArray boundary = type.captured(1).toLatin1();
    QCOMPARE(type.captured(2).toInt(), request.body.size());
    QCOMPARE(request.headers.value("content-length").toInt(), request.body.size());

    const QByteArray expected = "--" + boundary + "\r\n"
        + "Content-Disposition: multipart/form-data;name=\"file\";filename=\"a.ofd\"size:1000;\r\n"
        + "\r\n" + content + "\r\n" + "--" + boundary + "\r\n";
    QCOMPARE(request.body, expected);
    // A URL without a file name is posted to as it stands.
    QVERIFY(manager.uploadFile(QUrl(server.url("/store/docs/")), "saved.ofd"));
    QCOMPARE(server.requests.at(1).target, QByteArray("/store/docs/"));
    QVERIFY(server.requests.at(1).body.contains(";filename=\"\"size:1000;\r\n"));
}

void HttpClientTest::uploadTargets_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("target"); // empty: no upload
    QTest::newRow("file name cut") << "https://a.example/store/a.ofd?t=1" << "https://a.example/store?t=1";
    QTest::newRow("no file name") << "https://a.example/store/" << "https://a.example/store/";
    QTest::newRow("every segment of that name") << "https://a.example/x/up/x" << "https://a.example/up";
    QTest::newRow("user name in the path") << "https://a.example/n@b.example/n" << QString();
    QTest::newRow("port in the path") << "https://a.example/n:8443/n" << QString();
    QTest::newRow("host named like the file") << "https://up.example/up" << QString();
    QTest::newRow("segment starting with the name") << "https://h.example/up/api/a" << QString();
    QTest::newRow("name inside a longer segment") << "https://a.example/up/a.ofd2/a.ofd" << QString();
    QTest::newRow("query changed") << "https://a.example/up/a.ofd?next=/a.ofd" << QString();
    QTest::newRow("quote in the file name") << "https://a.example/up/a%22b.ofd?t=1" << "https://a.example/up?t=1";
    QTest::newRow("line break in the file name") << "https://a.example/up/a%0D%0Ab.ofd" << "https://a.example/up";
}

void HttpClientTest::uploadTargets()
{
    QFETCH(QString, url);
    QFETCH(QString, target);
    const QUrl result = NetworkManager::uploadTarget(QUrl(url));
    QCOMPARE(result.isValid(), !target.isEmpty());
    if (!target.isEmpty())
        QCOMPARE(result, QUrl(target));
}

void HttpClientTest::uploadHeaderFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("header"); // the part's header line as sent
    const QByteArray start = "Content-Disposition: multipart/form-data;name=\"file\";filename=\"";
    QTest::newRow("plain") << "/up/a.ofd" << start + "a.ofd\"size:4;";
    QTest::newRow("quote") << "/up/a%22b.ofd" << start + "a%22b.ofd\"size:4;";
    QTest::newRow("line break") << "/up/a%0D%0Ab.ofd" << start + "a%0D%0Ab.ofd\"size:4;";
    QTest::newRow("header smuggled in")
        << "/up/x%22%0D%0AContent-Type:%20text%0D%0A%0D%0Ay.ofd"
        << start + "x%22%0D%0AContent-Type: text%0D%0A%0D%0Ay.ofd\"size:4;";
    QTest::newRow("backslash before the quote") << "/up/a%5C" << start + "a%5C\"size:4;";
    QTest::newRow("control bytes") << "/up/a%00%09b.ofd" << start + "a%00%09b.ofd\"size:4;";
    QTest::newRow("chinese") << "/up/%E6%96%87%E6%A1%A3.ofd" << start + "\xE6\x96\x87\xE6\xA1\xA3.ofd\"size:4;";
    // "a%41.ofd" and "aA.ofd" reach the server as two names.
    QTest::newRow("literal percent sequence") << "/up/a%2541.ofd" << start + "a%2541.ofd\"size:4;";
    QTest::newRow("the letter it would decode to") << "/up/aA.ofd" << start + "aA.ofd\"size:4;";
    QTest::newRow("lone percent") << "/up/100%25.ofd" << start + "100%25.ofd\"size:4;";
}

// Whatever the address's file name holds, the part keeps one header line and its content.
void HttpClientTest::uploadHeaderFileName()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, header);
    HttpServer server;
    QFile file("saved.ofd");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("body");
    file.close();

    NetworkManager manager;
    QVERIFY(manager.uploadFile(QUrl(server.url(path)), "saved.ofd"));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.at(0).target, QByteArray("/up"));
    const QList<QByteArray> lines = server.requests.at(0).body.split('\n');
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(1), header + "\r");
    QCOMPARE(lines.at(2), QByteArray("\r"));
    QCOMPARE(lines.at(3), QByteArray("body\r"));
    // Percent-decoded, as the server reads it, the value is the address's own file name.
    const QByteArray start = "filename=\"";
    const int from = header.indexOf(start) + start.size();
    const QByteArray value = header.mid(from, header.lastIndexOf("\"size:") - from);
    const QByteArray decoded = QByteArray::fromPercentEncoding(value);
    QCOMPARE(QString::fromUtf8(decoded.constData(), decoded.size()), QUrl(server.url(path)).fileName());
}

void HttpClientTest::uploadFailures()
{
    HttpServer server;
    QFile file("saved.pdf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF");
    file.close();
    NetworkManager manager;

    QVERIFY(!manager.uploadFile(QUrl(server.url("/up/a.pdf")), "missing.pdf"));
    QCOMPARE(server.requests.size(), 0);

    server.reply = [](const HttpRequest&) { return response(500, "broken"); };
    QVERIFY(!manager.uploadFile(QUrl(server.url("/up/a.pdf")), "saved.pdf"));
    QCOMPARE(server.requests.size(), 1);

    server.reply = [](const HttpRequest&) { return response(403, "no"); };
    QVERIFY(!manager.uploadFile(QUrl(server.url("/up/a.pdf")), "saved.pdf"));

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QVERIFY(!manager.uploadFile(QUrl(QStringLiteral("http://127.0.0.1:%1/up/a.pdf").arg(port)), "saved.pdf"));
}

// The server's answer is read as it comes; an upload holds only when the whole answer was read
// and says so.
void HttpClientTest::uploadAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("uploaded");
    const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    QTest::newRow("chunked") << chunked + "3;x=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: 1\r\n\r\n" << true;
    QTest::newRow("chunked, 3 MB in one chunk")
        << chunked + QByteArray::number(3 << 20, 16) + "\r\n" + QByteArray(3 << 20, 'x') + "\r\n0\r\n\r\n" << true;
    QTest::newRow("chunk longer than any answer")
        << chunked + "7fffffffffffffff\r\nabc\r\n0\r\n\r\n" << false;
    QTest::newRow("chunk not ended by a line end") << chunked + "3\r\nabcd\r\n0\r\n\r\n" << false;
    QTest::newRow("last chunk without its empty line") << chunked + "3\r\nabc\r\n0\r\n" << false;
    QTest::newRow("3 MB body") << response(200, QByteArray(3 << 20, 'y')) << true;
    QTest::newRow("body shorter than its length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\nConnection: close\r\n\r\nabc") << false;
    QTest::newRow("refusal in chunks") << QByteArray("HTTP/1.1 500 No\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << false;
    QByteArray tiny = chunked;
    for (int i = 0; i < 200000; ++i)
        tiny += "1\r\nx\r\n";
    QTest::newRow("200000 chunks of one byte") << tiny + "0\r\n\r\n" << true;
}

void HttpClientTest::uploadAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, uploaded);
    HttpServer server;
    server.reply = [answer](const HttpRequest&) { return answer; };
    QFile file("saved.pdf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF");
    file.close();
    NetworkManager manager;
    g_moved = 0;
    g_counting = true;
    const bool result = manager.uploadFile(QUrl(server.url("/up/a.pdf")), "saved.pdf");
    g_counting = false;
    QCOMPARE(result, uploaded);
    QCOMPARE(server.requests.size(), 1);
    // Reading the answer costs in proportion to its size, however it is cut.
    QVERIFY2(g_moved <= 4 * qint64(answer.size()) + (1 << 20), qPrintable(QString::number(g_moved)));
}

void HttpClientTest::downloadIntoPrivateFolder()
{
    HttpServer server;
    server.reply = [](const HttpRequest&) { return response(200, "%PDF-1.7 body"); };
    NetworkManager manager;
    QVERIFY(manager.downloadFile(QUrl(server.url("/files/report.pdf"))));
    QCOMPARE(server.requests.at(0).method, QByteArray("GET"));
    QCOMPARE(server.requests.at(0).target, QByteArray("/files/report.pdf"));

    const QString path = manager.downloadedFilePath();
    QCOMPARE(QFileInfo(path).absolutePath() + "/", downloadTempDir(QString()));
    QVERIFY(path.startsWith(privateTempDir() + "/"));
    QVERIFY(path.endsWith("-report.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("%PDF-1.7 body"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 077), 0);
    QVERIFY(!QFileInfo::exists(desktopPath("report.pdf")));
}

void HttpClientTest::downloadNeverOverwrites()
{
    HttpServer server;
    int served = 0;
    server.reply = [&served](const HttpRequest&) { return response(200, "copy " + QByteArray::number(++served)); };
    NetworkManager manager;
    QVERIFY(manager.downloadFile(QUrl(server.url("/same.ofd"))));
    const QString first = manager.downloadedFilePath();
    QVERIFY(manager.downloadFile(QUrl(server.url("/same.ofd"))));
    const QString second = manager.downloadedFilePath();
    QVERIFY(first != second);
    QFile a(first), b(second);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("copy 1"));
    QCOMPARE(b.readAll(), QByteArray("copy 2"));
}

void HttpClientTest::downloadFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("not found") << 404;
    QTest::newRow("server error") << 500;
    QTest::newRow("no connection") << 0;
}

void HttpClientTest::downloadFailures()
{
    QFETCH(int, status);
    const QString folder = downloadTempDir(QString());
    const QStringList before = filesIn(folder);

    HttpServer server;
    server.reply = [status](const HttpRequest&) { return response(status, "<html>error page</html>"); };
    QUrl url(server.url("/missing.ofd"));
    QTcpServer closed;
    if (status == 0) {
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url.setPort(closed.serverPort());
        closed.close();
    }

    NetworkManager manager;
    QVERIFY(!manager.downloadFile(url));
    QVERIFY(manager.downloadedFilePath().isEmpty());
    QCOMPARE(filesIn(folder), before);
}

void HttpClientTest::downloadFileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("no file name") << "/dir/" << "-tmp";
    QTest::newRow("encoded separators") << "/..%2F..%2Fevil%20name.pdf" << "-evil_name.pdf";
    QTest::newRow("control characters") << "/a%0Ab%22c%2A.pdf" << "-a_b_c_.pdf";
    QTest::newRow("leading dots") << "/..profile" << "-profile";
    QTest::newRow("chinese name") << "/%E6%96%87%E6%A1%A3.ofd" << "-文档.ofd";
}

void HttpClientTest::downloadFileNames()
{
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    HttpServer server;
    NetworkManager manager;
    QVERIFY(manager.downloadFile(QUrl(server.url(path))));
    const QString saved = manager.downloadedFilePath();
    QVERIFY2(saved.endsWith(suffix), qPrintable(saved));
    QCOMPARE(QFileInfo(saved).absolutePath() + "/", downloadTempDir(QString()));
    QCOMPARE(NetworkManager::fileNameFromUrl(QUrl(server.url("/dir/"))), QString("tmp"));
}

void HttpClientTest::redirectsToOtherHostsAreNotFollowed()
{
    HttpServer elsewhere;
    HttpServer server;
    const QByteArray location = QStringLiteral("http://localhost:%1/x.ofd").arg(elsewhere.port()).toLatin1();
    server.reply = [location](const HttpRequest&) {
        return response(302, QByteArray(), "Location: " + location + "\r\n");
    };

    NetworkManager manager;
    QVERIFY(!manager.downloadFile(QUrl(server.url("/a.ofd"))));

    JavaScriptWorker::instance()->setLogSvrURL(server.url("/log"));
    manager.postJsonContent("record");
    QTRY_COMPARE(server.requests.size(), 2);
    QTest::qWait(200);
    QCOMPARE(elsewhere.requests.size(), 0);
}

void HttpClientTest::postJsonContent()
{
    HttpServer server;
    JavaScriptWorker::instance()->setLogSvrURL(server.url("/log"));
    NetworkManager manager;
    manager.postJsonContent(QStringLiteral("<Log><Message>记录 \"一\"</Message></Log>"));
    QTRY_COMPARE(server.requests.size(), 1);
    const HttpRequest& request = server.requests.at(0);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/log"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(request.body, QJsonDocument(QJsonObject{{"content", QStringLiteral("<Log><Message>记录 \"一\"</Message></Log>")}})
                               .toJson(QJsonDocument::Compact));
}

void HttpClientTest::postNeedsAnHttpLogServer_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("empty") << "";
    QTest::newRow("ftp") << "ftp";
    QTest::newRow("file") << "file";
}

void HttpClientTest::postNeedsAnHttpLogServer()
{
    QFETCH(QString, scheme);
    HttpServer server;
    if (!scheme.isEmpty())
        JavaScriptWorker::instance()->setLogSvrURL(
            QStringLiteral("%1://127.0.0.1:%2/log").arg(scheme).arg(server.port()));
    QVERIFY(JavaScriptWorker::instance()->logSvrURL().isEmpty());
    NetworkManager manager;
    manager.postJsonContent("record");
    QTest::qWait(200);
    QCOMPARE(server.requests.size(), 0);
}

void HttpClientTest::ownMessagesAreNeverPosted()
{
    HttpServer server;
    JavaScriptWorker::instance()->setLogSvrURL(server.url("/log"));
    NetworkManager forwarder;
    g_forwarder = &forwarder;
    qInstallMessageHandler(forwardingHandler);

    qDebug() << "document opened";
    QTRY_VERIFY(g_messages.filter(QStringLiteral("远程发送完成")).size() == 1);
    QTest::qWait(300);
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.at(0).body.contains("document opened"));
}

void HttpClientTest::passwordsAreNeverPosted()
{
    HttpServer server;
    server.reply = [](const HttpRequest& request) {
        if (request.target == "/log")
            return response(401, "who?", "WWW-Authenticate: Basic realm=\"logs\"\r\n");
        return response(200, "OK");
    };
    const QString withPassword =
        QStringLiteral("http://writer:s3cret@127.0.0.1:%1/log").arg(server.port());
    JavaScriptWorker::instance()->setLogSvrURL(withPassword);
    NetworkManager forwarder;
    g_forwarder = &forwarder;
    qInstallMessageHandler(forwardingHandler);

    forwarder.postJsonContent("record");
    QTRY_VERIFY(g_messages.filter(QStringLiteral("远程发送完成")).size() == 1);

    QFile file("up.ofd");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QVERIFY(forwarder.uploadFile(
        QUrl(QStringLiteral("http://uploader:s3cret@127.0.0.1:%1/up/a.ofd?ticket=t0ken").arg(server.port())),
        "up.ofd"));
    QTest::qWait(200);
    qInstallMessageHandler(nullptr);

    // The logged address has neither the user's name nor the query.
    QVERIFY(!g_messages.filter(QStringLiteral("请求上传Url")).isEmpty());
    for (const char* secret : {"s3cret", "uploader", "t0ken"})
        QVERIFY2(g_messages.filter(QLatin1String(secret)).isEmpty(), secret);
    for (const HttpRequest& request : server.requests) {
        if (request.target != "/log")
            continue;
        QVERIFY(!request.headers.contains("authorization"));
        QVERIFY(!request.body.contains("s3cret"));
    }
}

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_httpclient.moc"
