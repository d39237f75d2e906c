// One factory's MuPDF context, with a clone per calling thread.
#pragma once

#include <mupdf/fitz.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kestrum {

// A lock whose waiters spin a short while, then sleep in the kernel until the holder lets go:
// for MuPDF's allocator lock, which guards a few instructions at a time (a malloc, a reference
// count) and which every render thread takes twice for each glyph it draws. Waiters that kept
// spinning or yielding would take the processor from the holder on a busy machine.
class alignas(64) ParkingLock {
public:
    void lock();
    void unlock();

private:
    // 0 free, 1 held, 2 held with sleepers.
    std::atomic<int> m_state{0};
};

class FactoryCore {
public:
    // Null when MuPDF cannot make a context.
    static std::shared_ptr<FactoryCore> create();
    ~FactoryCore();

    FactoryCore(const FactoryCore&) = delete;
    FactoryCore& operator=(const FactoryCore&) = delete;

    // The context for the calling thread, cloned from the base on first use.
    fz_context* context();
    fz_context* baseContext() const { return m_base; }

private:
    // The locks of one context: the factory's, but for the glyph cache its own. Each clone has
    // a glyph cache of its own, so render threads do not take turns on one cache.
    struct ContextLocks {
        FactoryCore* core = nullptr;
        std::mutex glyphCache;
    };
    struct Clone {
        fz_context* context = nullptr;
        std::unique_ptr<ContextLocks> locks;
    };

    FactoryCore();
    // A clone of the base with a glyph cache of its own; null when MuPDF cannot make one.
    Clone newClone();
    static void lock(void* user, int lock);
    static void unlock(void* user, int lock);

    ParkingLock m_allocLock;
    // Taken again by its holder: an allocation FreeType makes under it that the document's
    // memory refuses makes MuPDF's store give back what it holds, fonts among them, and dropping
    // a font takes this lock.
    std::recursive_mutex m_freetypeLock;
    std::mutex m_locks[FZ_LOCK_MAX]; // the others
    ContextLocks m_baseLocks;
    fz_locks_context m_locksContext{};
    fz_context* m_base = nullptr;
    uint64_t m_serial = 0;
    std::mutex m_clonesMutex;
    std::unordered_map<std::thread::id, Clone> m_clones;
};

} // namespace kestrum
