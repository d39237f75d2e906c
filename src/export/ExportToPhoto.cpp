#include "export/ExportToPhoto.h"

#include "export/ExportOutput.h"

#include "document/DocumentDetail.h"
#include "panels/DocumentThumbnailModel.h"

#include <QFile>

#include <chrono>

ExportToPhoto::ExportToPhoto(QObject* parent, DocumentDetail* document, const QString& outputPath,
                             ProgressCallback callback)
    : ExportInterface(parent, document, outputPath, std::move(callback))
{
}

ExportToPhoto::~ExportToPhoto()
{
    // run looks at members of this class while it waits.
    cancelAndWait();
    // Cancelled before the pages' answers came back: what they wrote goes all the same.
    if (!isCompleted())
        discardPages();
}

void ExportToPhoto::run()
{
    QMetaObject::invokeMethod(this, [this] { queuePages(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_finished && isConverting())
        m_ended.wait_for(lock, std::chrono::milliseconds(50));
}

void ExportToPhoto::queuePages()
{
    if (!isConverting())
        return finish(false);
    if (!m_document)
        return finish(true);
    // A model of this export's own: its signals answer this export's pages only.
    m_model = new DocumentThumbnailModel(m_document, this);
    connect(m_model, &DocumentThumbnailModel::sigUpdateSaveImage, this, &ExportToPhoto::pageSaved,
            Qt::QueuedConnection);
    connect(m_model, &DocumentThumbnailModel::sigSaveImageFailed, this, &ExportToPhoto::pageFailed,
            Qt::QueuedConnection);
    m_pageCount = m_model->rowCount();
    if (m_pageCount <= 0)
        return finish(true);
    queueNextPage();
}

void ExportToPhoto::queueNextPage()
{
    if (!isConverting() || !m_document)
        return finish(false);
    m_pending = m_finishedPages;
    m_model->savePageImage(exportoutput::pageImagePath(m_outputPath, m_pending + 1), m_pending, m_dpi);
}

void ExportToPhoto::pageSaved(int index)
{
    if (index != m_pending)
        return;
    m_pending = -1;
    m_written << exportoutput::pageImagePath(m_outputPath, index + 1);
    ++m_finishedPages;
    if (!isConverting())
        return finish(false);
    if (m_finishedPages == m_pageCount) {
        if (complete())
            emit sigUpdateProgress(1000);
        return finish(false);
    }
    emit sigUpdateProgress(m_finishedPages * 1000 / m_pageCount);
    queueNextPage();
}

void ExportToPhoto::pageFailed(int index)
{
    if (index != m_pending)
        return;
    m_pending = -1;
    finish(true);
}

void ExportToPhoto::discardPages()
{
    delete m_model;
    m_model = nullptr;
    if (m_pending >= 0)
        m_written << exportoutput::pageImagePath(m_outputPath, m_pending + 1);
    m_pending = -1;
    for (const QString& path : qAsConst(m_written))
        QFile::remove(path);
    m_written.clear();
}

void ExportToPhoto::finish(bool failed)
{
    m_failed = m_failed || failed;
    if (!isCompleted())
        discardPages();
    if (failed && isConverting())
        emit sigConvertFailed(QString());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_ended.notify_all();
}
