// The seal picture inside the DER structures of electronic seals and seal signatures.
#pragma once

#include <cstddef>
#include <string>

namespace kestrum::ofd {

struct SealPicture {
    std::string type; // as written: "PNG", "JPG", "GIF", "BMP", "ofd", …
    std::string data;
    float width = 0; // millimetres, 0 when not given
    float height = 0;
};

// Finds the picture of the seal in DER bytes: a seal signature or a seal, in the layouts of
// version 1 and version 4. False when the bytes hold none or are malformed; the search is
// bounded in depth and element count.
bool findSealPicture(const unsigned char* der, size_t size, SealPicture* out);

} // namespace kestrum::ofd
