// PDF documents through MuPDF's object layer.
#pragma once

#include "core/backend.h"
#include "core/fz-holders.h"

#include <mupdf/pdf.h>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kestrum::pdf {

using LocalObj = FzLocal<pdf_obj, pdf_drop_obj>;
using LocalPdfDocument = FzLocal<pdf_document, pdf_drop_document>;

// References to objects held together, each dropped when the holder goes.
struct LocalObjs {
    explicit LocalObjs(fz_context* c) : ctx(c) {}
    LocalObjs(const LocalObjs&) = delete;
    LocalObjs& operator=(const LocalObjs&) = delete;
    ~LocalObjs()
    {
        for (pdf_obj* obj : objs)
            pdf_drop_obj(ctx, obj);
    }
    fz_context* ctx;
    std::vector<pdf_obj*> objs;
};

class PdfAnnotStore;
class TextFonts;

// Draws page id of any model into a new page of doc before page at (-1: at the end): content,
// annotations of the kinds PDF shares as annotations, the rest as content; origin gets the
// lower-left of the source's media box. Throws.
void addPage(fz_context* ctx, pdf_document* doc, DocumentBackend& source, uint64_t id, TextFonts& fonts,
             fz_point* origin, int at);

// The page's own resource dictionary, copied from an inherited one when the page has none,
// and its XObject dictionary (borrowed); MuPDF calls only.
pdf_obj* pageXObjects(fz_context* ctx, pdf_document* doc, pdf_obj* page);
// A new stream object holding the bytes; a new reference. MuPDF calls only.
pdf_obj* addStream(fz_context* ctx, pdf_document* doc, const char* data, size_t length);
// A document of its own over the PDF in buf (kept by the document), or over a copy of the
// bytes; MuPDF calls only.
pdf_document* openPdfBuffer(fz_context* ctx, fz_buffer* buf);
pdf_document* openPdfBytes(fz_context* ctx, const void* data, size_t size);

class PdfBackend final : public DocumentBackend {
public:
    explicit PdfBackend(pdf_document* doc);
    ~PdfBackend() override;

    DocFormat format() const override { return DocFormat::Pdf; }
    void release(fz_context* ctx) override;
    void releasePictures(fz_context* ctx, uint64_t id) override;

    int pageCount(fz_context* ctx) override;
    uint64_t pageId(fz_context* ctx, int index) override;
    int pageIndex(fz_context* ctx, uint64_t id) override;
    std::vector<uint64_t> pageIds(fz_context* ctx) override;
    bool pageGeometry(fz_context* ctx, uint64_t id, PageGeometry* out) override;
    fz_matrix pageCtm(fz_context* ctx, uint64_t id) override;
    void runPage(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm, int flags, fz_cookie* cookie) override;
    uint64_t pageBytes(fz_context* ctx, uint64_t id) override;

    int fileVersion(fz_context* ctx) override;
    std::string info(fz_context* ctx, InfoField field) override;
    void setInfo(fz_context* ctx, InfoField field, const std::string& value) override;
    int customDataCount(fz_context* ctx) override;
    std::string customDataName(fz_context* ctx, int index) override;
    std::string customDataValue(fz_context* ctx, int index) override;
    void setCustomData(fz_context* ctx, int index, const std::string& value, const std::string& name) override;
    void removeCustomData(fz_context* ctx, int index) override;

