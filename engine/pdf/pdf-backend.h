// PDF documents through MuPDF's object layer.
#pragma once

#include "core/backend.h"

#include <mupdf/pdf.h>

#include <map>
#include <vector>

namespace kestrum {

class PdfBackend final : public DocumentBackend {
public:
    explicit PdfBackend(pdf_document* doc) : m_doc(doc) {}
    ~PdfBackend() override = default;

    DocFormat format() const override { return DocFormat::Pdf; }
    void release(fz_context* ctx) override;

    int pageCount(fz_context* ctx) override;
    uint64_t pageId(fz_context* ctx, int index) override;
    int pageIndex(fz_context* ctx, uint64_t id) override;
    bool pageGeometry(fz_context* ctx, uint64_t id, PageGeometry* out) override;
    fz_matrix pageCtm(fz_context* ctx, uint64_t id) override;
    void runPage(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm, int flags, fz_cookie* cookie) override;

    int fileVersion(fz_context* ctx) override;
    std::string info(fz_context* ctx, InfoField field) override;
    void setInfo(fz_context* ctx, InfoField field, const std::string& value) override;
    int customDataCount(fz_context* ctx) override;
    std::string customDataName(fz_context* ctx, int index) override;
    std::string customDataValue(fz_context* ctx, int index) override;
    void setCustomData(fz_context* ctx, int index, const std::string& value, const std::string& name) override;
    void removeCustomData(fz_context* ctx, int index) override;

    pdf_document* document() const { return m_doc; }

private:
    // The page object with this identity (a borrowed reference), or null.
    pdf_obj* pageObject(fz_context* ctx, uint64_t id);
    fz_page* loadedPage(fz_context* ctx, uint64_t id);
    pdf_obj* infoDict(fz_context* ctx, bool create);
    // Keys of the information dictionary that are not standard fields, in stored order.
    std::vector<pdf_obj*> customKeys(fz_context* ctx);

    pdf_document* m_doc;
    std::map<uint64_t, fz_page*> m_loaded;
};

} // namespace kestrum
