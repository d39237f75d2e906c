// Detached SignedData values (PKCS #7 / CMS, also with the national object identifiers) signed
// with SM2 over SM3: the digital signatures of OFD documents and the values of PDF signatures.
#pragma once

#include <cstddef>
#include <string>

namespace kestrum {

// Checks the value over content: the message digest its signed attributes state is the SM3 of
// content (without signed attributes the signature is over content itself), and the signature
// holds with the signer's certificate the value carries. Nothing may follow the value, except
// zero bytes when zeroPadding. False with a text for the user; the signer's certificate (DER)
// goes to *signer.
bool verifySignedData(const unsigned char* der, size_t size, bool zeroPadding, const std::string& content,
                      std::string* why, std::string* signer);

} // namespace kestrum
