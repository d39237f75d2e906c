#include "context.h"

#include "band-device.h"
#include "fonts.h"
#include "fz-call.h"
#include "doc-budget.h"
#include "messages.h"

#include <atomic>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// MuPDF's own, left out of its public headers: a new glyph cache for a context, and the end of
// a context's share in its glyph cache.
extern "C" {
void fz_new_glyph_cache_context(fz_context* ctx);
void fz_drop_glyph_cache_context(fz_context* ctx);
}

namespace kestrum {

namespace {

std::atomic<uint64_t> g_nextSerial{1};

// Polls a held lock this often before sleeping.
constexpr int kSpins = 100;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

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
    core->m_baseLocks.core = core.get();
    core->m_locksContext.user = &core->m_baseLocks;
    core->m_locksContext.lock = &FactoryCore::lock;
    core->m_locksContext.unlock = &FactoryCore::unlock;
    // Allocations are charged to the budget of the document they are made for.
    core->m_base = fz_new_context(budgetAllocator(), &core->m_locksContext, FZ_STORE_DEFAULT);
    if (!core->m_base)
        return nullptr;
    routeMuPdfMessages(core->m_base);
    // Before any clone exists: the hooks are shared with every clone of the base.
    fonts::installHooks(core->m_base);
    installBandDecoding(core->m_base);
    core->m_serial = g_nextSerial.fetch_add(1);
    return core;
}

FactoryCore::~FactoryCore()
{
    for (auto& entry : m_clones)
        fz_drop_context(entry.second.context);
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
    Clone& clone = m_clones[std::this_thread::get_id()];
    if (!clone.context)
        clone = newClone();
    if (clone.context) {
        t_cache.serial = m_serial;
        t_cache.context = clone.context;
    }
    return clone.context;
}

FactoryCore::Clone FactoryCore::newClone()
{
    Clone clone;
    clone.context = fz_clone_context(m_base);
    if (!clone.context)
        return clone;
    routeMuPdfMessages(clone.context);
    clone.locks = std::make_unique<ContextLocks>();
    clone.locks->core = this;
    // The clone shares the base's glyph cache; it gets one of its own instead, behind its own
    // lock, and gives up its share (counted under the base's lock). Without memory for it, the
    // clone keeps sharing.
    fz_context* ctx = clone.context;
    fz_glyph_cache* shared = ctx->glyph_cache;
    ctx->locks.user = clone.locks.get();
    bool own = true;
    fz_try(ctx) fz_new_glyph_cache_context(ctx);
    fz_catch(ctx) own = false;
    if (own) {
        fz_drop_glyph_cache_context(m_base); // the base's own share keeps the cache alive
    } else {
        ctx->glyph_cache = shared;
        ctx->locks.user = &m_baseLocks;
        clone.locks.reset();
    }
    return clone;
}

namespace {

void futexWait(std::atomic<int>* word, int value)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void futexWakeOne(std::atomic<int>* word)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is the atomic's int");

void ParkingLock::lock()
{
    int state = 0;
    if (m_state.compare_exchange_strong(state, 1, std::memory_order_acquire))
        return;
    for (int i = 0; i < kSpins; ++i) {
        cpuRelax();
        state = 0;
        if (m_state.load(std::memory_order_relaxed) == 0
            && m_state.compare_exchange_weak(state, 1, std::memory_order_acquire))
            return;
    }
    // Marked as having sleepers from now on, so the holder wakes one on unlock.
    while (m_state.exchange(2, std::memory_order_acquire) != 0)
        futexWait(&m_state, 2);
}

void ParkingLock::unlock()
{
    if (m_state.exchange(0, std::memory_order_release) == 2)
        futexWakeOne(&m_state);
}

void FactoryCore::lock(void* user, int lock)
{
    auto* locks = static_cast<ContextLocks*>(user);
    if (lock == FZ_LOCK_ALLOC)
        locks->core->m_allocLock.lock();
    else if (lock == FZ_LOCK_GLYPHCACHE)
        locks->glyphCache.lock();
    else if (lock == FZ_LOCK_FREETYPE)
        locks->core->m_freetypeLock.lock();
    else
        locks->core->m_locks[lock].lock();
}

void FactoryCore::unlock(void* user, int lock)
{
    auto* locks = static_cast<ContextLocks*>(user);
    if (lock == FZ_LOCK_ALLOC)
        locks->core->m_allocLock.unlock();
    else if (lock == FZ_LOCK_GLYPHCACHE)
        locks->glyphCache.unlock();
    else if (lock == FZ_LOCK_FREETYPE)
        locks->core->m_freetypeLock.unlock();
    else
        locks->core->m_locks[lock].unlock();
}

} // namespace kestrum
