/*
 * Keeps one job's PDF in a private temporary folder and hands it over: to a CUPS queue, or to a
 * file when no queue is named. The PDF must be complete in the spool file before deliver() is
 * called. Whatever the outcome, deliver() removes the spool file afterwards, so a second call
 * fails; the destructor does the same for a job that never got that far.
 */
#include "print/PrintSpool.h"

#include "document/DocumentFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QVector>

#include <cups/cups.h>

#include <cstdio>
#include <utility>

PrintSpool::PrintSpool(const Destination& destination)
    : m_destination(destination), m_folder(QDir::temp().filePath(QStringLiteral("lexvane-print-XXXXXX")))
{
    // Without a temporary folder the path stays empty, and deliver() reports that as a failure.
    if (m_folder.isValid())
        m_spoolFile = m_folder.filePath(QStringLiteral("job.pdf"));
}

PrintSpool::~PrintSpool()
{
    discard();
}

void PrintSpool::discard()
{
    if (!m_spoolFile.isEmpty())
        QFile::remove(m_spoolFile);
}

bool PrintSpool::deliver(const QString& title, QString* error)
{
    if (m_spoolFile.isEmpty() || !QFile::exists(m_spoolFile)) {
        if (error)
            *error = QCoreApplication::translate("PrintPreviewWidget", "打印内容无法暂存，打印未完成");
        return false;
    }
    const bool delivered = m_destination.queue.isEmpty() ? deliverToFile(error) : deliverToQueue(title, error);
    // By now the spool file has been submitted, moved or copied. After a successful rename the old
    // path no longer exists and the removal has nothing to do.
    discard();
    return delivered;
}

bool PrintSpool::deliverToQueue(const QString& title, QString* error)
{
    // The options a queue takes from a print job: paper, copies and orientation.
    QVector<QPair<QByteArray, QByteArray>> options;
    // The queue gets the paper by its key, such as A4, and not by its display name.
    options.append(qMakePair(QByteArrayLiteral("media"), m_destination.paper.key().toUtf8()));
    if (m_destination.copies > 1) {
        options.append(qMakePair(QByteArrayLiteral("copies"), QByteArray::number(m_destination.copies)));
        options.append(qMakePair(QByteArrayLiteral("Collate"), QByteArrayLiteral("True")));
    }
    if (m_destination.landscape)
        options.append(qMakePair(QByteArrayLiteral("landscape"), QByteArray("")));
    QVector<cups_option_t> cupsOptions;
    // These entries hold bare pointers into the byte arrays of options, so that list must stay
    // alive and unchanged until cupsPrintFile2() returns.
    for (auto& option : options)
        cupsOptions.append(cups_option_t{option.first.data(), option.second.data()});
    // An instance ("name/instance") prints on its queue.
    const QByteArray queue = m_destination.queue.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray file = QFile::encodeName(m_spoolFile);
    const QByteArray name = title.toUtf8();
    m_jobId = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), file.constData(), name.constData(),
                             cupsOptions.size(), cupsOptions.data());
    // CUPS returns a job number above 0 on success and 0 on failure; the reason has to be read
    // before another CUPS call replaces it.
    if (m_jobId > 0)
        return true;
    if (error)
        *error = QCoreApplication::translate("PrintPreviewWidget", "打印机\"%1\"拒绝了打印任务：%2")
                     .arg(m_destination.queue, QString::fromUtf8(cupsLastErrorString()));
    return false;
}

bool PrintSpool::deliverToFile(QString* error)
{
    // On the same file system the spool file replaces the target in one step; elsewhere it is
    // copied. Either way a file already there stays until the new one is complete.
    // Neither a folder nor an open document's file is written over.
    if ((QFile::exists(m_destination.file) && !QFileInfo(m_destination.file).isFile()) ||
        FileClaim::isClaimed(m_destination.file)) {
        if (error)
            *error = QCoreApplication::translate("PrintPreviewWidget", "无法写入文件\"%1\"").arg(m_destination.file);
        return false;
    }
    // rename() fails across file systems, and then the copy below takes over.
    if (std::rename(QFile::encodeName(m_spoolFile).constData(), QFile::encodeName(m_destination.file).constData()) == 0)
        return true;
    QFile spooled(m_spoolFile);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a copy
    // that breaks off leaves the existing file untouched.
    QSaveFile target(m_destination.file);
    bool written = spooled.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly);
    while (written && !spooled.atEnd()) {
        const QByteArray block = spooled.read(1 << 20);
        // Copies in blocks of 1 MiB. An empty block before the end means a read error, and a short
        // write also stops the loop.
        written = !block.isEmpty() && target.write(block) == block.size();
    }
    if (written && target.commit())
        return true;
    target.cancelWriting();
    if (error)
        *error = QCoreApplication::translate("PrintPreviewWidget", "无法写入文件\"%1\"").arg(m_destination.file);
    return false;
}
