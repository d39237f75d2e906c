/*
 * Bounds what parsing OFD XML costs at three levels: what a package holds at once, what one
 * operation parses, and what a document's pages parse in all. An XmlBudget reads its page's room
 * from the ledger when it is built, is drawn down part by part, and settles what it parsed when
 * destroyed. Meter and ledger are each guarded by a mutex, while the budget has no lock of its
 * own.
 */
#include "ofd/ofd-xml-budget.h"

#include "core/doc-budget.h"
#include "core/messages.h"

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrum::ofd {

namespace {

// What an operation parses past which its memory is given back when it ends.
constexpr uint64_t kTrimAfter = uint64_t(32) << 20;

} // namespace

bool XmlMeter::hold(size_t n, size_t limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Callers pass different limits, so the held bytes may already exceed this one; testing that
    // first keeps the subtraction from wrapping.
    if (m_held > limit || n > limit - m_held)
        return false;
    m_held += n;
    m_peak = std::max(m_peak, m_held);
    return true;
}

void XmlMeter::release(size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held -= std::min(n, m_held);
}

size_t XmlMeter::held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

size_t XmlMeter::peak() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peak;
}

uint64_t XmlMeter::parsed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_parsed;
}

void XmlMeter::countParsed(size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_parsed += n;
}

XmlCharge& XmlCharge::operator=(XmlCharge&& other) noexcept
{
    if (this != &other) {
        reset();
        m_meter = std::move(other.m_meter);
        m_bytes = other.m_bytes;
        other.m_bytes = 0;
    }
    return *this;
}

void XmlCharge::reset()
{
    if (m_meter && m_bytes)
        m_meter->release(m_bytes);
    m_meter.reset();
    m_bytes = 0;
}

void PackageBytes::add(uint64_t bytes)
{
    uint64_t now = m_bytes.load();
    // A failed exchange reloads now, so the sum is worked out afresh; it stops at UINT64_MAX
    // instead of wrapping.
    while (!m_bytes.compare_exchange_weak(now, bytes > UINT64_MAX - now ? UINT64_MAX : now + bytes)) {
    }
}

size_t grownBound(uint64_t bytes, size_t floor, uint64_t perByte)
{
    // With a floor of 256 MiB and 128 per byte, a 1 MiB package gets the floor, 3 MiB gives 384
    // MiB, and 4 MiB or more gives the 512 MiB cap.
    const uint64_t wanted = bytes > UINT64_MAX / perByte ? UINT64_MAX : bytes * perByte;
    return size_t(std::max<uint64_t>(floor, std::min<uint64_t>(wanted, kMaxHeldXml)));
}

uint64_t pagesBoundOf(uint64_t bytes)
{
    return std::max(kMinPagesXml, bytes > UINT64_MAX / kPagesXmlPerByte ? UINT64_MAX : bytes * kPagesXmlPerByte);
}

uint64_t PackageBytes::pagesBound() const
{
    return pagesBoundOf(total());
}

size_t PackageBytes::grown(size_t floor, uint64_t perByte) const
{
    return grownBound(total(), floor, perByte);
}

uint64_t XmlLedger::room(uint64_t page) const
{
    const uint64_t limit = this->limit();
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_pages.find(page);
    // The page's own earlier parse is not held against it: with a limit of 256, a total of 100 and
    // 10 from this page, the room is 166.
    const uint64_t others = m_total - (found == m_pages.end() ? 0 : found->second);
    return others < limit ? limit - others : 0;
}

void XmlLedger::settle(uint64_t page, uint64_t parsed, bool leftOut)
{
    if (leftOut)
        noteCut();
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t& kept = m_pages[page];
    // Only the excess over the page's earlier most is added, so m_total stays the sum of m_pages:
    // 10 and then 15 adds 5.
    if (parsed > kept) {
        m_total += parsed - kept;
        kept = parsed;
    }
}

XmlBudget::XmlBudget(XmlLedger* ledger, uint64_t page, size_t limit)
    : m_left(ledger ? std::max(limit, ledger->operationLimit()) : limit), m_ledger(ledger), m_page(page),
      m_ledgerRoom(ledger ? ledger->room(page) : UINT64_MAX)
{
}

XmlBudget::~XmlBudget()
{
    if (m_ledger)
        m_ledger->settle(m_page, m_parsed, refused());
#ifdef __GLIBC__
    // The trees of an operation that parsed much are gone by now: their memory goes back to the
    // system, which the allocator's arenas (one per thread drawing) would otherwise keep.
    if (m_parsed >= kTrimAfter) {
        m_held.clear();
        malloc_trim(0);
    }
#endif
}

size_t XmlBudget::costRoom() const
{
    if (m_spent)
        return 0;
    // m_parsed never passes m_ledgerRoom, as takeParsed and countRead both keep to it, so this
    // cannot wrap.
    return size_t(std::min<uint64_t>(m_left, m_ledgerRoom - m_parsed));
}

bool XmlBudget::take(size_t cost)
{
    if (m_spent || cost > m_left) {
        spend();
        return false;
    }
    m_left -= cost;
    m_used += cost;
    return true;
}

bool XmlBudget::takeParsed(size_t cost)
{
    // Tested before take so that the warning names the document's bound; take then fails because
    // the budget is spent.
    if (!m_spent && cost > m_ledgerRoom - m_parsed)
        leaveOut(cost);
    if (!take(cost))
        return false;
    m_parsed += cost;
    return true;
}

void XmlBudget::leaveOut(uint64_t cost)
{
    if (!m_spent && cost > m_ledgerRoom - m_parsed) {
        reportWarning("the XML parts of the document's pages pass what the document parses in all; the rest is left out");
        // Set before spend, which would otherwise report a second warning.
        m_spent = true;
        m_left = 0;
    }
    spend();
}

void XmlBudget::countRead(size_t bytes)
{
    m_parsed += std::min<uint64_t>(bytes, m_ledgerRoom - m_parsed);
}

void XmlBudget::spend()
{
    if (!m_spent)
        reportWarning("the XML parts pass what one operation parses; the rest is left out");
    m_spent = true;
    m_left = 0;
}

} // namespace kestrum::ofd
