/*
 * Writes the document's pages as images, one at a time, with the work split between two threads.
 * run posts queuePages to this object's thread and then only waits. There each answer from the
 * model either queues the next page or ends the export through finish, which clears up and wakes
 * run.
 */
#include "export/ExportToPhoto.h"

#include "export/ExportOutput.h"

#include "document/DocumentDetail.h"
#include "panels/DocumentThumbnailModel.h"

#include <QFileInfo>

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
    discardPages();
}

void ExportToPhoto::run()
{
    QMetaObject::invokeMethod(this, [this] { queuePages(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The timeout lets the loop notice a cancel that does not signal m_ended; a finish that came
    // before the wait is caught by m_finished.
    while (!m_finished && isConverting())
        m_ended.wait_for(lock, std::chrono::milliseconds(50));
}

QString ExportToPhoto::stagedPage(int index) const
{
    const QString base = m_staging->path() + QLatin1Char('/') + QFileInfo(m_outputPath).fileName();
    return exportoutput::pageImagePath(base, index + 1);
}

void ExportToPhoto::queuePages()
{
    if (!isConverting())
        return finish(false);
    if (!m_document)
        return finish(true);
    m_staging = std::make_unique<exportoutput::StagingFolder>(QFileInfo(m_outputPath).absolutePath());
    if (!m_staging->isValid())
        return finish(true, m_staging->failure());
    // A model of this export's own: its signals answer this export's pages only.
    m_model = new DocumentThumbnailModel(m_document, this);
    // Queued, so that finish can delete the model without being inside one of its signals.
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
    // A folder in a page's place cannot be replaced: the export fails as it comes to that page.
    if (QFileInfo(exportoutput::pageImagePath(m_outputPath, m_finishedPages + 1)).isDir())
        return finish(true);
    // The count of finished pages is also the index of the next one: after three pages, index 3 is
    // rendered and becomes page 4.
    m_pending = m_finishedPages;
    m_model->savePageImage(stagedPage(m_pending), m_pending, m_dpi);
}

void ExportToPhoto::pageSaved(int index)
{
    // An answer delivered after discardPages finds m_pending at -1 and is dropped.
    if (index != m_pending)
        return;
    m_pending = -1;
    ++m_finishedPages;
    if (!isConverting())
        return finish(false);
    if (m_finishedPages == m_pageCount) {
        if (!complete())
            return finish(false);
        // Progress reaches 1000 only once the pages are in their places. A failed move is reported
        // here because finish(false) emits nothing.
        if (placePages())
            emit sigUpdateProgress(1000);
        else
            emit sigConvertFailed(QStringLiteral("the output file cannot be put in its place"));
        return finish(false);
    }
    // Thousandths, rounded down: 3 of 7 pages give 428.
    emit sigUpdateProgress(m_finishedPages * 1000 / m_pageCount);
    queueNextPage();
}

void ExportToPhoto::pageFailed(int index, const QString& reason)
{
    if (index != m_pending)
        return;
    m_pending = -1;
    finish(true, reason);
}

bool ExportToPhoto::placePages()
{
    bool placed = true;
    // The move stands before && so that one failure does not keep the later pages from being
    // moved.
    for (int index = 0; index < m_pageCount; ++index)
        placed = exportoutput::StagingFolder::moveOut(stagedPage(index),
                                                      exportoutput::pageImagePath(m_outputPath, index + 1))
            && placed;
    return placed;
}

void ExportToPhoto::discardPages()
{
    // The model goes before the staging folder it writes into. A second call, as from the
    // destructor after finish, finds nothing left to do.
    delete m_model;
    m_model = nullptr;
    m_pending = -1;
    // Whatever is still staged; the pages put in their places are the output.
    m_staging.reset();
}

void ExportToPhoto::finish(bool failed, const QString& reason)
{
    m_failed = m_failed || failed;
    discardPages();
    // A cancelled export ends without a failure signal.
    if (failed && isConverting())
        emit sigConvertFailed(reason);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_ended.notify_all();
}
