/*
 * Gives signatures their session numbers and works out the ID of a new one. numberOf remembers
 * each pair of ID and path, so its answers depend on the order of first calls. nextSignatureId
 * keeps no state: it gathers the highest trailing number, takes one ID as the pattern for prefix
 * and width, then counts up to a free ID.
 */
#include "ofd/ofd-sign-ids.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace kestrum::ofd {

namespace {

constexpr uint64_t kLargest = uint64_t(1) << 53;

// The decimal number an ID ends in, its width, and what comes before it; false when it ends in
// no digit or the number is too large.
bool splitId(const std::string& id, std::string* prefix, uint64_t* number, size_t* width)
{
    size_t start = id.size();
    while (start > 0 && id[start - 1] >= '0' && id[start - 1] <= '9')
        --start;
    // At most 15 digits, so stoull cannot overflow and throw. "s007" gives prefix "s", number 7
    // and width 3.
    if (start == id.size() || id.size() - start > 15)
        return false;
    *prefix = id.substr(0, start);
    *width = id.size() - start;
    *number = std::stoull(id.substr(start));
    return *number < kLargest;
}

// The whole ID as a positive int; false when it is anything else.
bool plainNumber(const std::string& id, int* out)
{
    // Ten digits cannot overflow stoull either; the comparison below drops values above INT_MAX,
    // such as 9999999999. Leading zeros pass, so "007" is 7.
    if (id.empty() || id.size() > 10 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long long v = std::stoull(id);
    if (v == 0 || v > unsigned(INT_MAX))
        return false;
    *out = int(v);
    return true;
}

} // namespace

int SignatureNumbers::numberOf(const std::string& id, const std::string& path)
{
    const auto key = std::make_pair(id, path);
    const auto known = m_numbers.find(key);
    if (known != m_numbers.end())
        return known->second;
    int number = 0;
    if (!plainNumber(id, &number) || m_taken.count(number)) {
        // m_next is not moved when it is given out: the next search steps over it because m_taken
        // holds it.
        while (m_taken.count(m_next) && m_next < INT_MAX)
            ++m_next;
        number = m_next;
    } else {
        m_highestWritten = std::max(m_highestWritten, number);
    }
    m_taken.insert(number);
    m_numbers.emplace(key, number);
    return number;
}

std::string nextSignatureId(const std::vector<std::string>& used, const std::vector<std::string>& maxSignIds,
                            uint64_t floor)
{
    uint64_t highest = std::min(floor, kLargest - 1);
    std::string prefix;
    size_t width = 1;
    // Written as the highest MaxSignId is, else as the last signature.
    std::string model = used.empty() ? std::string() : used.back();
    uint64_t modelNumber = 0;
    bool fromMax = false;
    auto consider = [&](const std::string& id, bool isMax) {
        std::string p;
        uint64_t n = 0;
        size_t w = 0;
        if (!splitId(id, &p, &n, &w))
            return;
        highest = std::max(highest, n);
        // The first numbered MaxSignId replaces the pattern even when its number is 0; later ones
        // must be higher.
        if (isMax && (!fromMax || n > modelNumber)) {
            model = id;
            modelNumber = n;
            fromMax = true;
        }
    };
    for (const std::string& id : used)
        consider(id, false);
    for (const std::string& id : maxSignIds)
        consider(id, true);
    uint64_t ignored = 0;
    if (!splitId(model, &prefix, &ignored, &width)) {
        prefix.clear();
        width = 1;
    }
    // With "s001" and "s007" in use, highest is 7 and width 3, so the first try is "s008". Width
    // only pads: "s999" is followed by "s1000".
    for (uint64_t n = highest + 1;; ++n) {
        std::string digits = std::to_string(n);
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), '0');
        const std::string id = prefix + digits;
        if (std::find(used.begin(), used.end(), id) == used.end())
            return id;
    }
}

} // namespace kestrum::ofd
