/*
 * Posts log records as JSON, uploads files as multipart forms and downloads files into a temporary
 * folder. Uploads and downloads hold their caller in a local event loop, so other events of the
 * thread, abortRequested among them, are still handled meanwhile; a log post returns at once and
 * cleans up when its reply finishes. Uploads go through HttpUpload and follow redirects by hand,
 * while the other two leave same-origin redirects to Qt.
 */
#include "app/NetworkManager.h"

#include "app/FileUtils.h"
#include "app/HttpUpload.h"
#include "app/JavaScriptWorker.h"
#include "app/PluginConfig.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <QUuid>

#include <limits>

namespace {

// Redirects an upload follows at most.
constexpr int kMaxRedirects = 5;

// Depth of the client's own debug output on this thread; a post asked for meanwhile comes
// from a handler that forwards that output and is dropped.
thread_local int t_ownMessageDepth = 0;

// Counts instead of setting a flag, so nested scopes end correctly. Copying is ruled out because a
// copy would decrement without having incremented.
struct OwnMessageScope {
    OwnMessageScope() { ++t_ownMessageDepth; }
    ~OwnMessageScope() { --t_ownMessageDepth; }
    OwnMessageScope(const OwnMessageScope&) = delete;
    OwnMessageScope& operator=(const OwnMessageScope&) = delete;
};

// Qt then ends a redirect to another scheme, host or port with an error instead of following it.
void restrictRedirects(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
}

bool replySucceeded(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Replies without an HTTP status, as for file URLs, are judged by the network error alone.
    if (!status.isValid())
        return true;
    const int code = status.toInt();
    return code >= 200 && code < 300;
}

// A file name as a quoted multipart header value: a quote, a backslash or a control character
// could end the value or the header, so they are sent percent-encoded, as form uploads do; a
// "%" too, so that the server decodes every name back to itself ("a%41" is not "aA").
QByteArray headerFileName(const QString& name)
{
    QByteArray value;
    for (const char c : name.toUtf8()) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass as control
        // characters; unsigned, they are copied unchanged. A quote becomes %22 and a line feed
        // %0A, padded to two digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || c == '%' || byte < 0x20 || byte == 0x7f)
            value += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            value += c;
    }
    return value;
}

// A file name taken from a URL, reduced to a harmless suffix for a generated name.
QString sanitisedFileName(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        // Letters and digits of any script stay; a path separator becomes "_", so the name cannot
        // point into another folder.
        const bool keep = c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')
            || c == QLatin1Char('_');
        clean += keep ? c : QLatin1Char('_');
    }
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    const int maxLength = 80;
    // The end of the name is kept, not its start, so that the extension survives.
    if (clean.size() > maxLength)
        clean = clean.right(maxLength);
    // A name made only of dots is empty by now and needs the substitute.
    return clean.isEmpty() ? QStringLiteral("tmp") : clean;
}

} // namespace

NetworkManager::NetworkManager(QObject* parent)
    : QObject(parent)
{
}

NetworkManager::~NetworkManager() = default;

void NetworkManager::postJsonContent(const QString& content)
{
    if (t_ownMessageDepth > 0)
        return;
    const QString address = JavaScriptWorker::instance()->logSvrURL();
    // The setter already filters the address, but the answer depends on configuration, so it is
    // asked again at the moment of sending.
    if (address.isEmpty() || !JavaScriptWorker::isAcceptableLogServerUrl(address))
        return;
    QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid())
        return;
    // Log records never carry credentials.
    url.setUserInfo(QString());

    // Each post has its own manager, a child of this object: if this object goes first, the
    // manager and its reply go with it.
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    restrictRedirects(request);
    // Building the body through QJsonObject escapes quotes and line breaks in the record.
    QJsonObject object;
    object.insert(QStringLiteral("content"), content);
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);

    QNetworkReply* reply = manager->post(request, body);
    connect(reply, &QNetworkReply::finished, reply, [reply, manager]() {
        {
            OwnMessageScope own;
            qDebug() << "远程发送完成，服务器返回："
                     << QString::fromUtf8(reply->readAll());
        }
        // The reply is still emitting finished, so both objects are only scheduled for deletion.
        reply->deleteLater();
        manager->deleteLater();
    });
}

