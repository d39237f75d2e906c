#pragma once

// A loopback HTTP server for tests: records every request and answers each with
// reply(request), one request per connection.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

#include <sys/socket.h>

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

inline QByteArray response(int status, const QByteArray& body, const QByteArray& extraHeaders = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}


// Takes one whole request off the front of buffer into *request; false while it is incomplete.
inline bool takeRequest(QByteArray* buffer, HttpRequest* request)
{
    const int headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.at(0).trimmed().split(' ');
    request->method = first.value(0);
    request->target = first.value(1);
    request->headers.clear();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request->headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const int length = request->headers.value("content-length", "0").toInt();
    if (buffer->size() < headerEnd + 4 + length)
        return false;
    request->body = buffer->mid(headerEnd + 4, length);
    buffer->clear();
    return true;
}

class HttpServer : public QObject {
public:
    std::function<QByteArray(const HttpRequest&)> reply = [](const HttpRequest&) {
        return response(200, "OK");
    };
    QList<HttpRequest> requests;

    HttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                connect(socket, &QObject::destroyed, [buffer]() { delete buffer; });
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket, buffer]() { onData(socket, buffer); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

private:
    void onData(QTcpSocket* socket, QByteArray* buffer)
    {
        buffer->append(socket->readAll());
        HttpRequest request;
        if (!takeRequest(buffer, &request))
            return;
        requests.append(request);
        socket->write(reply(request));
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};

// A loopback HTTP server that takes a request at a steady pace, `chunk` bytes every `period` ms
// with small receive buffers of its own, and answers 200 once it has read all of it. With
// kernelBuffer, its listening socket has a fixed receive buffer of that size instead: the kernel
// takes that much ahead of the reader.
class SteadyReadingServer : public QObject {
public:
    SteadyReadingServer(int chunk, int period, int kernelBuffer = 0)
        : m_chunk(chunk)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this, kernelBuffer]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Qt takes no more than a chunk ahead of the reader, nor the kernel unless told.
                socket->setReadBufferSize(m_chunk);
                if (kernelBuffer <= 0)
                    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, m_chunk);
                m_sockets.append(socket);
            }
        });
        connect(&m_timer, &QTimer::timeout, this, [this]() { readStep(); });
        m_timer.start(period);
        m_server.listen(QHostAddress::LocalHost);
        if (kernelBuffer > 0)
            ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &kernelBuffer, sizeof kernelBuffer);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }
    // Bytes read so far, the reads that took some, and the requests read whole.
    qint64 received() const { return m_total; }
    int steps() const { return m_steps; }
    QList<HttpRequest> requests;

private:
    void readStep()
    {
        for (QTcpSocket* socket : qAsConst(m_sockets)) {
            if (!socket)
                continue;
            const QByteArray data = socket->read(m_chunk);
            if (data.isEmpty())
                continue;
            ++m_steps;
            m_received += data;
            m_total += data.size();
            HttpRequest request;
            if (!takeRequest(&m_received, &request))
                continue;
            requests.append(request);
            socket->write(response(200, "OK"));
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QTimer m_timer;
    QList<QPointer<QTcpSocket>> m_sockets;
    QByteArray m_received;
    qint64 m_total = 0;
    int m_chunk;
    int m_steps = 0;
};
