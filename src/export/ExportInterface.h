// One export of a document into another format, run on a thread of its own.
#pragma once

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class DocumentDetail;
class ExportCancelProgress;

namespace nsKestrum {
class IPDFExporter;
class IPDFExporterSet;
} // namespace nsKestrum

// Base of the converter threads. The object lives on the GUI thread; only run executes on the
// thread. Progress reaches the callback on the GUI thread as 0..1000, and 1000 only when the
// output is complete; a conversion that ends without output emits sigConvertFailed instead.
// A conversion ends either complete or cancelled, never both: whichever of the two comes first
// holds, and a cancelled conversion leaves none of its output. The output is written into a
// staging folder beside it first: a file already at the output stays as it was unless the
// conversion completes.
// Each converter cancels and waits in its own destructor: once it is gone, a thread that had not
// yet entered run would run QThread's event loop instead and never end.
class ExportInterface : public QThread {
    Q_OBJECT
public:
    enum ExportType { Word, Excel, PowerPoint, Photo, Text, Pdfa, Epub, Rtf, Html };
    Q_ENUM(ExportType)
    using ProgressCallback = std::function<void(int)>;

    ExportInterface(QObject* parent, DocumentDetail* document, const QString& outputPath,
                    ProgressCallback callback);
    ~ExportInterface() override;

    // A new thread object of the type's class.
    static ExportInterface* create(ExportType type, QObject* parent, DocumentDetail* document,
                                   const QString& outputPath, ProgressCallback callback);

    QString outputPath() const { return m_outputPath; }
    // Neither complete nor cancelled yet.
    bool isConverting() const { return m_state.load() == Converting; }
    // The output is complete (and its 1000 sent), whatever was asked afterwards.
    bool isCompleted() const { return m_state.load() == Completed; }

    // Cancels unless the output is already complete: no further page is converted, the engine
    // stops at its next page and what was written goes. False when it came too late.
    bool cancel();
    // Cancels and blocks until the thread has ended; a thread not yet in run leaves it at once.
    void cancelAndWait();

signals:
    void sigUpdateProgress(int index);
    // The conversion ended without output; the reason as far as known.
    void sigConvertFailed(const QString& reason);

protected:
    // Takes the format's exporter from the set (one reference) with its options applied.
    using ExporterTaker = std::function<nsKestrum::IPDFExporter*(nsKestrum::IPDFExporterSet*)>;
    // On the thread: converts the saved file with an engine converter of this export's own into
    // the output file, or for toFolder into the folder that holds it.
    void runEngineExport(const ExporterTaker& take, bool toFolder);
    // Claims the conversion as complete, once the whole output is written; false when it was
    // cancelled first, and the output is then to be removed.
    bool complete();

    QPointer<DocumentDetail> m_document;
    const QString m_outputPath;
    // The document's file as last saved, taken when the export was set up.
    const QString m_sourcePath;
    int m_finishedPages = 0;
    ProgressCallback m_callback;
    ExportCancelProgress* m_progress = nullptr;

private:
    enum State { Converting, Cancelled, Completed };
    std::atomic<int> m_state{Converting};
};
