#include "doc-budget.h"

#include <cstdlib>
#include <cstdint>

namespace kestrum {

namespace {

thread_local DocumentBudget* t_budget = nullptr;

// Put before each block: its size and the budget it is charged to. 16 bytes keep the block
// aligned as malloc aligns.
struct alignas(16) Header {
    size_t size;
    DocumentBudget* budget;
};
static_assert(sizeof(Header) == 16, "header keeps malloc's alignment");

void* budgetMalloc(void*, size_t size)
{
    if (size > SIZE_MAX - sizeof(Header))
        return nullptr;
    DocumentBudget* budget = t_budget;
    if (budget && !budget->charge(size))
        return nullptr;
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!h) {
        if (budget)
            budget->credit(size);
        return nullptr;
    }
    h->size = size;
    h->budget = budget;
    if (budget)
        budget->keep();
    return h + 1;
}

void budgetFree(void*, void* p)
{
    if (!p)
        return;
    Header* h = static_cast<Header*>(p) - 1;
    if (DocumentBudget* budget = h->budget) {
        budget->credit(h->size);
        budget->drop();
    }
    std::free(h);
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
    if (size > SIZE_MAX - sizeof(Header))
        return nullptr;
    Header* h = static_cast<Header*>(p) - 1;
    DocumentBudget* budget = h->budget;
    const size_t old = h->size;
    if (budget && size > old && !budget->charge(size - old))
        return nullptr;
    auto* n = static_cast<Header*>(std::realloc(h, sizeof(Header) + size));
    if (!n) {
        if (budget && size > old)
            budget->credit(size - old);
        return nullptr;
    }
    if (budget && size < old)
        budget->credit(old - size);
    n->size = size;
    return n + 1;
}

const fz_alloc_context g_allocator = {nullptr, budgetMalloc, budgetRealloc, budgetFree};

} // namespace

DocumentBudget* DocumentBudget::create(size_t limit)
{
    return new DocumentBudget(limit);
}

void DocumentBudget::drop()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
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
    t_budget = budget;
}

BudgetScope::~BudgetScope()
{
    t_budget = m_previous;
}

uint64_t workLimit()
{
    return t_budget ? t_budget->workLimit() : DocumentBudget::kDefaultWork;
}

const fz_alloc_context* budgetAllocator()
{
    return &g_allocator;
}

} // namespace kestrum
