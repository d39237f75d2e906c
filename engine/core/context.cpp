#include "context.h"

#include "fonts.h"
#include "fz-call.h"
#include "doc-budget.h"
#include "messages.h"

#include <atomic>

namespace kestrum {

namespace {

std::atomic<uint64_t> g_nextSerial{1};

struct ThreadCache {
    uint64_t serial = 0;
    fz_context* context = nullptr;
};
thread_local ThreadCache t_cache;

} // namespace

void throwCaught(fz_context* ctx)
{
    const int code = fz_caught(ctx);
    const char* message = fz_caught_message(ctx);
    throw FzError(code, message ? message : "engine error");
}

FactoryCore::FactoryCore() = default;

std::shared_ptr<FactoryCore> FactoryCore::create()
{
    std::shared_ptr<FactoryCore> core(new FactoryCore());
    core->m_locksContext.user = core.get();
    core->m_locksContext.lock = &FactoryCore::lock;
    core->m_locksContext.unlock = &FactoryCore::unlock;
    // Allocations are charged to the budget of the document they are made for.
    core->m_base = fz_new_context(budgetAllocator(), &core->m_locksContext, FZ_STORE_DEFAULT);
    if (!core->m_base)
        return nullptr;
    routeMuPdfMessages(core->m_base);
    // Before any clone exists: the hooks are shared with every clone of the base.
    fonts::installHooks(core->m_base);
    core->m_serial = g_nextSerial.fetch_add(1);
    return core;
}

FactoryCore::~FactoryCore()
{
    for (auto& entry : m_clones)
        fz_drop_context(entry.second);
    m_clones.clear();
    if (t_cache.serial == m_serial)
        t_cache = ThreadCache();
    if (m_base)
        fz_drop_context(m_base);
}

fz_context* FactoryCore::context()
{
    if (t_cache.serial == m_serial && t_cache.context)
        return t_cache.context;
    std::lock_guard<std::mutex> guard(m_clonesMutex);
    fz_context*& clone = m_clones[std::this_thread::get_id()];
    if (!clone) {
        clone = fz_clone_context(m_base);
        if (clone)
            routeMuPdfMessages(clone);
    }
    if (clone) {
        t_cache.serial = m_serial;
        t_cache.context = clone;
    }
    return clone;
}

void FactoryCore::lock(void* user, int lock)
{
    static_cast<FactoryCore*>(user)->m_locks[lock].lock();
}

void FactoryCore::unlock(void* user, int lock)
{
    static_cast<FactoryCore*>(user)->m_locks[lock].unlock();
}

} // namespace kestrum
