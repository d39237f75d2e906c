// The user's seal store (folder format in kestrum/security.h).
#pragma once

#include "ofd/ofd-ses.h"
#include "sm2.h"

#include <string>
#include <vector>

namespace kestrum {

struct StoredSeal {
    std::string id;
    std::string folder;
    std::string name;  // UTF-8
    std::string group; // UTF-8
    std::string imagePath;
    float width = 0; // points
    float height = 0;
    std::string sealDer;
    std::string certificate; // DER of the signer's certificate
    ofd::SesSeal seal;
};

// The seals of the store that read whole, ordered by id.
std::vector<StoredSeal> listSeals(const std::string& store);
// The seal with that id; false with a text for the user when it is missing or damaged.
bool findSeal(const std::string& store, const std::string& id, StoredSeal* out, std::string* why);
// The seal's key opened with the password; null with a text for the user otherwise (a key not
// encrypted is refused, as is one that does not belong to the certificate).
PkeyPtr openSealKey(const StoredSeal& seal, const std::string& password, std::string* why);

} // namespace kestrum
