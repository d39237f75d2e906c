/*
 * Answers for one page of a document, identified by an id that stays the same while its index may
 * change. Geometry getters take the document lock, read the boxes and matrix anew from the model
 * and compute from the stored copy. Setters change the model, drop the recorded display lists that
 * the change makes stale, and then reread the geometry. Loading content only sets a flag;
 * unloading discards the lists, the text objects and the model's page data.
 */
#include "page.h"

#include "annot-objects.h"
#include "geometry.h"
#include "messages.h"

#include <algorithm>
#include <cmath>

namespace kestrum {

Page::Page(DocCorePtr core, uint64_t id)
    : m_core(std::move(core)), m_id(id), m_lists(std::make_shared<PageLists>(m_core->factory))
{
    // The geometry is read when first asked for: a page object alone costs no parse.
}

// Copies the geometry from the model. If the document is closed, the page is gone or the read
// fails, the last values stay in place, so getters go on answering with them.
void Page::refresh()
{
    if (!m_core->isOpen())
        return;
    // Also when the document closes, outside any call that set the budget.
    const BudgetScope scope(m_core->budget);
    try {
        fz_context* ctx = m_core->context();
        PageGeometry geometry;
        if (ctx && m_core->backend->pageIndex(ctx, m_id) >= 0 && m_core->backend->pageGeometry(ctx, m_id, &geometry)) {
            m_geometry = geometry;
            m_ctm = m_core->backend->pageCtm(ctx, m_id);
            m_geometryRead = true;
        }
    } catch (...) {
        reportCaught("Page::refresh");
    }
}

// Reads the geometry only if no read has succeeded yet, for callers that can do with the stored
// values.
void Page::keepGeometry()
{
    if (!m_geometryRead)
        refresh();
}

nsKestrum::PdfSizeF Page::GetSize()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    refresh();
    const fz_rect shown = displayedBounds(m_geometry.cropBox, m_ctm);
    if (fz_is_empty_rect(shown))
        return {0, 0};
    return {shown.x1 - shown.x0, shown.y1 - shown.y0};
}

nsKestrum::PdfMatrix Page::GetDisplayMatrix(int left, int top, int width, int height, int rotation)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    refresh();
    return toPdfMatrix(displayMatrix(m_geometry.cropBox, m_ctm, left, top, width, height, rotation));
}

nsKestrum::PdfMatrix Page::GetRenderMatrix(int rotation, float x, float y, float fullWidth, float fullHeight)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    refresh();
    return toPdfMatrix(renderMatrix(m_geometry.cropBox, m_ctm, rotation, x, y, fullWidth, fullHeight));
}

nsKestrum::PdfRectF Page::GetMediaBox()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    refresh();
    return toPdfRect(m_geometry.mediaBox);
}

nsKestrum::PdfRectF Page::GetCropBox()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    refresh();
    return toPdfRect(m_geometry.cropBox);
}

void Page::SetMediaBox(nsKestrum::PdfRectF box)
{
    setBox(false, box);
}

void Page::SetCropBox(nsKestrum::PdfRectF box)
{
    setBox(true, box);
}

void Page::setBox(bool crop, const nsKestrum::PdfRectF& box)
{
    // Corners may come in either order: left 612 and right 0 become x0 = 0 and x1 = 612.
    const fz_rect r = fz_make_rect(std::min(box.left, box.right), std::min(box.bottom, box.top),
                                   std::max(box.left, box.right), std::max(box.bottom, box.top));
    // Sides below PDF's smallest page (3 pt) are no page: placeholders such as (-1, 0, -1, 0).
    if (!(r.x1 - r.x0 >= 3) || !(r.y1 - r.y0 >= 3) || !(r.x1 - r.x0 < kMaxPageSide) || !(r.y1 - r.y0 < kMaxPageSide)
        || std::fabs(r.x0) > kMaxPageSide || std::fabs(r.y0) > kMaxPageSide)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const bool changed = m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        model.setPageBox(ctx, m_id, crop, r);
        m_lists->clear(ctx);
    });
    if (changed)
        refresh();
}

int Page::GetRotation()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    refresh();
    // Returns the angle as the caller gave it while the model still holds the same quarter turn;
    // if the rotation was changed elsewhere, the model's value wins.
    if (m_rotationSet && normalizeRotation(m_setRotation) == m_geometry.rotation)
        return m_setRotation;
    return m_geometry.rotation;
}

void Page::SetRotation(int degrees)
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    const int quarter = normalizeRotation(degrees);
    const bool changed = m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        // Throwing leaves the callback before the model or the lists are touched.
        if (model.pageIndex(ctx, m_id) < 0)
            throw std::runtime_error("page removed");
        model.setPageRotation(ctx, m_id, quarter);
        m_lists->clear(ctx);
    });
    if (!changed)
        return;
    // Whole turns are removed but the sign stays: 450 is kept as 90, and -90 as -90.
    m_setRotation = degrees % 360;
    m_rotationSet = true;
    refresh();
}

bool Page::IsContentLoaded()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    return m_contentLoaded;
}

void Page::LoadContent()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    // Nothing is parsed here; the content is read when something asks for it. On a closed document
    // the flag stays false.
    m_contentLoaded = m_core->isOpen();
}

void Page::UnloadContent()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    m_contentLoaded = false;
    m_core->withModel([&](DocumentBackend& model, fz_context* ctx) {
        m_lists->clear(ctx);
        model.unloadPage(ctx, m_id);
    });
    // Text objects handed out keep their snapshots; the next request reads the page again.
    m_textTaken = false;
    // The cut mark belongs to the discarded text, so it goes with it; otherwise IsIncomplete would
    // still report the old reading.
    m_textCut = false;
    m_search.reset();
    m_selector.reset();
    refresh();
}

void Page::RefreshContent()
{
    // Unloading first makes the next request record and read the page anew.
    UnloadContent();
    LoadContent();
}

// The index is looked up on each call, since it can shift when other pages change; -1 means
// closed, removed or failed.
int Page::GetIndex()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    if (!m_core->isOpen())
        return -1;
    try {
        fz_context* ctx = m_core->context();
        return ctx ? m_core->backend->pageIndex(ctx, m_id) : -1;
    } catch (...) {
        reportCaught("Page::GetIndex");
        return -1;
    }
}

nsKestrum::IPDFPageAnnots* Page::GetAnnots()
{
    std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
    fz_context* ctx = m_core->isOpen() ? m_core->context() : nullptr;
    if (!ctx || !annotStoreOf(*m_core, ctx))
        return nullptr;
    try {
        if (m_core->backend->pageIndex(ctx, m_id) < 0)
            return nullptr;
    } catch (...) {
        reportCaught("Page::GetAnnots");
        return nullptr;
    }
    // The new object keeps the document and the page id, not this Page.
    return new (std::nothrow) PageAnnots(m_core, m_id);
}

} // namespace kestrum