bool NetworkManager::uploadFile(const QUrl& url, const QString& filePath)
{
    // An idle timeout of 0 means no limit, and every result other than Uploaded is reported as
    // false.
    return upload(url, filePath, 0) == Uploaded;
}

NetworkManager::UploadResult NetworkManager::upload(const QUrl& url, const QString& filePath, int idleTimeout)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Failed;
    // The whole file is held in memory, and body then holds a second copy that can be sent again
    // after a redirect.
    const QByteArray content = file.readAll();
    file.close();

    QUrl requestUrl = uploadTarget(url);
    if (!requestUrl.isValid())
        return Failed;
    const QString name = url.fileName(QUrl::FullyDecoded);

    const QByteArray boundary = QUuid::createUuid().toString().toUtf8();
    QByteArray body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: multipart/form-data;name=\"file\";filename=\"" + headerFileName(name)
        + "\"" + QStringLiteral("size:%1;").arg(content.size()).toUtf8() + "\r\n";
    body += "\r\n";
    body += content;
    body += "\r\n";
    body += "--" + boundary + "\r\n";
    const HttpUpload::Headers headers{
        {"Content-Type", "multipart/form-data;boundary=" + boundary + ";size:" + QByteArray::number(body.size())}};

    // A redirect is followed only where it keeps the request (307, 308) and the origin.
    for (int redirects = 0;; ++redirects) {
        {
            OwnMessageScope own;
            qDebug() << "请求上传Url:" << PluginConfig::redacted(requestUrl);
        }
        HttpUpload exchange;
        QEventLoop loop;
        QTimer idle;
        idle.setSingleShot(true);
        bool timedOut = false;
        connect(&idle, &QTimer::timeout, &exchange, [&] {
            // Must be read before abort(), after which the exchange may count as finished and the
            // timeout would look like an ordinary failure.
            timedOut = !exchange.isFinished();
            exchange.abort();
        });
        // Each progress report restarts the timer, so the limit applies to a standstill and not to
        // the whole upload. With a limit of 30000 ms and an unreadTime() of 5000, the next report
        // may take 35000 ms.
        connect(&exchange, &HttpUpload::progressed, this, [&](qint64 taken, qint64 total) {
            // Once the server holds all of it, also as long as it needs to read what it holds.
            if (idleTimeout > 0 && !exchange.isFinished())
                idle.start(int(qMin<qint64>(std::numeric_limits<int>::max(), idleTimeout + exchange.unreadTime())));
            emit uploadProgressed(taken, total);
        });
        connect(this, &NetworkManager::abortRequested, &exchange, &HttpUpload::abort);
        connect(&exchange, &HttpUpload::finished, &loop, [&] {
            idle.stop();
            loop.quit();
        });
        if (idleTimeout > 0)
            idle.start(idleTimeout);
        exchange.post(requestUrl, headers, body);
        // The exchange may already finish inside post(). The quit() would then come before the
        // loop runs and have no effect, and exec() would wait for a signal that has passed.
        if (!exchange.isFinished())
            loop.exec();
        if (timedOut)
            return TimedOut;
        if (exchange.status() != 0) {
            OwnMessageScope own;
            qDebug() << "远程上传服务器返回：" << QString::fromUtf8(exchange.body());
        }
        const int status = exchange.status();
        // Other redirect codes fall through and fail, as they are not 2xx. Five redirects allow
        // six posts in all; a redirect answering the sixth is a failure.
        if ((status == 307 || status == 308) && redirects < kMaxRedirects) {
            const QUrl next = requestUrl.resolved(QUrl::fromEncoded(exchange.header("location"), QUrl::StrictMode));
            if (next.isValid() && next.userInfo().isEmpty()
                && PluginConfig::originOf(next) == PluginConfig::originOf(requestUrl)) {
                // A fragment is not part of a request, so it is dropped before the next round.
                requestUrl = next.adjusted(QUrl::RemoveFragment);
                continue;
            }
        }
        return status >= 200 && status < 300 ? Uploaded : Failed;
    }
}

