// The content objects of a page, and images placed on it.
#pragma once

#include <kestrum/content.h>

#include "doc-core.h"
#include "object.h"

#include <memory>
#include <vector>

namespace kestrum {

class Page;

// Images inserted through one collection and not yet written into the page content; shared by
// the collection and its objects. Used with the document lock held.
class PendingContent {
public:
    PendingContent(DocCorePtr core, Page* page);
    ~PendingContent();
    PendingContent(const PendingContent&) = delete;
    PendingContent& operator=(const PendingContent&) = delete;

    const DocCorePtr& core() const { return m_core; }
    Page* page() const { return m_page.get(); }
    // Takes over the reference on image.
    void add(fz_image* image, fz_matrix m);
    // Writes the pending images into the page; true when nothing is left to write.
    bool generate();

private:
    void dropPending(fz_context* ctx);

    DocCorePtr m_core;
    nsKestrum::PdfAutoPtr<Page> m_page;
    std::vector<PlacedImage> m_pending;
};

class PageObject final : public EngineObject<nsKestrum::IPDFPageObject> {
public:
    PageObject(std::shared_ptr<PendingContent> pending, int type, fz_rect bounds)
        : m_pending(std::move(pending)), m_type(type), m_bounds(bounds)
    {
    }
    // An object the model listed, with its identifier and actions.
    PageObject(std::shared_ptr<PendingContent> pending, ContentObjectEntry entry);

    int GetType() override { return m_type; }
    nsKestrum::PdfRectF GetBounds() override;
    bool GenerateContent() override;
    nsKestrum::IPDFObjectData* GetCustomData() override;
    nsKestrum::IPDFWideString* GetText() override;

private:
    std::shared_ptr<PendingContent> m_pending;
    int m_type;
    fz_rect m_bounds; // page space
    int64_t m_id = -1;
    std::vector<ActionEntry> m_actions;
    std::string m_text;
};

class PageObjects final : public EngineObject<nsKestrum::IPDFPageObjects> {
public:
    // Gathers the page's objects; call with the document lock held. Throws C++ exceptions.
    static PageObjects* gather(fz_context* ctx, DocCorePtr core, Page* page);

    bool IsEmpty() override;
    nsKestrum::IPDFPageObjectIterator* Begin() override;
    nsKestrum::IPDFPageObjectIterator* End() override;
    int GetCount() override;
    nsKestrum::IPDFPageObjectIterator* InsertImage(nsKestrum::IPDFPageObjectIterator* position, nsKestrum::PdfMatrix m,
                                                   nsKestrum::IPDFImage* image) override;

    // For iterators: the object at index with a reference for the caller, or null.
    nsKestrum::IPDFPageObject* objectAt(int index);
    int count();

private:
    explicit PageObjects(std::shared_ptr<PendingContent> pending) : m_pending(std::move(pending)) {}

    std::shared_ptr<PendingContent> m_pending;
    std::vector<nsKestrum::PdfAutoPtr<PageObject>> m_objects;
};

} // namespace kestrum
