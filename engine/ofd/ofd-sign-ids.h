// Signature IDs as producers write them ("2", "s001") and the numbers the signature service
// addresses signatures by.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrum::ofd {

// Gives each signature of a document one positive number for the whole session: an ID written
// as a decimal number keeps that number unless another signature took it first; other IDs get
// numbers of their own. A signature is known by its written ID and the path of its file.
class SignatureNumbers {
public:
    int numberOf(const std::string& id, const std::string& path);
    // The highest number given to an ID written as that number (0 when none), also of
    // signatures removed since: their stamps may still be known by it.
    int highestWritten() const { return m_highestWritten; }

private:
    std::map<std::pair<std::string, std::string>, int> m_numbers;
    std::set<int> m_taken;
    int m_next = 1 << 30;
    int m_highestWritten = 0;
};

// The ID of a new signature beside those in use (the signatures' IDs and every MaxSignId): one
// above the highest number they end in and above floor, written as the highest MaxSignId is,
// else as the last signature ("s008" after "s007", "3" after "2"), and taken by none of them.
std::string nextSignatureId(const std::vector<std::string>& used, const std::vector<std::string>& maxSignIds,
                            uint64_t floor = 0);

} // namespace kestrum::ofd
