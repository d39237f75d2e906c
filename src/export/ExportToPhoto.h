// Page images (JPEG), rendered from the open document on its worker.
#pragma once

#include "export/ExportInterface.h"

#include <QStringList>

#include <condition_variable>
#include <mutex>

class DocumentThumbnailModel;

// The pages are queued one after the other from the GUI thread, where the document's scene
// lives; run lasts until the last page is written, one failed or the export was cancelled. A
// failed or cancelled export removes the pages it wrote.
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
    void pageFailed(int index);
    void finish(bool failed);
    // Removes the pages written so far and the one on the worker, whose file can no longer
    // appear once the model is gone.
    void discardPages();

    int m_dpi = 96;
    int m_pageCount = 0;
    int m_pending = -1; // the page on the worker
    bool m_failed = false;
    QStringList m_written;
    DocumentThumbnailModel* m_model = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_finished = false; // guarded by m_mutex
};
