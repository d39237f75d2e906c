/*
 * Keeps one process-wide pointer to the fallback prompts, not owned; an object clears it on
 * destruction only while it is still the one registered.
 */
#include "document/DocumentPrompts.h"

#include <atomic>

namespace {

std::atomic<DocumentPrompts*> g_fallback{nullptr};

} // namespace

DocumentPrompts::~DocumentPrompts()
{
    // A failed exchange overwrites its expected value, which therefore has to be a local copy.
    DocumentPrompts* self = this;
    g_fallback.compare_exchange_strong(self, nullptr);
}

DocumentPrompts* DocumentPrompts::fallback()
{
    return g_fallback.load();
}

void DocumentPrompts::setFallback(DocumentPrompts* prompts)
{
    g_fallback.store(prompts);
}
