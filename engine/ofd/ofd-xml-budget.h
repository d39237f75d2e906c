// What parsing OFD XML may cost, counted in what parsing builds (xmlCost): per operation, per
// package at once, and for the operations on all of a document's pages.
#pragma once


#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kestrum::ofd {

// What parsing builds is some 4 times the bytes of a real part, up to 17 times for one of empty
// elements.
// What one operation (opening a body, drawing a page, listing its annotations, verifying) may
// parse: the page's own content first, then its Res files, templates and annotation files, each
// also when it was parsed before. Real documents stay far below it.
constexpr size_t kMaxOperationXml = 256u << 20;
// What a package holds parsed at once: the parts its documents keep between operations and what
// operations running at once hold.
constexpr size_t kMaxHeldXml = 512u << 20;
// What the documents of a package keep between operations (OFD.xml, Document.xml, the document's
// resources, parts being edited, parses kept for reuse): a part is kept only while all held stays
// within it.
constexpr size_t kMaxKeptXml = 256u << 20;
// Parses a package keeps for reuse, all together.
constexpr size_t kMaxSharedXml = 64u << 20;
// What the operations on a document's pages may parse in all, each page counted once with the
// most one of its operations parsed: so that a conversion, a search or a print of every page
// stays bounded. At least this, and this much per byte the package holds (PackageBytes): real
// documents parse to some 30 times their stored size, parts of empty elements to some 17,000
// times.
constexpr uint64_t kMinPagesXml = uint64_t(256) << 20;
constexpr uint64_t kPagesXmlPerByte = 256;
// What one operation on a page may parse (kMaxOperationXml), and the bytes of one XML part it
// reads (kMaxXmlEntry), grow with the package's bytes, this much a byte, up to what a package
// holds parsed at once: a page written from a dense drawing (some 30 times its package's stored
// bytes, some 80 times that parsed) reads back whole, while a small package with a part that
// inflates far past what real XML does stays within the fixed bounds.
constexpr uint64_t kOperationXmlPerByte = 128;
constexpr uint64_t kXmlPartPerByte = 64;

// floor, or perByte times a package's bytes where that is more, within kMaxHeldXml.
size_t grownBound(uint64_t packageBytes, size_t floor, uint64_t perByte);
// What the operations on the pages of a document of a package of that many bytes parse in all.
uint64_t pagesBoundOf(uint64_t packageBytes);
// What one operation on a page of a package of that many bytes may parse.
inline size_t operationBoundOf(uint64_t packageBytes)
{
    return grownBound(packageBytes, kMaxOperationXml, kOperationXmlPerByte);
}

// The bytes a package holds: its archive's as opened, and those of every part brought in since
// (added or replaced, put or moved from another archive), so that what its pages may parse
// follows what the document holds now. It only grows.
class PackageBytes {
public:
    explicit PackageBytes(uint64_t stored) : m_bytes(stored) {}
    void add(uint64_t bytes);
    uint64_t total() const { return m_bytes.load(); }
    // What the operations on the pages of a document of the package may parse in all.
    uint64_t pagesBound() const;
    // floor, or perByte times the package's bytes where that is more, within kMaxHeldXml.
    size_t grown(size_t floor, uint64_t perByte) const;

private:
    std::atomic<uint64_t> m_bytes;
};

// The XML a package holds parsed, counted as it is parsed and given back as its trees go.
class XmlMeter {
public:
    // Counts n more bytes held when the held bytes stay within limit; false otherwise.
    bool hold(size_t n, size_t limit);
    void release(size_t n);
    size_t held() const;
    size_t peak() const;
    // All that was parsed since the package opened.
    uint64_t parsed() const;
    void countParsed(size_t n);

private:
    mutable std::mutex m_mutex;
    size_t m_held = 0;
    size_t m_peak = 0;
    uint64_t m_parsed = 0;
};

