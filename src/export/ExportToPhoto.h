// Page images (JPEG), rendered from the open document on its worker.
#pragma once

#include "export/ExportInterface.h"

#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace exportoutput {
class StagingFolder;
}

class DocumentThumbnailModel;

// The pages are queued one after the other from the GUI thread, where the document's scene
// lives; run lasts until the last page is written, one failed or the export was cancelled. The
// pages are written into a staging folder and put in their places once all are written; a failed
// or cancelled export removes what it wrote and leaves files already at those places alone.
class ExportToPhoto : public ExportInterface {
    Q_OBJECT
public:
    ExportToPhoto(QObject* parent, DocumentDetail* document, const QString& outputPath, ProgressCallback callback);
    ~ExportToPhoto() override;

    void setDpi(int dpi) { m_dpi = dpi; }
    int dpi() const { return m_dpi; }

protected:
    void run() override;

private:
    // GUI thread from here on.
    void queuePages();
    void queueNextPage();
    void pageSaved(int index);
    void pageFailed(int index, const QString& reason);
    void finish(bool failed, const QString& reason = QString());
    // Puts every staged page in its place.
    bool placePages();
    // Removes the pages written so far and the one on the worker, whose file can no longer
    // appear once the model is gone.
    void discardPages();
    // Where page index (from 0) is written first.
    QString stagedPage(int index) const;

    int m_dpi = 96;
    int m_pageCount = 0;
    int m_pending = -1; // the page on the worker
    bool m_failed = false;
    DocumentThumbnailModel* m_model = nullptr;
    std::unique_ptr<exportoutput::StagingFolder> m_staging;

    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false; // guarded by m_mutex
};
