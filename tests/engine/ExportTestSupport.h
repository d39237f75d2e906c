// Running the engine's exporters in tests, and the other tools that check their output.
#pragma once

#include "EngineTestSupport.h"

#include <kestrum/kestrum.h>

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <functional>

namespace enginetest {

enum class Format { Docx, Xlsx, Pptx, Text, Pdfa, Epub, Rtf, Html };

// A progress sink that records what it is told and asks to stop once `cancelAt` pages are done.
class RecordingProgress : public nsKestrum::CPdfUnknown<multi_document::ExportProgress> {
public:
    bool QueryInterface(const nsKestrum::GUID&, void**) override { return false; }
    bool IsCancelled() override { return cancelAt >= 0 && pages >= cancelAt; }
    void SetRange(float, float) override {}
    void SetProgress(float position) override { positions.append(position); }
    void SetAction(Action action) override
    {
        if (action == ArchivePageContent)
            ++pages;
    }
    int Reserved() override { return 0; }

    int cancelAt = -1;
    int pages = 0;
    QVector<float> positions;
};

inline nsKestrum::PdfAutoPtr<nsKestrum::IPDFExporter> exporterFor(nsKestrum::IPDFExporterSet* set, Format format)
{
    using nsKestrum::IPDFExporter;
    IPDFExporter* e = nullptr;
    switch (format) {
    case Format::Docx: e = set->GetWordExporter(); break;
    case Format::Xlsx: e = set->GetExcelExporter(); break;
    case Format::Pptx: e = set->GetPowerPointExporter(); break;
    case Format::Text: e = set->GetTextExporter(); break;
    case Format::Pdfa: e = set->GetPdfaExporter(); break;
    case Format::Epub: e = set->GetEpubExporter(); break;
    case Format::Rtf: e = set->GetRtfExporter(); break;
    case Format::Html: e = set->GetHtmlExporter(); break;
    }
    return nsKestrum::PdfAutoPtr<IPDFExporter>(e);
}

// Runs one export of source into output with the program's options; true when it succeeded.
// The failure text goes to *error.
inline bool exportFile(nsKestrum::IPDFFactory* factory, Format format, const QString& source, const QString& output,
                       multi_document::ExportProgress* progress = nullptr, QString* error = nullptr)
{
    using namespace nsKestrum;
    PdfAutoPtr<IPDFConverter> converter(factory->CreateConverter());
    PdfAutoPtr<IPDFExporterSet> set(converter->CreateExporterSet(0));
    auto exporter = exporterFor(set.get(), format);
    if (!exporter)
        return false;
    PdfAutoPtr<IPDFWideString> from(new WideText(source));
    PdfAutoPtr<IPDFWideString> to(new WideText(output));
    exporter->SetSourceFile(from.get(), 0);
    bool done = false;
    if (format == Format::Html) {
        PdfAutoPtr<IPDFWideString> folder(new WideText(QFileInfo(output).absolutePath()));
        done = static_cast<IPDFHtmlExporter*>(exporter.get())->ExportToFolder(folder.get(), progress);
    } else {
        done = exporter->ExportToFile(to.get(), progress);
    }
    if (error)
        *error = toQString(exporter->GetLastError());
    return done;
}

// Standard output of a tool; empty when it cannot run or fails.
inline QByteArray toolOutput(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
                             QByteArray* errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000))
        return QByteArray();
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (errors)
        *errors = process.readAllStandardError();
    return process.readAllStandardOutput();
}

} // namespace enginetest
