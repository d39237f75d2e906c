/*
 * Pause callbacks for rendering, where true asks the engine to stop. The answer comes from a
 * predicate, from the document's cancel flag, or from the predicate first and the flag second.
 * Nothing is remembered between calls, so a cancel set during rendering shows at the next
 * question.
 */
#include "document/RenderOptions.h"

#include "document/DocumentDetail.h"

nsKestrum::PdfAutoPtr<GenericRenderOption> GenericRenderOption::create(std::function<bool()> predicate)
{
    return nsKestrum::PdfAutoPtr<GenericRenderOption>(new GenericRenderOption(std::move(predicate)));
}

GenericRenderOption::GenericRenderOption(std::function<bool()> predicate) : m_predicate(std::move(predicate)) {}

bool GenericRenderOption::QueryInterface(const nsKestrum::GUID&, void**)
{
    return false;
}

bool GenericRenderOption::NeedToPauseNow()
{
    // Calling an empty std::function would throw, hence the test.
    return m_predicate ? m_predicate() : false;
}

nsKestrum::PdfAutoPtr<BasicRenderOption> BasicRenderOption::create(DocumentDetail* document)
{
    return nsKestrum::PdfAutoPtr<BasicRenderOption>(new BasicRenderOption(document));
}

// The document is not kept alive here, so it must outlast the option.
BasicRenderOption::BasicRenderOption(DocumentDetail* document) : m_document(document) {}

bool BasicRenderOption::QueryInterface(const nsKestrum::GUID&, void**)
{
    return false;
}

bool BasicRenderOption::NeedToPauseNow()
{
    return m_document && m_document->isCancelled();
}

nsKestrum::PdfAutoPtr<PageRangeRenderOption> PageRangeRenderOption::create(std::function<bool()> predicate, DocumentDetail* document)
{
    return nsKestrum::PdfAutoPtr<PageRangeRenderOption>(new PageRangeRenderOption(std::move(predicate), document));
}

PageRangeRenderOption::PageRangeRenderOption(std::function<bool()> predicate, DocumentDetail* document)
    : BasicRenderOption(document), m_predicate(std::move(predicate))
{
}

bool PageRangeRenderOption::NeedToPauseNow()
{
    // A true predicate settles the answer without asking the document.
    if (m_predicate && m_predicate())
        return true;
    return BasicRenderOption::NeedToPauseNow();
}