    void addImages(fz_context* ctx, uint64_t id, const std::vector<PlacedImage>& images) override;
    void writeDocument(fz_context* ctx, fz_buffer* out) override;
    bool canWriteUpdate(fz_context* ctx) override;
    void writeUpdate(fz_context* ctx, fz_buffer* out) override;
    // A write that completed a signature becomes the document's file: MuPDF fills a signature's
    // value in only once, so later saves append their updates after the signed bytes.
    void keepWritten(fz_context* ctx) override;
    // Judged at open and again after each repair (pdf-damage.h).
    bool damaged(fz_context* ctx) override;
    bool appendPage(fz_context* ctx) override;
    uint64_t insertPage(fz_context* ctx, int index) override;
    uint64_t importPage(fz_context* ctx, int index, DocumentBackend& source, uint64_t sourceId) override;
    bool removePage(fz_context* ctx, uint64_t id) override;
    bool movePage(fz_context* ctx, uint64_t id, int index) override;
    void setPageRotation(fz_context* ctx, uint64_t id, int degrees) override;
    void unloadPage(fz_context* ctx, uint64_t id) override { forgetLoadedPage(ctx, id); }
    void setPageBox(fz_context* ctx, uint64_t id, bool crop, const fz_rect& box) override;
    std::vector<OutlineEntry> outline(fz_context* ctx) override;
    // Outline items are named by their object numbers (pdf-outline.cpp).
    bool hasEditableOutline() const override { return true; }
    uint64_t outlineFirstChild(fz_context* ctx, uint64_t parent) override;
    uint64_t outlineNextSibling(fz_context* ctx, uint64_t item) override;
    uint64_t insertOutlineItem(fz_context* ctx, uint64_t parent, uint64_t previous) override;
    void removeOutlineItem(fz_context* ctx, uint64_t item) override;
    OutlineItemEntry outlineItem(fz_context* ctx, uint64_t item) override;
    void setOutlineTitle(fz_context* ctx, uint64_t item, const std::string& title) override;
    void setOutlineDestination(fz_context* ctx, uint64_t item, const DestinationEntry* destination) override;
    std::vector<AnnotationEntry> annotations(fz_context* ctx, uint64_t id) override;
    void runAnnotation(fz_context* ctx, uint64_t id, int index, fz_device* dev, fz_matrix ctm) override;
    void eachAnnotation(fz_context* ctx, uint64_t id, const std::function<void(int, const AnnotationDraw&)>& each) override;
    std::vector<AttachmentEntry> attachments(fz_context* ctx) override;
    fz_buffer* attachmentBytes(fz_context* ctx, uint64_t file, size_t limit) override;
    // The /EmbeddedFiles name tree (pdf-attachments.cpp).
    bool hasAttachmentList() const override { return true; }
    std::vector<AttachmentRecord> attachmentRecords(fz_context* ctx) override;
    int64_t addAttachment(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content) override;
    bool removeAttachment(fz_context* ctx, int64_t id) override;
    void updateAttachment(fz_context* ctx, const AttachmentRecord& record, const std::shared_ptr<SpoolFile>& content) override;
    std::unique_ptr<ContentReader> attachmentContent(fz_context* ctx, int64_t id) override;
    int pageMode(fz_context* ctx) override;
    void setPageMode(fz_context* ctx, int mode) override;
    int pageLayout(fz_context* ctx) override;
    void setPageLayout(fz_context* ctx, int layout) override;
    int32_t permissions(fz_context* ctx) override;
    std::vector<ActionEntry> openActions(fz_context* ctx) override;
    void setOpenActions(fz_context* ctx, const std::vector<ActionEntry>& entries) override;
    std::vector<ActionEntry> pageActions(fz_context* ctx, uint64_t id) override;
    bool hasPermissionPassword(fz_context*) override { return m_hasPermissionPassword; }
    std::string encryptionMethod(fz_context* ctx) override;
    int encryptionKeyLength(fz_context* ctx) override;
    bool checkOwnerPassword(fz_context* ctx, const std::string& password) override;
    AnnotStore* annotStore(fz_context* ctx) override;
    bool hasSignatures(fz_context* ctx) override;
    SignatureModel* signatureModel(fz_context* ctx) override;
    bool hasFdf() const override { return true; }
    std::string exportFdf(fz_context* ctx, const std::string& fileName, bool withAnnots) override;
    std::vector<uint64_t> importFdf(fz_context* ctx, const std::string& bytes) override;
    bool hasWatermarks() const override { return true; }
    std::vector<StoredWatermark> watermarks(fz_context* ctx) override;
    void putWatermark(fz_context* ctx, const WatermarkForm& form, const std::vector<uint64_t>& pages,
                      const std::vector<fz_matrix>& place, const std::function<void(size_t)>& step) override;
    WatermarkTraces takeWatermark(fz_context* ctx, const std::string& key, const std::vector<uint64_t>& pages,
                                  const std::function<void(size_t)>& step) override;
    void restoreWatermark(fz_context* ctx, const std::vector<uint64_t>& pages, const WatermarkTraces& traces,
                          const std::function<void(size_t)>& step) override;
    void runContentWithout(fz_context* ctx, uint64_t id, fz_device* dev, fz_matrix ctm,
                           const std::set<std::string>& keys, fz_cookie* cookie) override;
    // Drops the loaded page, so that MuPDF reads its annotations again on next use.
    void forgetLoadedPage(fz_context* ctx, uint64_t id);
    // New objects get numbers above every number a reference of the file names, so that no
    // reference to a lost or missing object comes to name a new one.
    void keepNamedNumbers(fz_context* ctx);

