#include "converter.h"

#include "staged-file.h"

#include "core/fz-call.h"
#include "core/messages.h"
#include "core/strings.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

namespace kestrum::exporting {

namespace {

void writeFormat(ExportFormat format, ExportJob& job)
{
    switch (format) {
    case ExportFormat::Docx: writeDocx(job); break;
    case ExportFormat::Xlsx: writeXlsx(job); break;
    case ExportFormat::Pptx: writePptx(job); break;
    case ExportFormat::Text: writeText(job); break;
    case ExportFormat::Pdfa: writePdfa(job); break;
    case ExportFormat::Epub: writeEpub(job); break;
    case ExportFormat::Rtf: writeRtf(job); break;
    case ExportFormat::Html: writeHtml(job); break;
    }
}

const char* formatName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Docx: return "Word";
    case ExportFormat::Xlsx: return "Excel";
    case ExportFormat::Pptx: return "PowerPoint";
    case ExportFormat::Text: return "text";
    case ExportFormat::Pdfa: return "PDF/A";
    case ExportFormat::Epub: return "EPUB";
    case ExportFormat::Rtf: return "RTF";
    case ExportFormat::Html: return "HTML";
    }
    return "export";
}

bool cancelled(multi_document::ExportProgress* progress)
{
    return progress && progress->IsCancelled();
}

} // namespace

ExportRunner::ExportRunner(std::shared_ptr<FactoryCore> core, ExportFormat format, int primary, int secondary)
    : m_core(std::move(core)), m_format(format), m_primary(primary), m_secondary(secondary)
{
}

