// Reading a package's XML parts within what an operation may parse.
#include "ofd/ofd-package.h"

#include "core/doc-budget.h"
#include "core/fz-call.h"
#include "core/messages.h"
#include "ofd/ofd-xml.h"

#include <algorithm>

namespace kestrum::ofd {

// Gives the part's bytes, or null when it has no row, when what is known of it already passes the
// budget, or when the read fails. The checks before the read are what spare inflating a part whose
// tree could not be built.
fz_buffer* Package::readWithin(fz_context* ctx, const Part& part, XmlBudget* budget)
{
    if (rowToRead(part) < 0)
        return nullptr;
    const size_t room = std::min(budget->costRoom(), xmlPartLimit());
    // A part known to build more than is left is not read again; nor one of more bytes, stored
    // or put.
    uint64_t cost = 0;
    {
        // The lock covers the lookup alone: read() takes the same mutex further down, and it is
        // not recursive.
        std::lock_guard<std::mutex> lock(m_readMutex);
        auto known = m_xmlCost.find(part.row());
        if (known != m_xmlCost.end())
            cost = known->second;
    }
    uint64_t bytes = 0;
    ZipEntry entry;
    // Parts put since opening are looked up first, since zipEntry gives false for them.
    auto changed = m_changed.find(part.row());
    if (changed != m_changed.end())
        bytes = changed->second->len;
    else if (zipEntry(part, &entry))
        bytes = entry.size;
    // With a cost room of 1000 and a part limit of 600, room is 600: a known cost of 800 still
    // passes, but 700 bytes do not. The 1 keeps the amount reported above zero when neither size
    // is known.
    if (room == 0 || cost > budget->costRoom() || bytes > room) {
        budget->leaveOut(std::max<uint64_t>({cost, bytes, 1}));
        return nullptr;
    }
    return read(ctx, part, room);
}

bool Package::parsePart(fz_context* ctx, const Part& part, pugi::xml_document* doc, XmlBudget* budget,
                        XmlCharge* charge, bool kept)
{
    LocalBuffer buf(ctx, readWithin(ctx, part, budget));
    return buf && parseBytes(part, buf.get(), doc, budget, charge, kept);
}

bool Package::parseBytes(const Part& part, const fz_buffer* buf, pugi::xml_document* doc, XmlBudget* budget,
                         XmlCharge* charge, bool kept)
{
    if (!buf || part.row() < 0)
        return false;
    const size_t cost = xmlCost(buf->data, buf->len);
    {
        // Remembered before the check below, so that a part refused here is turned away by
        // readWithin next time without being read. rowFor forgets the cost when the part is
        // replaced.
        std::lock_guard<std::mutex> lock(m_readMutex);
        m_xmlCost[part.row()] = cost;
    }
    if (cost > budget->costRoom()) {
        budget->takeParsed(cost); // spends it, and says which bound
        budget->countRead(buf->len);
        return false;
    }
    return parseCounted(buf->data, buf->len, cost, false, doc, budget, charge, kept);
}

// Every parse here ends in this step. The meter is asked first, and a refusal leaves the tree
// unbuilt; start picks the parser for text that was cut short.
bool Package::parseCounted(const unsigned char* data, size_t size, size_t cost, bool start, pugi::xml_document* doc,
                           XmlBudget* budget, XmlCharge* charge, bool kept)
{
    if (!m_meter->hold(cost, kept ? kMaxKeptXml : kMaxHeldXml)) {
        budget->refuse();
        reportWarning(kept ? "the XML parts kept pass what a document keeps; the rest is left out"
                           : "the XML parts held pass what a document holds at once; the rest is left out");
        return false;
    }
    // Takes over what hold() just granted, so it must follow it. When parsing fails it ends with
    // this call and reaches neither the caller nor the budget.
    XmlCharge held(m_meter, cost);
    budget->takeParsed(cost);
    m_meter->countParsed(cost);
    if (!(start ? parseCountedXmlStart(data, size, doc) : parseCountedXml(data, size, doc)))
        return false;
    // The share goes to whoever keeps the tree: the caller when it passed a charge, else the
    // budget.
    if (charge)
        *charge = std::move(held);
    else
        budget->hold(std::move(held));
    return true;
}

bool Package::readXmlInPart(fz_context* ctx, const Part& part, pugi::xml_document* doc, XmlBudget* budget)
{
    const long at = rowToRead(part);
    if (at < 0)
        return false;
    const size_t costRoom = budget->costRoom();
    const size_t room = std::min(costRoom, xmlPartLimit());
    uint64_t cost = 0;
    {
        std::lock_guard<std::mutex> lock(m_readMutex);
        auto known = m_xmlCost.find(at);
        if (known != m_xmlCost.end())
            cost = known->second;
    }
    ZipEntry entry;
    auto changed = m_changed.find(at);
    const uint64_t bytes = changed != m_changed.end() ? changed->second->len : zipEntry(part, &entry) ? entry.size : 0;
    // Whole where it may fit, as readXml reads it.
    const bool mayFit = room > 0 && cost <= costRoom && bytes <= room;
    // A read that fails although the stated size fits ends the call; no start is tried.
    LocalBuffer whole(ctx, mayFit ? read(ctx, part, room) : nullptr);
    if (mayFit && !whole)
        return false;
    if (whole) {
        // The measured cost replaces the remembered one. Bytes that fit can still build too much,
        // and then the start is cut from this same buffer.
        cost = xmlCost(whole.get()->data, whole.get()->len);
        std::lock_guard<std::mutex> lock(m_readMutex);
        m_xmlCost[at] = cost;
    }
    if (whole && cost <= costRoom)
        return parseCounted(whole.get()->data, whole.get()->len, cost, false, doc, budget, nullptr, false);
    // Else its start, within three quarters of what is left: the rest is for the parts drawn
    // after it (its Res files, templates and annotations). A start of that many bytes builds
    // more than that, so it is cut where markup starts.
    const size_t within = std::min(costRoom - costRoom / 4, room);
    LocalBuffer head(ctx, whole || within == 0 ? nullptr : readRow(ctx, at, within, within));
    const fz_buffer* text = whole ? whole.get() : head.get();
    const size_t cut = text ? xmlPrefixWithin(text->data, text->len, within) : 0;
    if (cut == 0) {
        budget->leaveOut(std::max<uint64_t>({cost, bytes, 1}));
        return false;
    }
    budget->refuse();
    reportWarning("a page's content passes what one operation parses; what follows its start is left out");
    // The cost is measured anew for the cut text, since cost may stand for the whole part. Of 750
    // bytes read and cut at 700, the other 50 are counted as read only.
    const bool parsed = parseCounted(text->data, cut, xmlCost(text->data, cut), true, doc, budget, nullptr, false);
    budget->countRead(text->len - cut);
    return parsed;
}

bool Package::readXml(fz_context* ctx, const std::string& path, pugi::xml_document* doc, XmlBudget* budget)
{
    return readXml(ctx, part(path), doc, budget);
}

bool Package::readXml(fz_context* ctx, const Part& part, pugi::xml_document* doc, XmlBudget* budget)
{
    // Without a budget from the caller, a fresh one bounds this call alone.
    XmlBudget own;
    return parsePart(ctx, part, doc, budget ? budget : &own, nullptr, false);
}

bool Package::readKept(fz_context* ctx, const Part& part, pugi::xml_document* doc, XmlBudget* budget,
                       XmlCharge* charge)
{
    XmlBudget own;
    return parsePart(ctx, part, doc, budget ? budget : &own, charge, true);
}

namespace {

// A tree shared by the package and its users, with its share of the package's meter.
struct SharedTree {
    pugi::xml_document xml;
    XmlCharge charge;
};

} // namespace

std::shared_ptr<const pugi::xml_document> Package::sharedXml(fz_context* ctx, const Part& part, XmlBudget* budget)
{
    const long at = rowToRead(part);
    if (at < 0)
        return nullptr;
    XmlBudget own;
    if (!budget)
        budget = &own;
    {
        std::unique_lock<std::mutex> lock(m_readMutex);
        auto found = m_sharedXml.find(at);
        if (found != m_sharedXml.end()) {
            // Copied out before unlocking, since rowFor or close may erase the entry; the copy
            // keeps the tree alive. A tree found here is still charged to the budget, and one it
            // cannot take gives null.
            SharedXml shared = found->second;
            lock.unlock();
            return budget->take(shared.cost) ? shared.xml : nullptr;
        }
    }
    auto tree = std::make_shared<SharedTree>();
    if (!parsePart(ctx, part, &tree->xml, budget, &tree->charge, false))
        return nullptr;
    // Points at the xml but owns the whole SharedTree, so the charge lasts as long as the last
    // user of the tree.
    std::shared_ptr<const pugi::xml_document> xml(tree, &tree->xml);
    const size_t cost = tree->charge.bytes();
    std::lock_guard<std::mutex> lock(m_readMutex);
    // Parsing ran without the lock, so another thread may have stored this row meanwhile; the
    // check keeps m_sharedCost from counting it twice. A tree that would pass the bound is still
    // returned, only not shared.
    if (m_sharedCost + cost <= kMaxSharedXml && !m_sharedXml.count(at)) {
        m_sharedXml.emplace(at, SharedXml{xml, cost});
        m_sharedCost += cost;
    }
    return xml;
}

} // namespace kestrum::ofd
