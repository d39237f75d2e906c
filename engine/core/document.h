// The format-neutral engine document and its page collection.
#pragma once

#include <kestrum/document.h>

#include "doc-core.h"
#include "object.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrum {

class Attachments;
class DocInfo;
class DocBodyManager;
class FormData;
class ObjectFactory;
class OfdSecurity;
class PageCollection;
class PdfSecurity;
class SignatureService;
class Watermarks;

class Document final : public EngineObject<nsKestrum::IPDFDocument> {
public:
    explicit Document(std::shared_ptr<FactoryCore> factory);
    // Another document object over an existing core: owning it (a document opened on another
    // body of an OFD package) or not (a second object of the same document).
    Document(DocCorePtr core, bool ownsCore);
    ~Document() override;

    OpenResultEnum Open(nsKestrum::IPDFStream* stream, const char* password, int passwordLength) override;
    bool InitNew() override;
    bool Close() override;
    bool Save(nsKestrum::IPDFStream* stream, nsKestrum::IPDFProgress* progress) override;
    bool SaveAsOfd(nsKestrum::IPDFStream* stream, int flags, nsKestrum::IPDFProgress* progress) override;
    bool SaveAsPdf(nsKestrum::IPDFStream* stream, int flags, nsKestrum::IPDFProgress* progress) override;
    nsKestrum::IPDFDocPages* GetPages() override;
    nsKestrum::IPDFDocInfo* GetDocInfo() override;
    int GetPageMode() override;
    void SetPageMode(int mode) override;
    int GetPageLayout() override;
    void SetPageLayout(int layout) override;
    nsKestrum::IPDFActionList* GetOpenAction() override;
    void SetOpenAction(nsKestrum::IPDFActionList* actions) override;
    nsKestrum::IPDFActionList* GetPageAction(int64_t pageIndex) override;
    nsKestrum::IPDFFormData* GetFormData() override;
    nsKestrum::IOFDSignatureService* GetSignatureService() override;
    nsKestrum::IOFDSecurity* GetOfdSecurity() override;
    nsKestrum::IPDFSecurity* GetPdfSecurity() override;
    nsKestrum::IOFDDocBodyManager* GetDocBodyManager() override;
    nsKestrum::IPDFObjectFactory* GetObjectFactory() override;
    nsKestrum::IPDFBookmarkTree* GetBookmarkTree() override;
    nsKestrum::IOFDBookmarkList* GetOFDBookmarks() override;
    void SetOFDBookmarks(nsKestrum::IOFDBookmarkList* bookmarks) override;
    nsKestrum::IOFDCustomTagNode* GetCustomTags() override;
    int SetCustomTags(nsKestrum::IOFDCustomTagNode* root) override;
    int GetCustomTagsState() override;
    bool SavesUpdate() override;
    nsKestrum::IPDFWatermarks* GetWatermarks() override;
    nsKestrum::IPDFAttachments* GetAttachments() override;
    bool IsDamaged() override;
    bool IsTooLargeToConvert() override;
    bool IsNameLostOnSave() override;
    nsKestrum::IPDFWideString* GetAmbiguousPart() override;

    const DocCorePtr& core() const { return m_core; }

private:
    // Writes the document in the given format into the stream: in the other format page by page,
    // in its own format part by part where the model streams its saves, else serialised into
    // memory first.
    // inPlace: the stream takes the place of the file the document was opened from, so an
    // update of what changed may follow the opened bytes. flags: SaveAsOfd's.
    bool saveAs(DocFormat format, nsKestrum::IPDFStream* stream, nsKestrum::IPDFProgress* progress,
                bool inPlace = false, int flags = 0);
    bool convertInto(DocFormat format, nsKestrum::IPDFStream* stream, nsKestrum::IPDFProgress* progress);
    // Runs write over an output into the stream: after what the stream holds, moved to its start
    // once whole and cancelled by none (the stream is then cut there); a write that fails or is
    // cancelled leaves the stream as it was. Lock held. Throws what write throws.
    bool writeInto(nsKestrum::IPDFStream* stream, nsKestrum::IPDFProgress* progress,
                   const std::function<void(fz_output*)>& write);
    bool readableWhileWriting(nsKestrum::IPDFStream* stream);

    DocCorePtr m_core;
    nsKestrum::PdfAutoPtr<PageCollection> m_pages;
    nsKestrum::PdfAutoPtr<DocInfo> m_info;
    nsKestrum::PdfAutoPtr<SignatureService> m_signatures;
    nsKestrum::PdfAutoPtr<OfdSecurity> m_ofdSecurity;
    nsKestrum::PdfAutoPtr<PdfSecurity> m_pdfSecurity;
    nsKestrum::PdfAutoPtr<DocBodyManager> m_bodies;
    nsKestrum::PdfAutoPtr<ObjectFactory> m_objects;
    nsKestrum::PdfAutoPtr<FormData> m_formData;
    nsKestrum::PdfAutoPtr<Watermarks> m_watermarks;
    nsKestrum::PdfAutoPtr<Attachments> m_attachments;
    bool m_ownsCore = true;
    std::atomic<bool> m_tooLargeToConvert{false};
    std::atomic<bool> m_nameLost{false};
    // The custom-tag tree handed out.
    nsKestrum::PdfAutoPtr<nsKestrum::IOFDCustomTagNode> m_customTags;
};

class PageCollection final : public EngineObject<nsKestrum::IPDFDocPages> {
public:
    explicit PageCollection(DocCorePtr core) : m_core(std::move(core)) {}
    int GetCount() override;
    nsKestrum::IPDFDocPage* GetPage(int index) override;
    nsKestrum::IPDFDocPage* AppendPage() override;
    nsKestrum::IPDFDocPage* InsertPage(int index) override;
    bool ImportPage(int index, nsKestrum::IPDFDocPage* src) override;
    bool RemovePage(nsKestrum::IPDFDocPage* page) override;
    bool MovePage(int index, nsKestrum::IPDFDocPage* page) override;

private:
    // The wrapper of a page identity, made on first request; a new reference. Lock held.
    nsKestrum::IPDFDocPage* wrapper(uint64_t id);
    // The identity in this document that page names: its own page, or the copy made from it;
    // 0 when none. Lock held.
    uint64_t ownId(nsKestrum::IPDFDocPage* page) const;

    DocCorePtr m_core;
};

// Reads a whole caller stream from its start into a new buffer; null when it cannot be read or
// holds more than limit bytes.
fz_buffer* readWholeStream(fz_context* ctx, nsKestrum::IPDFStream* stream, int64_t limit = INT64_MAX);
// Replaces the stream's content with the bytes: the part past the old end first (a stream that
// cannot take it keeps its old content), then the rest from the start, cut, flush. True only
// when every step succeeded.
bool writeWholeStream(nsKestrum::IPDFStream* stream, const unsigned char* data, size_t length);

} // namespace kestrum
