// The converter, its exporter set and the exporters of the export formats.
#pragma once

#include <kestrum/export.h>

#include "core/context.h"
#include "core/object.h"
#include "writers.h"

#include <memory>
#include <mutex>
#include <string>

namespace kestrum::exporting {

// What every exporter does: keeps the source and options, runs the format's writer into a
// staged file with progress and cancel, and keeps the last failure.
class ExportRunner {
public:
    ExportRunner(std::shared_ptr<FactoryCore> core, ExportFormat format, int primary, int secondary);

    bool setSource(nsKestrum::IPDFWideString* path);
    void setPrimary(int option) { m_primary = option; }
    void setSecondary(int option) { m_secondary = option; }
    bool exportTo(const std::string& output, multi_document::ExportProgress* progress);
    nsKestrum::IPDFByteString* lastError() const;
    // Fails the call with text: kept as the last error and sent to the engine's messages.
    bool fail(const std::string& text);

private:
    void run(const std::string& output, multi_document::ExportProgress* progress);

    std::shared_ptr<FactoryCore> m_core;
    ExportFormat m_format;
    int m_primary;
    int m_secondary;
    std::string m_source;
    std::string m_error;
};

template <class I>
class Exporter : public EngineObject<I> {
public:
    Exporter(std::shared_ptr<FactoryCore> core, ExportFormat format, int primary, int secondary = 0)
        : m_runner(std::move(core), format, primary, secondary)
    {
    }
    bool QueryInterface(const nsKestrum::GUID& id, void** out) override
    {
        if (id == nsKestrum::IPDFExporter::iid()) {
            if (out)
                *out = static_cast<nsKestrum::IPDFExporter*>(this);
            return true;
        }
        return EngineObject<I>::QueryInterface(id, out);
    }
    bool SetSourceFile(nsKestrum::IPDFWideString* path, int) override { return m_runner.setSource(path); }
    bool ExportToFile(nsKestrum::IPDFWideString* path, multi_document::ExportProgress* progress) override;
    nsKestrum::IPDFByteString* GetLastError() override { return m_runner.lastError(); }

protected:
    ExportRunner m_runner;
};

class WordExporter final : public Exporter<nsKestrum::IPDFWordExporter> {
public:
    explicit WordExporter(std::shared_ptr<FactoryCore> core) : Exporter(std::move(core), ExportFormat::Docx, 1) {}
    bool SetPrimaryOption(int option) override;
};

class ExcelExporter final : public Exporter<nsKestrum::IPDFExcelExporter> {
public:
    explicit ExcelExporter(std::shared_ptr<FactoryCore> core) : Exporter(std::move(core), ExportFormat::Xlsx, 0, 1) {}
    bool SetPrimaryOption(int option) override;
    bool SetSecondaryOption(int option) override;
};

class PowerPointExporter final : public Exporter<nsKestrum::IPDFPowerPointExporter> {
public:
    explicit PowerPointExporter(std::shared_ptr<FactoryCore> core) : Exporter(std::move(core), ExportFormat::Pptx, 0) {}
    bool SetPrimaryOption(int option) override;
    bool SetSecondaryOption(int option) override;
};

class TextExporter final : public Exporter<nsKestrum::IPDFTextExporter> {
public:
    explicit TextExporter(std::shared_ptr<FactoryCore> core) : Exporter(std::move(core), ExportFormat::Text, 0) {}
    bool SetPrimaryOption(int option) override;
};

class PdfaExporter final : public Exporter<nsKestrum::IPDFPdfaExporter> {
public:
    explicit PdfaExporter(std::shared_ptr<FactoryCore> core) : Exporter(std::move(core), ExportFormat::Pdfa, 0) {}
    bool SetPrimaryOption(int option) override;
};

class EpubExporter final : public Exporter<nsKestrum::IPDFEpubExporter> {
public:
    explicit EpubExporter(std::shared_ptr<FactoryCore> core) : Exporter(std::move(core), ExportFormat::Epub, 1) {}
    bool SetPrimaryOption(int option) override;
};

class RtfExporter final : public Exporter<nsKestrum::IPDFRtfExporter> {
public:
    explicit RtfExporter(std::shared_ptr<FactoryCore> core) : Exporter(std::move(core), ExportFormat::Rtf, 1) {}
    bool SetPrimaryOption(int option) override;
};

class HtmlExporter final : public Exporter<nsKestrum::IPDFHtmlExporter> {
public:
    explicit HtmlExporter(std::shared_ptr<FactoryCore> core) : Exporter(std::move(core), ExportFormat::Html, 0) {}
    bool ExportToFolder(nsKestrum::IPDFWideString* folder, multi_document::ExportProgress* progress) override;
};

class ExporterSet final : public EngineObject<nsKestrum::IPDFExporterSet> {
public:
    explicit ExporterSet(std::shared_ptr<FactoryCore> core) : m_core(std::move(core)) {}
    nsKestrum::IPDFWordExporter* GetWordExporter() override;
    nsKestrum::IPDFExcelExporter* GetExcelExporter() override;
    nsKestrum::IPDFPowerPointExporter* GetPowerPointExporter() override;
    nsKestrum::IPDFTextExporter* GetTextExporter() override;
    nsKestrum::IPDFPdfaExporter* GetPdfaExporter() override;
    nsKestrum::IPDFEpubExporter* GetEpubExporter() override;
    nsKestrum::IPDFRtfExporter* GetRtfExporter() override;
    nsKestrum::IPDFHtmlExporter* GetHtmlExporter() override;

private:
    std::shared_ptr<FactoryCore> m_core;
};

class Converter final : public EngineObject<nsKestrum::IPDFConverter> {
public:
    explicit Converter(std::shared_ptr<FactoryCore> core) : m_core(std::move(core)) {}
    nsKestrum::IPDFExporterSet* CreateExporterSet(int) override;

private:
    std::shared_ptr<FactoryCore> m_core;
};

} // namespace kestrum::exporting
