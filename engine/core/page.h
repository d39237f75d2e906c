// A page of an engine document. The same object answers for the same page for the document's
// life; it keeps its last geometry so it stays usable after its page is removed.
#pragma once

#include <kestrum/document.h>

#include "doc-core.h"
#include "object.h"
#include "page-lists.h"

#include <memory>

namespace kestrum {

class Page final : public EngineObject<nsKestrum::IPDFDocPage> {
public:
    Page(DocCorePtr core, uint64_t id);

    nsKestrum::PdfSizeF GetSize() override;
    nsKestrum::PdfMatrix GetDisplayMatrix(int left, int top, int width, int height, int rotation) override;
    nsKestrum::PdfMatrix GetRenderMatrix(int rotation, float x, float y, float fullWidth, float fullHeight) override;
    nsKestrum::PdfRectF GetMediaBox() override;
    nsKestrum::PdfRectF GetCropBox() override;
    void SetMediaBox(nsKestrum::PdfRectF box) override;
    void SetCropBox(nsKestrum::PdfRectF box) override;
    int GetRotation() override;
    int GetIndex() override;
    nsKestrum::IPDFTextSelector* GetTextSelector() override;
    nsKestrum::IPDFTextSearch* GetTextSearch() override;
    nsKestrum::IPDFRenderCache* GetRenderCache() override;
    nsKestrum::IPDFPageObjects* GetPageObjects() override;
    nsKestrum::IPDFReadOnlyCollection<nsKestrum::IPDFByteString*>* GetLayers() override;
    void SetLayerVisible(nsKestrum::IPDFByteString* name, bool visible) override;
    bool IsLayerVisible(nsKestrum::IPDFByteString* name) override;
    nsKestrum::IPDFPageAnnots* GetAnnots() override;
    void SetRotation(int degrees) override;
    bool IsContentLoaded() override;
    void LoadContent() override;
    void UnloadContent() override;
    void RefreshContent() override;
    void PrepareForImport() override {}
    bool IsIncomplete() override;
    bool IsUnshown() override;

    uint64_t id() const { return m_id; }
    const DocCorePtr& core() const { return m_core; }
    // The page's display lists; use with the document lock held.
    PageLists& lists() { return *m_lists; }
    // Reads the geometry once if it was never read, so that the page answers from it after the
    // model closes; call under the lock while the document is open.
    void keepGeometry();

private:
    // Refreshes m_geometry and m_ctm from the model when the document is open; call under the lock.
    void refresh();
    void setBox(bool crop, const nsKestrum::PdfRectF& box);

    DocCorePtr m_core;
    uint64_t m_id;
    PageGeometry m_geometry;
    // The rotation as last set, sign kept; answered while the model's quarter turn agrees.
    int m_setRotation = 0;
    bool m_rotationSet = false;
    bool m_contentLoaded = false;
    fz_matrix m_ctm = fz_identity;
    bool m_geometryRead = false;
    std::shared_ptr<PageLists> m_lists;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFRenderCache> m_renderCache;
    // Text objects over the page's text snapshot, made on first request.
    bool m_textTaken = false;
    bool m_textCut = false; // a bound left part of the page out of its text
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSelector> m_selector;
    nsKestrum::PdfAutoPtr<nsKestrum::IPDFTextSearch> m_search;
    void takeText();
};

} // namespace kestrum
