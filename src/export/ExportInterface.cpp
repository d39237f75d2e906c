#include "export/ExportInterface.h"

#include "export/ExportEngineThreads.h"
#include "export/ExportOutput.h"
#include "export/ExportToPhoto.h"

#include "document/DocumentDetail.h"
#include "document/PDFExportProgress.h"
#include "document/PdfConversions.h"

#include <kestrum/document.h>
#include <kestrum/export.h>

#include <QDir>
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
    const QFileInfo output(m_outputPath);
    // The engine writes into a folder of this export's own; the output takes its place only once
    // complete, and a cancel leaves whatever was at the output as it was.
    const exportoutput::StagingFolder staging(output.absolutePath());
    if (!staging.isValid()) {
        if (isConverting())
            emit sigConvertFailed(staging.failure());
        return;
    }
    // A folder export writes "<folder>/<folder's name>.html": staged under the same folder name.
    const QString stagedFolder = staging.path() + QLatin1Char('/') + output.dir().dirName();
    const QString staged = (toFolder ? stagedFolder : staging.path()) + QLatin1Char('/') + output.fileName();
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
                    written = html->ExportToFolder(toPdfWideString(stagedFolder).get(), m_progress);
                } else {
                    written = exporter->ExportToFile(toPdfWideString(staged).get(), m_progress);
                }
            }
            if (!written)
                reason = toQString(PdfAutoPtr<IPDFByteString>(exporter->GetLastError()));
        }
    }
    if (written && QFileInfo(staged).isFile()) {
        if (!complete())
            return; // cancelled as the file was finished: it goes with the staging folder
        if (exportoutput::StagingFolder::moveOut(staged, m_outputPath))
            emit sigUpdateProgress(1000);
        else
            emit sigConvertFailed(QStringLiteral("the output file cannot be put in its place"));
        return;
    }
    if (isConverting()) // else cancelled: nobody waits for an answer
        emit sigConvertFailed(reason);
}
