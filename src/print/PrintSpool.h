// Where a print job's pages go: a private PDF file that reaches its destination, a print queue
// or a file, only once the job is complete. A job that is cancelled or fails leaves nothing
// behind: no queue ever sees a part of it.
#pragma once

#include <QPageSize>
#include <QString>
#include <QTemporaryDir>

class PrintSpool {
public:
    struct Destination {
        // The print queue ("name" or "name/instance"), or empty for a file.
        QString queue;
        // The file that receives the job when there is no queue.
        QString file;
        QPageSize paper;
        bool landscape = false;
        int copies = 1;
    };

    explicit PrintSpool(const Destination& destination);
    ~PrintSpool();
    PrintSpool(const PrintSpool&) = delete;
    PrintSpool& operator=(const PrintSpool&) = delete;

    // The private file the printer writes; empty when no private folder could be made.
    QString spoolFile() const { return m_spoolFile; }
    // Hands the complete file to its destination once, as a job of the title; false with the
    // reason when the destination refused it. The spool file is gone afterwards either way.
    bool deliver(const QString& title, QString* error);
    // Drops the spool file: nothing reaches the destination.
    void discard();
    // The queue's id of the delivered job; 0 before delivery or for a file.
    int jobId() const { return m_jobId; }

private:
    bool deliverToQueue(const QString& title, QString* error);
    bool deliverToFile(QString* error);

    Destination m_destination;
    QTemporaryDir m_folder;
    QString m_spoolFile;
    int m_jobId = 0;
};
