// SM3 digests and SM2 signatures through OpenSSL, always with the distinguishing id
// "1234567812345678".
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <string>

namespace kestrum {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// SM3 of the bytes (32 bytes); empty on failure.
std::string sm3(const void* data, size_t size);
// An incremental digest; final() is empty when any step failed.
class Hash {
public:
    explicit Hash(const EVP_MD* md);
    ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    void update(const void* data, size_t size);
    std::string final();

private:
    EVP_MD_CTX* m_ctx;
};
class Sm3 : public Hash {
public:
    Sm3() : Hash(EVP_sm3()) {}
};

// DER signature over data; empty on failure.
std::string sm2Sign(EVP_PKEY* key, const std::string& data);
bool sm2Verify(EVP_PKEY* key, const std::string& data, const std::string& signature);

// A certificate from DER or PEM bytes; null when they hold none.
X509Ptr readCertificate(const std::string& bytes);
// The certificate's subject, one line, UTF-8, what could break the line or turn it around shown by
// its code (see withCodes).
std::string subjectOf(X509* cert);
// The certificate's subject common name, else its whole subject.
std::string commonNameOf(X509* cert);

std::string base64(const std::string& bytes);
// Empty (and false) when the text is no base64.
bool unbase64(const std::string& text, std::string* out);

} // namespace kestrum
