#pragma once

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

// Small HTTP client of the browser plug-in: posts log records to the log server, uploads
// saved documents and downloads documents to open. The blocking calls run a local event loop.
//
// The client's own debug messages are never posted to the log server, so a message handler
// that posts every message cannot make it post forever.
class NetworkManager : public QObject {
    Q_OBJECT

public:
    explicit NetworkManager(QObject* parent = nullptr);
    ~NetworkManager() override;

    // Posts {"content": content} to the log-server address; returns at once. Nothing is sent
    // when the address is not an http(s) URL. The request lives as long as this object.
    void postJsonContent(const QString& content);

    enum UploadResult { Uploaded, Failed, TimedOut };
    // Multipart upload of the file to uploadTarget(url); Uploaded only when the server accepted
    // it (2xx). Nothing is sent when the target is invalid. The part's file name is the
    // address's, with a quote, a backslash, a "%" and control characters percent-encoded.
    // With idleTimeout (ms) > 0 it ends TimedOut once the server has taken nothing of the
    // request for that long (see HttpUpload): counted from the last byte it took, so also from
    // when it holds all of it and has not answered; the wait then also allows for what its
    // kernel may still hold, at the rate it was seen reading.
    UploadResult upload(const QUrl& url, const QString& filePath, int idleTimeout);
    // The same without a timeout; true when uploaded.
    bool uploadFile(const QUrl& url, const QString& filePath);
    // Where an upload to url is posted: the address with "/" and its file name cut out of its
    // text. Invalid when that cut splits a segment or changes more than the path (an address
    // such as "https://a.example/n@b.example/n" would otherwise be posted to b.example).
    static QUrl uploadTarget(const QUrl& url);

    // Downloads into a new file of the private download folder; true only for a complete
    // 2xx reply. The file is then downloadedFilePath(); a failed download leaves no file.
    bool downloadFile(const QUrl& url);
    QString downloadedFilePath() const;

    static QString fileNameFromUrl(const QUrl& url);

public slots:
    // Ends a running upload or download as failed.
    void abort() { emit abortRequested(); }
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void slotError(QNetworkReply::NetworkError type);

signals:
    void abortRequested();
    // The server took more of an upload's request: taken bytes of total so far.
    void uploadProgressed(qint64 taken, qint64 total);

private:
    QElapsedTimer m_downloadTimer;
    QString m_downloadedFilePath;
};
