// What one document may cost: memory and the work of drawing a page. Every MuPDF allocation is
// charged to the budget of the document the calling thread works for, so a document cannot take
// more than its share, whatever its content asks for. An allocation over the budget fails as
// MuPDF's allocations fail when memory runs out: the store gives back what it can, then the call
// throws FZ_ERROR_MEMORY. The work limit bounds each list recorded for a page (and each page a
// conversion draws).
#pragma once

#include <mupdf/fitz.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestrum {

class DocumentBudget {
public:
    // Bytes one document may hold at once: its objects, decoded images, display lists, fonts and
    // glyphs. Well above what a real document needs (MuPDF's store keeps at most 256 MiB of
    // decoded resources; a heavy page records a list of some hundred MiB), well below what a
    // desktop can give before the system starts to kill processes.
    static constexpr size_t kDefaultLimit = size_t(2) << 30;

    // Work units one recorded list of a page of ordinary size may cost (RunGuard units, about a
    // microsecond each; the OFD interpreter's units are alike). A list is recorded under the
    // document lock, which calls from the window wait for: this keeps the wait near a second at
    // worst, and still holds the million paths of a dense map page.
    static constexpr uint64_t kDefaultWork = 1000000;
    // A page may cost that much once more for each this many bytes it holds (its content, the
    // forms, patterns and glyphs it draws, its annotations' appearances, its templates): real
    // content costs at most a few units a stored byte, so a dense drawing is drawn whole, while
    // content made to fan out costs thousands and stays bounded by its own size.
    static constexpr uint64_t kWorkBytes = uint64_t(64) << 10;

    // A new budget with one reference.
    static DocumentBudget* create(size_t limit = kDefaultLimit);
    void keep(long n = 1) { m_refs.fetch_add(n, std::memory_order_relaxed); }
    void drop(long n = 1);

    // False (and nothing charged) when n bytes more would pass the limit.
    bool charge(size_t n);
    void credit(size_t n);
    size_t used() const { return m_used.load(std::memory_order_relaxed); }
    size_t peak() const { return m_peak.load(std::memory_order_relaxed); }
    size_t limit() const { return m_limit.load(std::memory_order_relaxed); }
    void setLimit(size_t limit) { m_limit.store(limit, std::memory_order_relaxed); }
    uint64_t workLimit() const { return m_work.load(std::memory_order_relaxed); }
    void setWorkLimit(uint64_t units) { m_work.store(units, std::memory_order_relaxed); }

private:
    explicit DocumentBudget(size_t limit) : m_limit(limit) {}

    std::atomic<uint64_t> m_work{kDefaultWork};
    std::atomic<size_t> m_used{0};
    std::atomic<size_t> m_peak{0};
    std::atomic<size_t> m_limit;
    std::atomic<long> m_refs{1};
};

// While it lives, the calling thread works for the budget's document: MuPDF allocations are
// charged to it (null: to none) and its work limit applies. Within it, the thread takes bytes
// and references from the budget some at a time, so render threads of one document do not all
// write its counters on every allocation; what is left goes back when the thread's budget
// changes.
class BudgetScope {
public:
    explicit BudgetScope(DocumentBudget* budget);
    ~BudgetScope();
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;

private:
    DocumentBudget* m_previous;
};

// Memory the calling thread's document holds outside MuPDF's allocations (a package part being
// written, its text), charged to the document's budget while the hold lives. A hold made without
// a document charges nothing.
class BudgetHold {
public:
    BudgetHold();
    ~BudgetHold();
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;
    // Charges n bytes more; false, and nothing charged, when the budget has not that much left.
    bool add(size_t n);
    // Gives back all that was charged.
    void release();
    size_t bytes() const { return m_bytes; }

private:
    DocumentBudget* m_budget;
    size_t m_bytes = 0;
};

// The work limit of the document the calling thread works for, else the default: that of a page
// of ordinary size.
uint64_t workLimit();
// The work limit of a page holding pageBytes (see kWorkBytes).
uint64_t workLimit(uint64_t pageBytes);

// Drawing left out on the calling thread for a bound: a work limit spent, memory a request
// could not get once MuPDF gave up making room for it, or (noted by the models) a parse bound.
// The count only grows; a watch compares it before and after work on one page.
uint64_t cutsOnThread();
void noteCut();
// The last request refused on the calling thread left nothing out: the caller does without it,
// the drawing done another way.
void forgetRefusal();

// Whether the calling thread left drawing out for a bound since the watch began.
class CutWatch {
public:
    CutWatch() : m_before(cutsOnThread()) {}
    bool seen() const { return cutsOnThread() != m_before; }

private:
    uint64_t m_before;
};

// The allocator every factory's context is made with.
const fz_alloc_context* budgetAllocator();

} // namespace kestrum
