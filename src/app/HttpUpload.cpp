#include "app/HttpUpload.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTimer>

#ifdef __linux__
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#endif

namespace {

// How often the connection is asked how far the server has taken the request.
constexpr int kPollMs = 100;
// More of an answer is not kept; a longer head is no answer.
constexpr int kKeptBody = 1 << 20;
constexpr int kMaxHead = 64 * 1024;

struct TcpState {
    bool known = false;
    quint64 acked = 0;  // bytes of the connection the peer acknowledged
    quint32 window = 0; // the peer's receive window
};

TcpState tcpState(qintptr descriptor)
{
    TcpState state;
#ifdef __linux__
    tcp_info info{};
    socklen_t length = sizeof info;
    if (descriptor < 0 || ::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return state;
    // An older kernel fills less of the structure.
    if (length >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
        state.known = true;
        state.acked = info.tcpi_bytes_acked;
    }
    if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        state.window = info.tcpi_snd_wnd;
#else
    Q_UNUSED(descriptor)
#endif
    return state;
}

// The request target as an HTTP client sends it: path and query, encoded, "/" for no path.
QByteArray requestTarget(const QUrl& url)
{
    QUrl::FormattingOptions format(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment
                                   | QUrl::FullyEncoded);
    QUrl copy = url;
    if (copy.path().isEmpty())
        copy.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    return copy.toEncoded(format);
}

// The first proxy of the application's settings for the URL that a socket can go through; the
// downloads go the same way. Invalid when there is none.
bool proxyFor(const QUrl& url, QNetworkProxy* proxy)
{
    for (const QNetworkProxy& candidate : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url))) {
        if (candidate.type() == QNetworkProxy::NoProxy
            || candidate.capabilities().testFlag(QNetworkProxy::TunnelingCapability)) {
            *proxy = candidate;
            return true;
        }
    }
    return false;
}

QByteArray hostHeader(const QUrl& url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    QByteArray value = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol
        ? '[' + host.toLatin1() + ']'
        : host.toLatin1();
    if (url.port() != -1)
        value += ':' + QByteArray::number(url.port());
    return value;
}

} // namespace

HttpUpload::HttpUpload(QObject* parent)
    : QObject(parent)
    , m_socket(new QSslSocket(this))
    , m_poll(new QTimer(this))
{
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &HttpUpload::poll);
    connect(m_socket, &QAbstractSocket::connected, this, [this] {
        if (m_socket->mode() == QSslSocket::UnencryptedMode)
            sendRequest();
    });
    connect(m_socket, &QSslSocket::encrypted, this, &HttpUpload::sendRequest);
    // Bytes written to the network: what shows progress only where TCP cannot be asked.
    connect(m_socket, &QAbstractSocket::bytesWritten, this, [this](qint64 written) {
        if (m_socket->mode() == QSslSocket::UnencryptedMode)
            m_written += written;
        poll();
    });
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, [this](qint64 written) {
        m_written += written;
        poll();
    });
    connect(m_socket, &QAbstractSocket::readyRead, this, &HttpUpload::readAnswer);
    // A close ends an answer that runs until then; any other error ends the exchange without
    // one. Certificate errors are not ignored.
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpUpload::closed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            closed();
        else
            finish(false);
    });
}

HttpUpload::~HttpUpload() = default;

void HttpUpload::post(const QUrl& url, const Headers& headers, const QByteArray& body)
{
    const QString scheme = url.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    if (!url.isValid() || url.host().isEmpty() || (!secure && scheme != QLatin1String("http"))) {
        finish(false);
        return;
    }
    m_request = "POST " + requestTarget(url) + " HTTP/1.1\r\nHost: " + hostHeader(url) + "\r\n";
    for (const auto& header : headers)
        m_request += header.first + ": " + header.second + "\r\n";
    m_request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    QNetworkProxy proxy;
    if (!proxyFor(url, &proxy)) {
        finish(false);
        return;
    }
    m_socket->setProxy(proxy);
    const quint16 port = quint16(url.port(secure ? 443 : 80));
    if (secure)
        m_socket->connectToHostEncrypted(url.host(), port);
    else
        m_socket->connectToHost(url.host(), port);
    // Also while connecting and shaking hands: a server that takes nothing times out.
    m_poll->start();
}

void HttpUpload::abort()
{
    finish(false);
}

QByteArray HttpUpload::header(const QByteArray& name) const
{
    for (const auto& header : m_headers) {
        if (header.first == name)
            return header.second;
    }
    return {};
}

void HttpUpload::sendRequest()
{
    if (m_finished || m_requestSent)
        return;
    m_requestSent = true;
    const TcpState state = tcpState(m_socket->socketDescriptor());
    m_ackedBefore = state.acked;
    m_sent.start();
    m_socket->write(m_request);
}

qint64 HttpUpload::unreadTime() const
{
    const qint64 total = m_request.size();
    if (!m_requestSent || m_readSeen <= 0 || m_acked < m_ackedBefore || qint64(m_acked - m_ackedBefore) < total)
        return 0;
    // No more than the server took and has not been seen reading, nor than its buffer holds: the
    // window it offers is at least half of that.
    const qint64 held = qMin(total - qMin(total, m_readSeen), 2 * qint64(m_maxWindow));
    const qint64 elapsed = qMax<qint64>(1, m_sent.elapsed());
    return held * elapsed / m_readSeen;
}

