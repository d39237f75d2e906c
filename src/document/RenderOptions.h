// Render pause options: the engine asks them while it renders whether to stop now.
#pragma once

#include <kestrum/stream.h>

#include <functional>

class DocumentDetail;

// Answers its predicate; false without one.
class GenericRenderOption : public nsKestrum::CPdfUnknown<nsKestrum::IPDFRenderPause> {
public:
    // A new option; the pointer holds its one reference.
    static nsKestrum::PdfAutoPtr<GenericRenderOption> create(std::function<bool()> predicate);

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    bool NeedToPauseNow() override;

protected:
    explicit GenericRenderOption(std::function<bool()> predicate);

private:
    std::function<bool()> m_predicate;
};

// Answers the document's cancel flag; false without a document.
class BasicRenderOption : public nsKestrum::CPdfUnknown<nsKestrum::IPDFRenderPause> {
public:
    static nsKestrum::PdfAutoPtr<BasicRenderOption> create(DocumentDetail* document);

    bool QueryInterface(const nsKestrum::GUID& id, void** out) override;
    bool NeedToPauseNow() override;

protected:
    explicit BasicRenderOption(DocumentDetail* document);

private:
    DocumentDetail* m_document; // not owned
};

// True when its predicate says so, else the document's cancel flag.
class PageRangeRenderOption : public BasicRenderOption {
public:
    static nsKestrum::PdfAutoPtr<PageRangeRenderOption> create(std::function<bool()> predicate, DocumentDetail* document);

    bool NeedToPauseNow() override;

protected:
    PageRangeRenderOption(std::function<bool()> predicate, DocumentDetail* document);

private:
    std::function<bool()> m_predicate;
};