bool NetworkManager::downloadFile(const QUrl& url)
{
    // Cleared first, so after a failure the path of an earlier download is not taken for this one.
    m_downloadedFilePath.clear();
    const QString folder = downloadTempDir(QString());
    if (folder.isEmpty())
        return false;
    // Qt replaces the X characters with a unique text, so downloads of the same name do not
    // collide and the extension stays at the end.
    QTemporaryFile file(folder + QStringLiteral("dl-XXXXXX-")
                        + sanitisedFileName(fileNameFromUrl(url)));
    if (!file.open())
        return false;

    QNetworkRequest request(url);
    restrictRedirects(request);

    QEventLoop loop;
    bool written = true;
    m_downloadTimer.start();
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(request);
    connect(this, &NetworkManager::abortRequested, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::downloadProgress, this, &NetworkManager::downloadProgress);
    // Data goes to disk as it arrives. The flush makes a write error, such as a full disk, show up
    // here; it is only noted, and the transfer runs on until finished.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, &file, &written]() {
        const QByteArray data = reply->readAll();
        if (file.write(data) != data.size() || !file.flush())
            written = false;
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();

    const bool ok = written && replySucceeded(reply);
    // The loop has returned, so no handler of the reply is running and it can be deleted directly.
    delete reply;
    if (!ok)
        return false; // the temporary file removes itself
    // From here on the file outlives this function and is left to whoever reads
    // downloadedFilePath().
    file.setAutoRemove(false);
    m_downloadedFilePath = file.fileName();
    file.close();
    return true;
}

// Gives the upload address without its last path segment, or an invalid URL when the cut would
// change anything else. A URL ending in a slash has no file name and is kept whole.
QUrl NetworkManager::uploadTarget(const QUrl& url)
{
    if (!url.isValid())
        return {};
    // Cut in the encoded text: decoded, a name with a quote or a line break is not found there.
    const QString name = url.fileName(QUrl::FullyEncoded);
    QString text = url.toString(QUrl::FullyEncoded);
    if (!name.isEmpty()) {
        // Only whole segments are cut: "/a" in "/api" would move the upload elsewhere.
        const QString cut = QLatin1Char('/') + name;
        for (int at = text.indexOf(cut); at >= 0; at = text.indexOf(cut, at + 1)) {
            const int end = at + cut.size();
            if (end < text.size() && !QStringLiteral("/?#").contains(text.at(end)))
                return {};
        }
        text.remove(cut, Qt::CaseSensitive);
    }
    const QUrl target(text, QUrl::TolerantMode);
    const QUrl::FormattingOptions beyondPath = QUrl::RemovePath;
    if (!target.isValid() || target.adjusted(beyondPath) != url.adjusted(beyondPath))
        return {};
    return target;
}

QString NetworkManager::downloadedFilePath() const
{
    return m_downloadedFilePath;
}

QString NetworkManager::fileNameFromUrl(const QUrl& url)
{
    const QString name = url.fileName(QUrl::FullyDecoded);
    return name.isEmpty() ? QStringLiteral("tmp") : name;
}

void NetworkManager::downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // At least 1 ms, so the division below cannot be by zero even for data that arrives at once.
    const qint64 elapsed =
        m_downloadTimer.isValid() ? qMax<qint64>(1, m_downloadTimer.elapsed()) : 1;
    // This is the average since the download began, not the current rate: 3145728 bytes after 1500
    // ms are 2097152 bytes per second, shown as 2 MB/s.
    double speed = double(bytesReceived) * 1000.0 / double(elapsed);
    QString unit;
    if (speed < 1024) {
        unit = QStringLiteral("bytes/sec");
    } else if (speed < 1024 * 1024) {
        speed /= 1024;
        unit = QStringLiteral("kB/s");
    } else {
        speed /= 1024 * 1024;
        unit = QStringLiteral("MB/s");
    }
    OwnMessageScope own;
    qDebug() << "总大小：" << bytesTotal << "下载速度: " << speed << unit;
}

void NetworkManager::slotError(QNetworkReply::NetworkError type)
{
    Q_UNUSED(type)
}
