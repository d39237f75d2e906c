// Display lists of one page (content, annotations, widgets), recorded under the document lock
// and replayed without it.
#pragma once

#include <kestrum/render.h>

#include "context.h"
#include "doc-budget.h"
#include "doc-core.h"
#include "object.h"

#include <mupdf/fitz.h>

#include <memory>
#include <mutex>

namespace kestrum {

enum ListKind { ListContent = 0, ListAnnots = 1, ListWidgets = 2, ListKinds = 3 };


// Cached lists of a page; touched only with the document lock held.
class PageLists : public std::enable_shared_from_this<PageLists> {
public:
    // Pages of one document whose lists are kept at once.
    static constexpr size_t kKeptPages = 32;

    explicit PageLists(std::shared_ptr<FactoryCore> factory) : m_factory(std::move(factory)) {}
    ~PageLists();
    PageLists(const PageLists&) = delete;
    PageLists& operator=(const PageLists&) = delete;

    // The list of a kind with a reference for the caller: the cached one, or one recorded now
    // (cached when it was recorded to completion or to the end of its budget). The pause, when
    // given, stops the recording. Throws C++ exceptions.
    fz_display_list* acquire(fz_context* ctx, DocCore& core, uint64_t pageId, ListKind kind,
                             nsKestrum::IPDFRenderPause* pause = nullptr);
    void clear(fz_context* ctx);
    void clear(fz_context* ctx, ListKind kind);
    // Whether a bound (what the document may parse, the work limit, the document's memory) left
    // part of the page out of a list last acquired (of a kind not cleared since), or out of a
    // drawing of the lists since they were all cleared.
    bool cut() const;
    // Whether what left part of the page out of its content list last acquired left all of its
    // content out: nothing of it could be shown.
    bool blank() const { return m_blank; }
    // A drawing of the page (of its lists, or of a preview recorded apart) left part of it out
    // for a bound.
    void drawnInPart() { m_drawCut = true; }

private:
    // Moves this page to the back of the document's kept pages, dropping the lists of the
    // pages past the limit.
    void remember(fz_context* ctx, DocCore& core);

    std::shared_ptr<FactoryCore> m_factory;
    fz_display_list* m_lists[ListKinds] = {};
    bool m_cut[ListKinds] = {};
    bool m_blank = false;
    bool m_drawCut = false;
};

// Says of a page that it was drawn in part when a bound left part of a drawing out on the calling
// thread while the watch lived, whether the drawing ended or threw. The lists are marked under
// the document's lock.
class DrawnInPartWatch {
public:
    DrawnInPartWatch(std::recursive_mutex& mutex, PageLists& lists) : m_mutex(mutex), m_lists(lists) {}
    ~DrawnInPartWatch();
    DrawnInPartWatch(const DrawnInPartWatch&) = delete;
    DrawnInPartWatch& operator=(const DrawnInPartWatch&) = delete;

private:
    std::recursive_mutex& m_mutex;
    PageLists& m_lists;
    CutWatch m_cuts;
};

class RenderCache final : public EngineObject<nsKestrum::IPDFRenderCache> {
public:
    RenderCache(DocCorePtr core, std::shared_ptr<PageLists> lists) : m_core(std::move(core)), m_lists(std::move(lists)) {}
    void Clear() override;

private:
    DocCorePtr m_core;
    std::shared_ptr<PageLists> m_lists;
};

} // namespace kestrum