// A parsed tree's share of its package's meter, given back when dropped.
class XmlCharge {
public:
    XmlCharge() = default;
    XmlCharge(std::shared_ptr<XmlMeter> meter, size_t bytes) : m_meter(std::move(meter)), m_bytes(bytes) {}
    ~XmlCharge() { reset(); }
    XmlCharge(XmlCharge&& other) noexcept : m_meter(std::move(other.m_meter)), m_bytes(other.m_bytes) { other.m_bytes = 0; }
    XmlCharge& operator=(XmlCharge&& other) noexcept;
    XmlCharge(const XmlCharge&) = delete;
    XmlCharge& operator=(const XmlCharge&) = delete;
    void reset();
    size_t bytes() const { return m_bytes; }

private:
    std::shared_ptr<XmlMeter> m_meter;
    size_t m_bytes = 0;
};

// What the operations on a document's pages parsed, by page: each page the most one of its
// operations parsed. Operations on a page may parse what the other pages leave of the bound, which
// follows the bytes of the document's package.
class XmlLedger {
public:
    explicit XmlLedger(std::shared_ptr<const PackageBytes> bytes) : m_bytes(std::move(bytes)) {}
    // What an operation on page may parse.
    uint64_t room(uint64_t page) const;
    // An operation on page parsed this much; with leftOut, a bound left part of what it read out.
    void settle(uint64_t page, uint64_t parsed, bool leftOut = false);
    uint64_t limit() const { return m_bytes->pagesBound(); }
    // What one operation on a page may parse.
    size_t operationLimit() const { return operationBoundOf(m_bytes->total()); }

private:
    std::shared_ptr<const PackageBytes> m_bytes;
    mutable std::mutex m_mutex;
    uint64_t m_total = 0;
    std::unordered_map<uint64_t, uint64_t> m_pages;
};

// What is left of the XML one operation may parse; with a ledger, also of what the document's
// pages may parse in all. Once a part does not fit, the parts after it are left out too (reported
// once). The trees it parsed for its caller count as held until the operation ends.
class XmlBudget {
public:
    explicit XmlBudget(size_t limit = kMaxOperationXml) : m_left(limit) {}
    // An operation on a page of a document whose pages share the ledger: within the ledger's
    // operation limit, where that is more than limit.
    XmlBudget(XmlLedger* ledger, uint64_t page, size_t limit = kMaxOperationXml);
    ~XmlBudget();
    XmlBudget(const XmlBudget&) = delete;
    XmlBudget& operator=(const XmlBudget&) = delete;

    // What the next part may build (its bytes are fewer); 0 once spent.
    size_t costRoom() const;
    // Takes what a tree parsed before builds; false, and spent, when it does not fit.
    bool take(size_t cost);
    // Takes what a part parsed now builds, also from the ledger; false, and spent, when it does
    // not fit.
    bool takeParsed(size_t cost);
    // A part that builds cost or more is not read: spent, the bound it passes told.
    void leaveOut(uint64_t cost);
    // Counts, for the ledger, the bytes of a part read and then left out: reading them was work.
    void countRead(size_t bytes);
    void spend();
    bool spent() const { return m_spent; }
    // A part was left out for a bound (this budget's, or what the package holds).
    void refuse() { m_refused = true; }
    bool refused() const { return m_refused || m_spent; }
    // What the operation took, and what it parsed itself (and read to leave out).
    size_t used() const { return m_used; }
    uint64_t parsed() const { return m_parsed; }
    // Holds a tree's charge until the operation ends.
    void hold(XmlCharge charge) { m_held.push_back(std::move(charge)); }

private:
    size_t m_left;
    size_t m_used = 0;
    uint64_t m_parsed = 0;
    bool m_spent = false;
    bool m_refused = false;
    XmlLedger* m_ledger = nullptr;
    uint64_t m_page = 0;
    uint64_t m_ledgerRoom = UINT64_MAX;
    std::vector<XmlCharge> m_held;
};

} // namespace kestrum::ofd
