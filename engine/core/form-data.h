// FDF exchange of a document's annotations: FDF documents, held as the bytes of the file, and
// the form data of a PDF document that makes and reads them.
#pragma once

#include <kestrum/fdf.h>

#include "context.h"
#include "doc-core.h"
#include "object.h"

#include <atomic>
#include <mutex>
#include <string>

namespace kestrum {

// Larger FDF files are not read.
constexpr int64_t kMaxFdfBytes = int64_t(256) << 20;

// FDF files (pdf/pdf-fdf.cpp): whether bytes are an FDF file that can be read, and the bytes of
// one holding nothing. MuPDF errors other than a lack of memory answer false.
bool isFdfFile(fz_context* ctx, const std::string& bytes);
std::string emptyFdfFile(fz_context* ctx);

class FdfDocument final : public EngineObject<nsKestrum::IPDFFdfDocument> {
public:
    explicit FdfDocument(std::shared_ptr<FactoryCore> factory, std::string bytes = std::string())
        : m_factory(std::move(factory)), m_bytes(std::move(bytes))
    {
    }

    bool Load(nsKestrum::IPDFStream* stream) override;
    bool Save(nsKestrum::IPDFStream* stream) override;

    // The file's bytes; empty while the document holds nothing.
    std::string bytes() const;

private:
    std::shared_ptr<FactoryCore> m_factory;
    mutable std::mutex m_mutex;
    std::string m_bytes;
};

class FormData final : public EngineObject<nsKestrum::IPDFFormData> {
public:
    explicit FormData(DocCorePtr core) : m_core(std::move(core)) {}

    void SetExportFlag(bool annotations) override { m_annotations = annotations; }
    nsKestrum::IPDFFdfDocument* ExportFdf(nsKestrum::IPDFWideString* path, int kind) override;
    bool ImportFdf(nsKestrum::IPDFFdfDocument* fdf) override;

private:
    DocCorePtr m_core;
    std::atomic<bool> m_annotations{false};
};

} // namespace kestrum
