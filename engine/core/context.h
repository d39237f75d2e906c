// One factory's MuPDF context, with a clone per calling thread.
#pragma once

#include <mupdf/fitz.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kestrum {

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
    FactoryCore();
    static void lock(void* user, int lock);
    static void unlock(void* user, int lock);

    std::mutex m_locks[FZ_LOCK_MAX];
    fz_locks_context m_locksContext{};
    fz_context* m_base = nullptr;
    uint64_t m_serial = 0;
    std::mutex m_clonesMutex;
    std::unordered_map<std::thread::id, fz_context*> m_clones;
};

} // namespace kestrum
