#include "doc-budget.h"

#include <cstdlib>
#include <cstdint>

namespace kestrum {

namespace {

thread_local DocumentBudget* t_budget = nullptr;

// Bytes and references the calling thread took from t_budget ahead of its blocks.
struct Reserve {
    DocumentBudget* budget = nullptr;
    size_t bytes = 0;
    long refs = 0;
};
thread_local Reserve t_reserve;

// Cuts counted on this thread, and a request refused and not asked for again yet: MuPDF asks
// again for the same size each time it made room, and gives up once it cannot.
thread_local uint64_t t_cuts = 0;
thread_local bool t_refused = false;
thread_local size_t t_refusedSize = 0;

void refused(size_t size)
{
    if (t_refused && t_refusedSize != size)
        ++t_cuts;
    t_refused = true;
    t_refusedSize = size;
}

void granted(size_t size)
{
    if (!t_refused)
        return;
    if (t_refusedSize != size)
        ++t_cuts;
    t_refused = false;
}

constexpr size_t kReserveBytes = size_t(64) << 10;
constexpr long kReserveRefs = 256;

// Gives what the thread holds back to its budget.
void returnReserve()
{
    Reserve& r = t_reserve;
    if (!r.budget)
        return;
    DocumentBudget* budget = r.budget;
    const long refs = r.refs;
    budget->credit(r.bytes);
    r = Reserve();
    if (refs > 0)
        budget->drop(refs);
}

// Charges n bytes to budget, from the thread's reserve when it can; false when the budget has
// not that much left.
bool takeBytes(DocumentBudget* budget, size_t n)
{
    Reserve& r = t_reserve;
    if (r.budget != budget) {
        returnReserve();
        r.budget = budget;
    }
    if (r.bytes < n) {
        const size_t missing = n - r.bytes;
        // Near the limit, only what is missing.
        if (missing <= SIZE_MAX - kReserveBytes && budget->charge(missing + kReserveBytes))
            r.bytes += missing + kReserveBytes;
        else if (budget->charge(missing))
            r.bytes = n;
        else
            return false;
    }
    r.bytes -= n;
    return true;
}

// Credits n bytes to budget, through the reserve when it is the thread's.
void giveBytes(DocumentBudget* budget, size_t n)
{
    Reserve& r = t_reserve;
    if (r.budget != budget) {
        budget->credit(n);
        return;
    }
    r.bytes += n;
    if (r.bytes > 2 * kReserveBytes) {
        budget->credit(r.bytes - kReserveBytes);
        r.bytes = kReserveBytes;
    }
}

// A reference on budget for a new block; budget is the thread's reserve's.
void takeRef(DocumentBudget* budget)
{
    Reserve& r = t_reserve;
    if (r.refs == 0) {
        budget->keep(kReserveRefs);
        r.refs = kReserveRefs;
    }
    --r.refs;
}

// The reference of a freed block; the last one may end the budget.
void giveRef(DocumentBudget* budget)
{
    Reserve& r = t_reserve;
    if (r.budget != budget) {
        budget->drop();
        return;
    }
    if (++r.refs > 2 * kReserveRefs) {
        budget->drop(r.refs - kReserveRefs);
        r.refs = kReserveRefs;
    }
}

// Put before each block: its size and the budget it is charged to. 16 bytes keep the block
// aligned as malloc aligns.
struct alignas(16) Header {
    size_t size;
    DocumentBudget* budget;
};
static_assert(sizeof(Header) == 16, "header keeps malloc's alignment");

void* budgetMalloc(void*, size_t size)
{
    if (size > SIZE_MAX - sizeof(Header)) {
        refused(size);
        return nullptr;
    }
    DocumentBudget* budget = t_budget;
    if (budget && !takeBytes(budget, size)) {
        refused(size);
        return nullptr;
    }
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h) {
        if (budget)
            giveBytes(budget, size);
        refused(size);
        return nullptr;
    }
    granted(size);
    h->size = size;
    h->budget = budget;
    if (budget)
        takeRef(budget);
    return h + 1;
}

void budgetFree(void*, void* p)
{
    if (!p)
        return;
    Header* h = static_cast<Header*>(p) - 1;
    DocumentBudget* budget = h->budget;
    const size_t size = h->size;
    std::free(h);
    if (budget) {
        giveBytes(budget, size);
        giveRef(budget);
    }
}

// A block keeps the budget it was charged to when it grows or shrinks.
void* budgetRealloc(void* user, void* p, size_t size)
{
    if (!p)
        return budgetMalloc(user, size);
    if (size == 0) {
        budgetFree(user, p);
        return nullptr;
    }
    if (size > SIZE_MAX - sizeof(Header)) {
        refused(size);
        return nullptr;
    }
    Header* h = static_cast<Header*>(p) - 1;
    DocumentBudget* budget = h->budget;
    const size_t old = h->size;
    if (budget && size > old && !takeBytes(budget, size - old)) {
        refused(size);
        return nullptr;
    }
    auto* n = static_cast<Header*>(std::realloc(h, sizeof(Header) + size));
    if (!n) {
        if (budget && size > old)
            giveBytes(budget, size - old);
        refused(size);
        return nullptr;
    }
    granted(size);
    if (budget && size < old)
        giveBytes(budget, old - size);
    n->size = size;
    return n + 1;
}

const fz_alloc_context g_allocator = {nullptr, budgetMalloc, budgetRealloc, budgetFree};

} // namespace

