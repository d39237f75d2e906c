#include "export/ExportInterface.h"

#include "export/ExportEngineThreads.h"
#include "export/ExportToPhoto.h"

#include "document/DocumentDetail.h"
#include "document/PDFExportProgress.h"
#include "document/PdfConversions.h"

#include <kestrum/document.h>
#include <kestrum/export.h>

#include <QFile>
#include <QFileInfo>

using namespace nsKestrum;

// The export's sink, which the engine asks between pages whether to stop.
class ExportCancelProgress : public PDFExportProgress {
public:
    using PDFExportProgress::PDFExportProgress;
    void cancel() { m_cancelled.store(true); }
    bool IsCancelled() override { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

ExportInterface::ExportInterface(QObject* parent, DocumentDetail* document, const QString& outputPath,
                                 ProgressCallback callback)
    : QThread(parent)
    , m_document(document)
    , m_outputPath(outputPath)
    , m_sourcePath(document ? document->filePath() : QString())
    , m_callback(std::move(callback))
{
    QObject* context = parent ? parent : this;
    ProgressCallback report = m_callback;
    connect(this, &ExportInterface::sigUpdateProgress, context, [report](int value) {
        if (report)
            report(value);
    }, Qt::QueuedConnection);

    m_progress = new ExportCancelProgress(this);
    // 1000 is kept for the complete output, which run reports itself.
    connect(m_progress, &PDFExportProgress::progressChanged, this, [report](float pos) {
        if (report)
            report(qBound(0, int(pos * 10), 999));
    }, Qt::QueuedConnection);
}

ExportInterface::~ExportInterface()
{
    // Only a thread already ended is left by now.
    cancelAndWait();
}

bool ExportInterface::cancel()
{
    int expected = Converting;
    const bool cancelled = m_state.compare_exchange_strong(expected, Cancelled) || expected == Cancelled;
    if (cancelled)
        m_progress->cancel();
    return cancelled;
}

bool ExportInterface::complete()
{
    int expected = Converting;
    return m_state.compare_exchange_strong(expected, Completed);
}

void ExportInterface::cancelAndWait()
{
    cancel();
    wait();
}

ExportInterface* ExportInterface::create(ExportType type, QObject* parent, DocumentDetail* document,
                                         const QString& outputPath, ProgressCallback callback)
{
    switch (type) {
    case Word:
        return new ExportToWord(parent, document, outputPath, std::move(callback));
    case Excel:
        return new ExportToExcel(parent, document, outputPath, std::move(callback));
    case PowerPoint:
        return new ExportToPowerPoint(parent, document, outputPath, std::move(callback));
    case Photo:
        return new ExportToPhoto(parent, document, outputPath, std::move(callback));
    case Text:
        return new ExportToText(parent, document, outputPath, std::move(callback));
    case Pdfa:
        return new ExportToPdfa(parent, document, outputPath, std::move(callback));
    case Epub:
        return new ExportToEpub(parent, document, outputPath, std::move(callback));
    case Rtf:
        return new ExportToRtf(parent, document, outputPath, std::move(callback));
    case Html:
        return new ExportToHtml(parent, document, outputPath, std::move(callback));
    }
    return nullptr;
}

void ExportInterface::runEngineExport(const ExporterTaker& take, bool toFolder)
{
    if (!isConverting())
        return; // cancelled before it began
    QString reason;
    bool written = false;
    {
        // Engine objects of this export only, made and released on this thread.
        const PdfAutoPtr<IPDFFactory> factory(CreateFactory());
        const PdfAutoPtr<IPDFConverter> converter(factory ? factory->CreateConverter() : nullptr);
        const PdfAutoPtr<IPDFExporterSet> set(converter ? converter->CreateExporterSet(0) : nullptr);
        const PdfAutoPtr<IPDFExporter> exporter(set ? take(set.get()) : nullptr);
        if (exporter && isConverting()) {
            if (exporter->SetSourceFile(toPdfWideString(m_sourcePath).get(), 0)) {
                if (toFolder) {
                    auto* html = static_cast<IPDFHtmlExporter*>(exporter.get());
                    const QString folder = QFileInfo(m_outputPath).absolutePath();
                    written = html->ExportToFolder(toPdfWideString(folder).get(), m_progress);
                } else {
                    written = exporter->ExportToFile(toPdfWideString(m_outputPath).get(), m_progress);
                }
            }
            if (!written)
                reason = toQString(PdfAutoPtr<IPDFByteString>(exporter->GetLastError()));
        }
    }
    if (written && QFileInfo::exists(m_outputPath)) {
        if (complete())
            emit sigUpdateProgress(1000);
        else
            QFile::remove(m_outputPath); // cancelled as the file was finished
        return;
    }
    if (isConverting()) // else cancelled: nobody waits for an answer
        emit sigConvertFailed(reason);
}