// The server took more when its TCP acknowledged more, or when its receive window grew: it read
// some of what it held. Neither happens while it takes nothing.
void HttpUpload::poll()
{
    if (m_finished)
        return;
    const TcpState state = tcpState(m_socket->socketDescriptor());
    const qint64 total = m_request.size();
    if (!state.known) {
        if (m_written > qint64(m_acked)) {
            m_acked = quint64(m_written);
            emit progressed(qMin(total, m_written), total);
        }
        return;
    }
    const bool took = state.acked > m_acked || state.window > m_window;
    // The window grows as the server reads, and past what it was by the kernel's own choice.
    if (m_requestSent && state.window > m_window)
        m_readSeen += qMax<qint64>(0, qint64(qMin(state.window, m_maxWindow)) - qint64(m_window));
    m_maxWindow = qMax(m_maxWindow, state.window);
    m_acked = state.acked;
    m_window = state.window;
    if (!took)
        return;
    const qint64 taken = m_requestSent ? qint64(qMin<quint64>(quint64(total), state.acked - m_ackedBefore)) : 0;
    emit progressed(taken, total);
}

void HttpUpload::readAnswer()
{
    if (m_finished)
        return;
    m_received += m_socket->readAll();
    bool broken = false;
    const bool whole = parseAnswer(&broken);
    compact();
    if (broken || whole)
        finish(whole && !broken);
}

void HttpUpload::closed()
{
    if (m_finished)
        return;
    m_received += m_socket->readAll();
    bool broken = false;
    const bool whole = parseAnswer(&broken);
    finish(!broken && (whole || (m_headRead && !m_chunked && m_length < 0)));
}

int HttpUpload::find(const QByteArray& terminator)
{
    const int from = qMax(m_read, m_searched - terminator.size() + 1);
    const int at = m_received.indexOf(terminator, from);
    m_searched = at < 0 ? m_received.size() : at;
    return at;
}

void HttpUpload::compact()
{
    if (m_read == 0)
        return;
    m_received.remove(0, m_read);
    m_searched = qMax(0, m_searched - m_read);
    m_read = 0;
}

bool HttpUpload::parseAnswer(bool* broken)
{
    while (!m_headRead) {
        const int end = find("\r\n\r\n");
        if (end < 0) {
            *broken = m_received.size() - m_read > kMaxHead;
            return false;
        }
        const QList<QByteArray> lines = m_received.mid(m_read, end - m_read).split('\n');
        m_read = end + 4;
        const QList<QByteArray> status = lines.first().trimmed().split(' ');
        bool number = false;
        const int code = status.value(1).toInt(&number);
        if (!status.first().startsWith("HTTP/1.") || !number || code < 100 || code > 999) {
            *broken = true;
            return false;
        }
        // An interim answer (100 Continue) comes before the one that counts.
        if (code < 200)
            continue;
        m_status = code;
        m_headRead = true;
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                m_headers.append({lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed()});
        }
        m_chunked = header("transfer-encoding").toLower().contains("chunked");
        const QByteArray length = header("content-length");
        if (!m_chunked && !length.isEmpty()) {
            m_length = length.toLongLong(&number);
            if (!number || m_length < 0) {
                *broken = true;
                return false;
            }
        }
        if (m_status == 204 || m_status == 304)
            m_length = 0;
    }
    if (m_chunked)
        return parseChunks(broken);
    const int available = m_received.size() - m_read;
    if (m_length < 0) {
        // Until the server closes the connection.
        keep(available);
        return false;
    }
    // Read on as it comes: only what is kept stays in memory.
    const int taken = int(qMin<qint64>(m_length - m_bodySeen, available));
    keep(taken);
    m_bodySeen += taken;
    return m_bodySeen >= m_length;
}

void HttpUpload::keep(int n)
{
    if (m_body.size() < kKeptBody)
        m_body.append(m_received.constData() + m_read, qMin(n, kKeptBody - m_body.size()));
    m_read += n;
}

bool HttpUpload::parseChunks(bool* broken)
{
    for (;;) {
        // The trailer after the last chunk ends with an empty line.
        if (m_lastChunk) {
            if (find("\r\n\r\n") >= 0)
                return true;
            *broken = m_received.size() - m_read > kMaxHead;
            return false;
        }
        // The rest of the chunk being read, then the line end after it.
        if (m_chunkLeft > 0) {
            const int taken = int(qMin<qint64>(m_chunkLeft, m_received.size() - m_read));
            keep(taken);
            m_chunkLeft -= taken;
            if (m_chunkLeft > 0)
                return false;
            m_chunkEnd = true;
        }
        if (m_chunkEnd) {
            if (m_received.size() - m_read < 2)
                return false;
            if (m_received.at(m_read) != '\r' || m_received.at(m_read + 1) != '\n') {
                *broken = true;
                return false;
            }
            m_read += 2;
            m_chunkEnd = false;
        }
        const int lineEnd = find("\r\n");
        if (lineEnd < 0) {
            *broken = m_received.size() - m_read > kMaxHead;
            return false;
        }
        bool number = false;
        const qint64 size =
            m_received.mid(m_read, lineEnd - m_read).split(';').first().trimmed().toLongLong(&number, 16);
        if (!number || size < 0) {
            *broken = true;
            return false;
        }
        if (size == 0) {
            // Its line end may be the first half of the trailer's empty line.
            m_read = lineEnd;
            m_lastChunk = true;
            continue;
        }
        m_read = lineEnd + 2;
        m_chunkLeft = size;
    }
}

void HttpUpload::finish(bool complete)
{
    if (m_finished)
        return;
    m_finished = true;
    m_complete = complete;
    m_poll->stop();
    m_socket->disconnect(this);
    m_socket->abort();
    emit finished();
}
