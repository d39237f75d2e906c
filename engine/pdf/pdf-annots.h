// Page annotations of PDF documents, on MuPDF's object layer. Properties are read and written
// in the annotation dictionaries; values PDF has no key for go under keys starting "Kst".
#pragma once

#include "core/annot-store.h"

#include <mupdf/pdf.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kestrum {

class PdfBackend;

class PdfAnnotStore final : public AnnotStore {
public:
    explicit PdfAnnotStore(PdfBackend& backend);
    ~PdfAnnotStore() override;

    DocFormat format() const override { return DocFormat::Pdf; }
    const std::vector<AnnotHandlePtr>& list(fz_context* ctx, uint64_t pageId) override;
    AnnotHandlePtr make(fz_context* ctx, uint64_t pageId, int subtype) override;
    bool insert(fz_context* ctx, const AnnotHandlePtr& annot, const AnnotHandle* before) override;
    bool remove(fz_context* ctx, const AnnotHandlePtr& annot) override;
    std::string exportNative(fz_context* ctx, AnnotHandle& annot) override;
    AnnotHandlePtr importNative(fz_context* ctx, uint64_t pageId, const std::string& bytes, int subtype) override;
    void release(fz_context* ctx) override;

    // Draws the appearances of the page's links, which MuPDF's annotation drawing leaves out.
    void runLinks(fz_context* ctx, uint64_t pageId, fz_device* dev, fz_matrix ctm);

    pdf_document* document() const;
    PdfBackend& backend() { return m_backend; }
    // The handle of an annotation object (made on first sight).
    AnnotHandlePtr handleOf(fz_context* ctx, pdf_obj* ref, uint64_t pageId);
    // MuPDF reads the page's annotations again on next use.
    void pageChanged(fz_context* ctx, uint64_t pageId);

private:
    struct PageList {
        std::vector<AnnotHandlePtr> list;
    };
    pdf_obj* pageObject(fz_context* ctx, uint64_t pageId);

    PdfBackend& m_backend;
    std::map<uint64_t, PageList> m_pages;
    std::unordered_map<int, AnnotHandlePtr> m_handles; // by object number
};

// Engine subtype of an annotation dictionary (0 for popups and form fields).
int pdfAnnotSubtype(fz_context* ctx, pdf_obj* annot);

} // namespace kestrum
