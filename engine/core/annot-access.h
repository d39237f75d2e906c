// Guarded access to one annotation from the objects handed out for it: the document lock, the
// open check, the context and the catch of every failure, in one place.
#pragma once

#include "annot-store.h"
#include "doc-budget.h"
#include "doc-core.h"
#include "messages.h"

#include <mutex>

namespace kestrum {

// Drops the page's recorded annotation drawing, so that the next render shows the change.
void annotsChanged(DocCore& core, fz_context* ctx, uint64_t pageId);
// The store of an open document; null when the model has none. Call with the lock held.
AnnotStore* annotStoreOf(DocCore& core, fz_context* ctx);

class AnnotAccess {
public:
    AnnotAccess(DocCorePtr core, AnnotHandlePtr handle) : m_core(std::move(core)), m_handle(std::move(handle)) {}

    const DocCorePtr& core() const { return m_core; }
    const AnnotHandlePtr& handle() const { return m_handle; }

    // Runs f(handle, ctx) under the lock, within the document's budget, while the document is
    // open; fallback otherwise or on any failure.
    template <class R, class F>
    R read(R fallback, F&& f) const
    {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        fz_context* ctx = m_core->isOpen() && m_handle ? m_core->context() : nullptr;
        if (!ctx)
            return fallback;
        const BudgetScope scope(m_core->budget);
        try {
            return f(*m_handle, ctx);
        } catch (...) {
            reportCaught("annotStoreOf");
            return fallback;
        }
    }

    // Runs a change; with redraw the page's annotation drawing is recorded again afterwards.
    template <class F>
    bool write(F&& f, bool redraw = false) const
    {
        std::lock_guard<std::recursive_mutex> lock(m_core->mutex);
        fz_context* ctx = m_core->isOpen() && m_handle ? m_core->context() : nullptr;
        if (!ctx)
            return false;
        const BudgetScope scope(m_core->budget);
        bool done = false;
        try {
            f(*m_handle, ctx);
            done = true;
        } catch (...) {
            reportCaught("annotStoreOf");
        }
        if (redraw)
            annotsChanged(*m_core, ctx, m_handle->pageId());
        return done;
    }

    AnnotValue get(AnnotField field) const
    {
        return read(AnnotValue(), [&](AnnotHandle& h, fz_context* ctx) { return h.get(ctx, field); });
    }
    void set(AnnotField field, const AnnotValue& value, bool redraw = false) const
    {
        if (!wellFormed(field, value))
            return;
        write([&](AnnotHandle& h, fz_context* ctx) { h.set(ctx, field, value); }, redraw);
    }
    double number(AnnotField field, double fallback) const { return get(field).first(fallback); }

private:
    DocCorePtr m_core;
    AnnotHandlePtr m_handle;
};

} // namespace kestrum
