// Page annotations of PDF documents, on MuPDF's object layer. Properties are read and written
// in the annotation dictionaries; values PDF has no key for go under keys starting "Kst".
#pragma once

#include "core/annot-store.h"

#include <mupdf/pdf.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kestrum::pdf {

class PdfAnnotStore;
class PdfBackend;

// One annotation dictionary, held by a reference to its object.
class PdfAnnot final : public AnnotHandle {
public:
    PdfAnnot(PdfAnnotStore* store, pdf_obj* ref, int num, uint64_t pageId)
        : m_store(store), m_ref(ref), m_num(num), m_pageId(pageId)
    {
    }

    int id() const override { return m_num; }
    int subtype(fz_context* ctx) override;
    uint64_t pageId() const override { return m_pageId; }
    bool listed() const override { return m_listed; }

    AnnotValue get(fz_context* ctx, AnnotField field) override;
    void set(fz_context* ctx, AnnotField field, const AnnotValue& value) override;
    std::string custom(fz_context* ctx, const std::string& key) override;
    std::vector<std::pair<std::string, std::string>> customValues(fz_context* ctx) override;
    void setCustom(fz_context* ctx, const std::string& key, const std::string& value) override;
    std::vector<ActionEntry> actions(fz_context* ctx) override;
    void setActions(fz_context* ctx, const std::vector<ActionEntry>& entries) override;
    bool destination(fz_context* ctx, DestinationEntry* out) override;
    bool setDestination(fz_context* ctx, const DestinationEntry& d) override;
    bool hasAppearance(fz_context* ctx) override { return appearance(ctx) != nullptr; }
    fz_rect appearanceBox(fz_context* ctx) override;
    void runAppearance(fz_context* ctx, fz_device* dev, fz_matrix ctm, fz_cookie* cookie) override;
    void setAppearance(fz_context* ctx, const AppearanceProgram& program) override;
    void fitAppearance(fz_context* ctx, const fz_rect& rect, float opacity) override;

    pdf_obj* ref() const { return m_ref; }
    void setListed(bool listed, uint64_t pageId)
    {
        m_listed = listed;
        m_pageId = pageId;
    }
    void drop(fz_context* ctx)
    {
        pdf_drop_obj(ctx, m_ref);
        m_ref = nullptr;
    }
    // Refers to ref (taken over) in place of its object.
    void rebind(fz_context* ctx, pdf_obj* ref);
    // The normal appearance stream (borrowed), or null.
    pdf_obj* appearance(fz_context* ctx) const;

private:
    pdf_document* doc() const;
    // Installs the form (a reference the call takes over) as the normal appearance.
    void install(fz_context* ctx, pdf_obj* form);

    PdfAnnotStore* m_store;
    pdf_obj* m_ref;
    int m_num;
    uint64_t m_pageId;
    bool m_listed = false;
};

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
    // The handle of an object whose reference the call takes over.
    AnnotHandlePtr adopt(fz_context* ctx, pdf_obj* ref, uint64_t pageId);
    // MuPDF reads the page's annotations again on next use.
    void pageChanged(fz_context* ctx, uint64_t pageId);
    // Every handle refers to the object of its number in doc, which takes the document's place.
    // Throws.
    void rebind(fz_context* ctx, pdf_document* doc);

private:
    struct PageList {
        std::vector<AnnotHandlePtr> list;
    };
    pdf_obj* pageObject(fz_context* ctx, uint64_t pageId);

    PdfBackend& m_backend;
    std::map<uint64_t, PageList> m_pages;
    std::unordered_map<int, AnnotHandlePtr> m_handles; // by object number
};

// Writes a property into an annotation dictionary as the store keeps it (Actions and
// Destination are not written here). Throws.
void writePdfAnnotField(fz_context* ctx, pdf_obj* annot, AnnotField field, const AnnotValue& value);
// Puts the Subtype (and intent) of an engine subtype into an annotation dictionary. Called
// inside fz_try.
void pdfPutSubtype(fz_context* ctx, pdf_obj* annot, int subtype);
// Engine subtype of an annotation dictionary (0 for popups and form fields).
int pdfAnnotSubtype(fz_context* ctx, pdf_obj* annot);
// Whether an annotation dictionary is a seal: a stamp whose custom "SignId" is an integer.
bool pdfIsSeal(fz_context* ctx, pdf_obj* annot);
// The same, with the signature id it names.
bool pdfSealId(fz_context* ctx, pdf_obj* annot, int* signId);
// A new copy of an annotation dictionary without its links to the page and to other
// annotations (its other values are shared). Called inside fz_try.
pdf_obj* pdfStandaloneCopy(fz_context* ctx, pdf_obj* annot);

} // namespace kestrum::pdf