DocumentBudget* DocumentBudget::create(size_t limit)
{
    return new DocumentBudget(limit);
}

void DocumentBudget::drop(long n)
{
    if (m_refs.fetch_sub(n, std::memory_order_acq_rel) == n)
        delete this;
}

bool DocumentBudget::charge(size_t n)
{
    size_t used = m_used.load(std::memory_order_relaxed);
    size_t now;
    do {
        const size_t limit = m_limit.load(std::memory_order_relaxed);
        if (used > limit || n > limit - used)
            return false;
        now = used + n;
    } while (!m_used.compare_exchange_weak(used, now, std::memory_order_relaxed));
    size_t peak = m_peak.load(std::memory_order_relaxed);
    while (now > peak && !m_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return true;
}

void DocumentBudget::credit(size_t n)
{
    m_used.fetch_sub(n, std::memory_order_relaxed);
}

BudgetScope::BudgetScope(DocumentBudget* budget) : m_previous(t_budget)
{
    if (budget != t_budget)
        returnReserve();
    t_budget = budget;
}

BudgetScope::~BudgetScope()
{
    if (m_previous != t_budget)
        returnReserve();
    t_budget = m_previous;
}

BudgetHold::BudgetHold() : m_budget(t_budget)
{
    if (m_budget)
        m_budget->keep();
}

BudgetHold::~BudgetHold()
{
    release();
    if (m_budget)
        m_budget->drop();
}

bool BudgetHold::add(size_t n)
{
    if (m_budget && !m_budget->charge(n))
        return false;
    m_bytes += n;
    return true;
}

void BudgetHold::release()
{
    if (m_budget)
        m_budget->credit(m_bytes);
    m_bytes = 0;
}

uint64_t workLimit()
{
    return t_budget ? t_budget->workLimit() : DocumentBudget::kDefaultWork;
}

uint64_t workLimit(uint64_t pageBytes)
{
    const uint64_t base = workLimit();
    const uint64_t shares = 1 + pageBytes / DocumentBudget::kWorkBytes;
    return base > UINT64_MAX / shares ? UINT64_MAX : base * shares;
}

uint64_t cutsOnThread()
{
    // Read outside the allocator: a refused request not asked for again was given up.
    if (t_refused) {
        t_refused = false;
        ++t_cuts;
    }
    return t_cuts;
}

void noteCut()
{
    ++t_cuts;
}

void forgetRefusal()
{
    t_refused = false;
}

const fz_alloc_context* budgetAllocator()
{
    return &g_allocator;
}

} // namespace kestrum
