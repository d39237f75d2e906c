// Detached SignedData values (PKCS #7 / CMS, also with the national object identifiers): the
// digital signatures of OFD documents and the values of PDF signatures. Signed with SM2 over SM3,
// RSA (PKCS #1 v1.5 or PSS) or ECDSA over SHA-256, SHA-384 or SHA-512, checked through OpenSSL.
// Read in DER or BER (indefinite lengths, as streaming signers write them); the signed
// attributes are checked in DER.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kestrum {

// Who signed a value that holds, and how.
struct SignedDataSigner {
    std::string certificate; // DER
    std::string method;      // as reports name it: "SM2-with-SM3", "RSA-PSS-with-SHA256", …
};

// Checks the value over content: the message digest its signed attributes state is the digest of
// content (without signed attributes the signature is over content itself), and the signature
// holds with the signer's certificate the value carries, in an algorithm that fits its key.
// Nothing may follow the value, except zero bytes when zeroPadding. False with a text for the
// user (an algorithm not supported is named); the signer goes to *signer.
bool verifySignedData(const unsigned char* der, size_t size, bool zeroPadding, const std::string& content,
                      std::string* why, SignedDataSigner* signer);

// Hands every byte of the content, in order and in pieces, to the sink; false when it could not
// read them all (or was told to stop).
using ContentFeed = std::function<bool(const std::function<void(const unsigned char*, size_t)>& sink)>;

// The same over content read as it streams: hashed piece by piece, held whole only for a value
// without signed attributes (its signature is over the content itself). A feed that fails fails
// the check.
bool verifySignedData(const unsigned char* der, size_t size, bool zeroPadding, const ContentFeed& content,
                      std::string* why, SignedDataSigner* signer);

} // namespace kestrum
