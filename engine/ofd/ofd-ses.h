// The seal picture inside the DER structures of electronic seals and seal signatures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// A seal: its information and the maker's signature over it. Times are "yyyy-MM-dd hh:mm:ss"
// UTC with their seconds since 1970 beside them.
struct SesSeal {
    int version = 0;
    std::string vendorId;
    std::string esId;
    int64_t type = 0;
    std::string name; // UTF-8
    std::vector<std::string> certificates; // DER, as listed
    std::string createDate, validFrom, validTo;
    int64_t validFromTime = 0, validToTime = 0;
    SealPicture picture;
    std::string infoDer;          // the seal information as signed by its maker
    std::string makerCertificate; // DER
    std::string makerAlgorithm;   // dotted
    std::string makerSignature;
};

// A seal signature (the signed value of an OFD signature), version 4 or 1.
struct SesSignature {
    int version = 0;
    SesSeal seal;
    std::string toSign; // DER of the signed structure, header included
    std::string timeInfo;
    int64_t signTime = 0; // 0 when the time cannot be read
    std::string dataHash;
    std::string propertyInfo;
    std::string signerCertificate; // DER
    std::string algorithm;         // dotted
    std::string signature;         // DER of the SM2 signature
};

// Parses a seal (version 4 or 1). False, with the failing element in *why, when the bytes do not
// hold exactly one (nothing may follow it); the parse is bounded by the structure and never
// trusts a length beyond the bytes.
bool parseSeal(const unsigned char* der, size_t size, SesSeal* out, std::string* why);
bool parseSignature(const unsigned char* der, size_t size, SesSignature* out, std::string* why);
// The seal around the picture findSealPicture finds in the same bytes. Broken: a picture is
// there but no seal holds it (the failing element in *why).
enum class PicturedSeal { None, Seal, Broken };
PicturedSeal findPicturedSeal(const unsigned char* der, size_t size, SesSeal* out, std::string* why);
// Whether the maker's signature over the seal information verifies with the maker's certificate.
bool sealMakerSignatureHolds(const SesSeal& seal);
// Whether the certificate (DER) is one of those the seal lists: the seal belongs to its holder.
bool sealListsCertificate(const SesSeal& seal, const std::string& certificate);

// Builds a seal signature of version 4: the signed structure over the seal and the hash of the
// signed data, then the signer's certificate, SM2 with SM3 and the signature. toSign() gives the
// bytes to sign.
struct SesSignatureV4 {
    std::string sealDer;
    std::string time;      // GeneralizedTime text, "yyyyMMddhhmmssZ"
    std::string dataHash;  // SM3 of the signed data
    std::string propertyInfo;
    std::string toSign() const;
    std::string encode(const std::string& signerCert, const std::string& signature) const;
};

} // namespace kestrum::ofd
