/*
 * Declares the process-wide history of opened documents: callers change it through the singleton
 * and other objects can follow it through its signals. The list and its file are hidden behind the
 * Private struct.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

struct FileHistoryItem {
    QString path;
    QString timestamp; // milliseconds since the epoch, decimal
    bool pin = false;
};

// The recently opened documents, newest first, kept in the file "Quorvel_Lexvane_FileHistory".
class FileHistoryRecorder : public QObject {
    Q_OBJECT

public:
    static FileHistoryRecorder* instance();

    // A reference to the live list, so later calls that change the history change it too.
    const QList<FileHistoryItem>& records() const;
    FileHistoryItem record(const QString& path) const;
    const QStringList& folders() const;

    void addRecord(const QString& path);
    // Also renews the time, and adds the document if it is not yet recorded; no signal is sent.
    void setPin(const QString& path, bool pin);
    void removeRecord(const QString& path);
    void removeAll();
    void reload();
    void recordDroppedFile(const QString& path);

signals:
    void fileDropped(QString filePath);
    void recordAdded(QString filePath, bool isPin);
    void recordRemoved(QString filePath);
    void recordRemovedAll();

private:
    FileHistoryRecorder();
    ~FileHistoryRecorder() override;

    void touchRecord(const QString& path, bool pin);
    void removeFromFile(const QString& path);
    void addFolder(const QString& path);
    void sortRecords();

    struct Private;
    std::unique_ptr<Private> d;
};