    // Records how the document was unlocked: with the owner password, whether the empty
    // password is the owner's, and the password that unlocked it.
    void setAuthentication(bool owner, bool permissionPassword, const std::string& unlock)
    {
        m_owner = owner;
        m_hasPermissionPassword = permissionPassword;
        m_unlock = unlock;
    }

    pdf_document* document() const { return m_doc; }
    // The password that unlocked the document; empty when none was needed.
    const std::string& unlockPassword() const { return m_unlock; }

private:
    // The page object with this identity (a borrowed reference), or null.
    pdf_obj* pageObject(fz_context* ctx, uint64_t id);
    fz_page* loadedPage(fz_context* ctx, uint64_t id);
    // Annotations then widgets of a loaded page (borrowed).
    std::vector<pdf_annot*> pageAnnots(fz_context* ctx, uint64_t id);
    pdf_obj* infoDict(fz_context* ctx, bool create);
    // The /Outlines dictionary (made when create), or an outline item's dictionary; borrowed.
    pdf_obj* outlineRoot(fz_context* ctx, bool create);
    pdf_obj* outlineDict(fz_context* ctx, uint64_t item);
    // Rewrites every /Count of the outline from its items.
    void recountOutline(fz_context* ctx);
    // Keys of the information dictionary that are not standard fields, in stored order.
    std::vector<pdf_obj*> customKeys(fz_context* ctx);

    // Pages by identity: their index and page object (a reference kept), found in one walk of
    // the page tree; walked again when the page count changes. Code that changes the tree in
    // any other way (moves pages) calls pageTreeChanged. Null for pages the walk did not find.
    struct PageRef {
        int index = -1;
        pdf_obj* object = nullptr;
    };
    const PageRef* pageRef(fz_context* ctx, uint64_t id);
    void pageTreeChanged(fz_context* ctx);
    // After an edit of the page order: pages are looked up again, loaded pages loaded again.
    void pagesEdited(fz_context* ctx);
    // The form object of a watermark drawn into the document; a new reference. Throws.
    pdf_obj* addWatermarkForm(fz_context* ctx, const WatermarkForm& form);
    // Copies page index of another PDF document, with its inherited attributes, before at.
    void graftPage(fz_context* ctx, int at, pdf_document* source, int index);
    // Puts the document opened from bytes in place of this one; pages and annotations keep their
    // identities (object numbers are kept by every write). Throws, leaving the document as it was.
    void reopenFrom(fz_context* ctx, const std::string& bytes);

    pdf_document* m_doc;
    std::unique_ptr<SignatureModel> m_signatures;
    std::map<uint64_t, fz_page*> m_loaded;
    std::unordered_map<uint64_t, PageRef> m_pageRefs;
    int m_pageRefsCount = -1; // page count of the last walk; -1: none
    int m_treeCheckedAt = 0;  // whether the file was repaired when its page tree was last checked
    bool m_treeDamaged = false; // the page tree a repair brought is damaged
    // Where the opened file's cross-reference starts; -1 until the first update is written.
    int64_t m_openedStartxref = -1;
    // Objects copied from one source document, so that what its pages share is copied once.
    pdf_document* m_graftSource = nullptr;
    pdf_graft_map* m_graft = nullptr;
    // Fonts of the pages drawn in from other formats, which later ones share.
    std::unique_ptr<TextFonts> m_drawnFonts;
    std::unique_ptr<PdfAnnotStore> m_annots;
    int m_numbersKeptAt = -1; // whether the file was repaired when numbers were kept; -1: not yet
    int m_damageCheckedAt = -1; // whether the file was repaired when its damage was judged; -1: not yet
    bool m_damaged = false;
    bool m_owner = true;
    bool m_hasPermissionPassword = false;
    std::string m_unlock; // restores the document key after a password check
};

} // namespace kestrum::pdf
