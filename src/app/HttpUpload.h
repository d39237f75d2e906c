#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUrl>

class QSslSocket;
class QTimer;

// One HTTP/1.1 POST on a connection of its own (TLS for https, trusted as the default
// configuration says), closed after the answer.
//
// How far the server has taken the request is read from that connection: what the server's TCP
// acknowledged, and the receive window it opens again as it reads what it holds. Bytes handed to
// the socket tell nothing of the server: on a near link the kernel's buffers take megabytes at
// once. Where the connection cannot be asked (not Linux), bytes written to the network stand in.
// Once all of it is acknowledged, the server's kernel may still hold much of it: only the window
// it opens again shows the server reading that.
//
// The connection goes through the proxy that the application's proxy settings give for the URL.
class HttpUpload : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit HttpUpload(QObject* parent = nullptr);
    ~HttpUpload() override;

    // Posts body to url (http or https) with headers beside Host, Content-Length and Connection.
    // finished follows once, possibly before this returns.
    void post(const QUrl& url, const Headers& headers, const QByteArray& body);
    // Ends the exchange without an answer.
    void abort();

    bool isFinished() const { return m_finished; }
    // The status of the whole answer; 0 when none came whole.
    int status() const { return m_complete ? m_status : 0; }
    // A header of the answer, its name in lower case.
    QByteArray header(const QByteArray& name) const;
    // The answer's body, as far as it is kept (the first megabyte).
    QByteArray body() const { return m_body; }
    // Once the server acknowledged the whole request: how long, in ms, what its kernel may still
    // hold of it takes to read at the rate the server was seen reading. 0 before, or while no
    // reading was seen.
    qint64 unreadTime() const;

signals:
    // The server took more: its TCP acknowledged more of the connection or it read what it held.
    // taken: bytes of the request acknowledged so far, at most total.
    void progressed(qint64 taken, qint64 total);
    void finished();

private:
    void sendRequest();
    void poll();
    void readAnswer();
    // The server closed the connection.
    void closed();
    // Whether the answer is whole; false while more is to come. *broken when it cannot be read.
    bool parseAnswer(bool* broken);
    bool parseChunks(bool* broken);
    // Where the terminator next begins in what is received and not yet read; -1 while it has
    // not come. What was searched in vain is not searched again.
    int find(const QByteArray& terminator);
    // Takes the next n bytes received as the body's, kept as far as it is kept.
    void keep(int n);
    // Drops what was read from the front of what is received.
    void compact();
    void finish(bool complete);

    QSslSocket* m_socket;
    QTimer* m_poll;
    QByteArray m_request;
    bool m_finished = false;
    bool m_complete = false;
    // What the connection's TCP has acknowledged and the server's receive window, when last asked.
    quint64 m_acked = 0;
    quint64 m_ackedBefore = 0; // before the request
    quint32 m_window = 0;
    quint32 m_maxWindow = 0;
    // What the window opened again up to its largest so far: the server reading what it held.
    qint64 m_readSeen = 0;
    qint64 m_written = 0;      // bytes written to the network, where TCP cannot be asked
    bool m_requestSent = false;
    QElapsedTimer m_sent;
    // The answer: what was received, read up to m_read; searched in vain up to m_searched.
    QByteArray m_received;
    int m_read = 0;
    int m_searched = 0;
    bool m_headRead = false;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_length = -1; // Content-Length; -1 without one
    qint64 m_bodySeen = 0; // of those
    bool m_chunked = false;
    qint64 m_chunkLeft = 0; // of the chunk being read
    bool m_chunkEnd = false; // the line end after a chunk is still to come
    bool m_lastChunk = false; // its trailer is still to end
    QByteArray m_body;
};
