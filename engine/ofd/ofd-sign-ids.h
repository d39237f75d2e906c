// Signature IDs as producers write them ("2", "s001") and the numbers the signature service
// addresses signatures by.
#pragma once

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

private:
    std::map<std::pair<std::string, std::string>, int> m_numbers;
    std::set<int> m_taken;
    int m_next = 1 << 30;
};

// The ID of a new signature beside those in use (the signatures' IDs and MaxSignId): one above
// the highest number they end in, written as the last of them is ("s008" after "s007", "3"
// after "2"), and taken by none of them.
std::string nextSignatureId(const std::vector<std::string>& used, const std::string& maxSignId);

} // namespace kestrum::ofd