bool ExportRunner::setSource(nsKestrum::IPDFWideString* path)
{
    m_source = readWide(path);
    struct stat info {};
    if (m_source.empty() || ::stat(m_source.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("the source file cannot be read");
    m_error.clear();
    return true;
}

bool ExportRunner::exportTo(const std::string& output, multi_document::ExportProgress* progress)
{
    try {
        run(output, progress);
        m_error.clear();
        return true;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const FzError& e) {
        // Memory the source's budget refused: the document is too large to convert.
        return fail(e.code() == FZ_ERROR_MEMORY ? SourceTooLarge::kReason : e.what());
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown failure");
    }
}

void ExportRunner::run(const std::string& output, multi_document::ExportProgress* progress)
{
    if (m_source.empty())
        throw ExportError("no source file was set");
    if (output.empty())
        throw ExportError("no output file was given");
    fz_context* ctx = m_core->context();
    if (!ctx)
        throw ExportError("no engine context");
    if (progress) {
        progress->SetRange(0, 100);
        progress->SetAction(nsKestrum::IPDFProgress::BeginArchive);
        progress->SetProgress(0);
    }
    if (cancelled(progress))
        throw ExportError("the export was cancelled");
    ExportSource source(ctx, m_source);
    StagedFile staged(output);
    ExportJob job{source, staged.path(), m_primary, m_secondary, nullptr};
    job.step = [progress](int done, int total) {
        if (!progress)
            return;
        if (progress->IsCancelled())
            throw ExportError("the export was cancelled");
        progress->SetAction(nsKestrum::IPDFProgress::ArchivePageContent);
        // 100 is kept for the finished file.
        progress->SetProgress(total > 0 ? 99.0f * float(done) / float(total) : 99.0f);
    };
    writeFormat(m_format, job);
    if (cancelled(progress))
        throw ExportError("the export was cancelled");
    staged.commit();
    if (progress) {
        progress->SetProgress(100);
        progress->SetAction(nsKestrum::IPDFProgress::ArchiveDone);
    }
}

nsKestrum::IPDFByteString* ExportRunner::lastError() const
{
    return m_error.empty() ? nullptr : newByteString(m_error);
}

bool ExportRunner::fail(const std::string& text)
{
    m_error = text.empty() ? std::string("the export failed") : plainReason(text);
    const std::string message = std::string(formatName(m_format)) + " export failed: " + text;
    reportError(message.c_str());
    return false;
}

template <class I>
bool Exporter<I>::ExportToFile(nsKestrum::IPDFWideString* path, multi_document::ExportProgress* progress)
{
    return m_runner.exportTo(readWide(path), progress);
}

template class Exporter<nsKestrum::IPDFWordExporter>;
template class Exporter<nsKestrum::IPDFExcelExporter>;
template class Exporter<nsKestrum::IPDFPowerPointExporter>;
template class Exporter<nsKestrum::IPDFTextExporter>;
template class Exporter<nsKestrum::IPDFPdfaExporter>;
template class Exporter<nsKestrum::IPDFEpubExporter>;
template class Exporter<nsKestrum::IPDFRtfExporter>;
template class Exporter<nsKestrum::IPDFHtmlExporter>;

bool WordExporter::SetPrimaryOption(int option)
{
    m_runner.setPrimary(option);
    return option == 0 || option == 1;
}

bool ExcelExporter::SetPrimaryOption(int option)
{
    m_runner.setPrimary(option);
    return option == 0;
}

bool ExcelExporter::SetSecondaryOption(int option)
{
    m_runner.setSecondary(option);
    return option == 0 || option == 1;
}

bool PowerPointExporter::SetPrimaryOption(int option)
{
    m_runner.setPrimary(option);
    return option == 0 || option == 1;
}

bool PowerPointExporter::SetSecondaryOption(int option)
{
    m_runner.setSecondary(option);
    return option == 0;
}

bool TextExporter::SetPrimaryOption(int option)
{
    m_runner.setPrimary(option);
    return option == 0;
}

bool PdfaExporter::SetPrimaryOption(int option)
{
    m_runner.setPrimary(option);
    return option == 0;
}

bool EpubExporter::SetPrimaryOption(int option)
{
    m_runner.setPrimary(option);
    return option == 0 || option == 1;
}

bool RtfExporter::SetPrimaryOption(int option)
{
    m_runner.setPrimary(option);
    return option == 0 || option == 1;
}

bool HtmlExporter::ExportToFolder(nsKestrum::IPDFWideString* folder, multi_document::ExportProgress* progress)
{
    std::string path = readWide(folder);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return m_runner.fail("the output folder has no name");
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return m_runner.fail("the output folder cannot be made");
    return m_runner.exportTo(path + "/" + name + ".html", progress);
}

nsKestrum::IPDFWordExporter* ExporterSet::GetWordExporter()
{
    return new (std::nothrow) WordExporter(m_core);
}

nsKestrum::IPDFExcelExporter* ExporterSet::GetExcelExporter()
{
    return new (std::nothrow) ExcelExporter(m_core);
}

nsKestrum::IPDFPowerPointExporter* ExporterSet::GetPowerPointExporter()
{
    return new (std::nothrow) PowerPointExporter(m_core);
}

nsKestrum::IPDFTextExporter* ExporterSet::GetTextExporter()
{
    return new (std::nothrow) TextExporter(m_core);
}

nsKestrum::IPDFPdfaExporter* ExporterSet::GetPdfaExporter()
{
    return new (std::nothrow) PdfaExporter(m_core);
}

nsKestrum::IPDFEpubExporter* ExporterSet::GetEpubExporter()
{
    return new (std::nothrow) EpubExporter(m_core);
}

nsKestrum::IPDFRtfExporter* ExporterSet::GetRtfExporter()
{
    return new (std::nothrow) RtfExporter(m_core);
}

nsKestrum::IPDFHtmlExporter* ExporterSet::GetHtmlExporter()
{
    return new (std::nothrow) HtmlExporter(m_core);
}

nsKestrum::IPDFExporterSet* Converter::CreateExporterSet(int)
{
    return new (std::nothrow) ExporterSet(m_core);
}

} // namespace kestrum::exporting
