// The format-neutral engine document and its page collection.
#pragma once

#include <kestrum/document.h>

#include "doc-core.h"
#include "object.h"

namespace kestrum {

class DocInfo;
class PageCollection;

class Document final : public EngineObject<nsKestrum::IPDFDocument> {
public:
    explicit Document(std::shared_ptr<FactoryCore> factory);
    ~Document() override;

    OpenResultEnum Open(nsKestrum::IPDFStream* stream, const char* password, int passwordLength) override;
    bool Close() override;
    nsKestrum::IPDFDocPages* GetPages() override;
    nsKestrum::IPDFDocInfo* GetDocInfo() override;

    const DocCorePtr& core() const { return m_core; }

private:
    DocCorePtr m_core;
    nsKestrum::PdfAutoPtr<PageCollection> m_pages;
    nsKestrum::PdfAutoPtr<DocInfo> m_info;
};

class PageCollection final : public EngineObject<nsKestrum::IPDFDocPages> {
public:
    explicit PageCollection(DocCorePtr core) : m_core(std::move(core)) {}
    int GetCount() override;
    nsKestrum::IPDFDocPage* GetPage(int index) override;

private:
    DocCorePtr m_core;
};

// Reads a whole caller stream from its start into a new buffer; null when it cannot be read.
fz_buffer* readWholeStream(fz_context* ctx, nsKestrum::IPDFStream* stream);

} // namespace kestrum
