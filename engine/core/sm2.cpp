/*
 * Wraps OpenSSL's digest, signature, certificate and base64 calls in functions that work on
 * std::string. Failure comes back as an empty string, a null pointer or false, and temporary
 * OpenSSL objects are freed before the return. Signing and verifying run the same steps with one
 * shared id, so a signature made by sm2Sign can pass sm2Verify. For certificates, readCertificate
 * turns bytes into an X509, and commonNameOf falls back on subjectOf to describe it.
 */
#include "sm2.h"

#include "strings.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cctype>

namespace kestrum {

namespace {

// Signer and verifier must use the same id, since SM2 hashes it with the public key ahead of the
// message. Callers pass sizeof minus 1, so 17 - 1 = 16 bytes, without the terminator.
const char kDistId[] = "1234567812345678";

} // namespace

std::string sm3(const void* data, size_t size)
{
    Sm3 digest;
    digest.update(data, size);
    return digest.final();
}

// A null m_ctx is the failed state: the constructor and update() enter it by freeing the context,
// and final() then returns an empty string, so checking the end result is enough.
Hash::Hash(const EVP_MD* md) : m_ctx(EVP_MD_CTX_new())
{
    if (m_ctx && (!md || EVP_DigestInit_ex(m_ctx, md, nullptr) != 1)) {
        EVP_MD_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
}

Hash::~Hash() { EVP_MD_CTX_free(m_ctx); }

void Hash::update(const void* data, size_t size)
{
    if (m_ctx && size && EVP_DigestUpdate(m_ctx, data, size) != 1) {
        EVP_MD_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
}

std::string Hash::final()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!m_ctx || EVP_DigestFinal_ex(m_ctx, out, &n) != 1)
        return std::string();
    return std::string(reinterpret_cast<const char*>(out), n);
}

std::string sm2Sign(EVP_PKEY* key, const std::string& data)
{
    std::string out;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    size_t n = 0;
    if (md && EVP_DigestSignInit(md, &pctx, EVP_sm3(), nullptr, key) == 1 &&
        EVP_PKEY_CTX_set1_id(pctx, kDistId, sizeof kDistId - 1) > 0 &&
        EVP_DigestSignUpdate(md, data.data(), data.size()) == 1 && EVP_DigestSignFinal(md, nullptr, &n) == 1) {
        // The call with a null buffer gave only the largest size. The DER form varies with its two
        // integers, up to 72 bytes but often 70 or 71, so the second call's n trims the string.
        out.resize(n);
        if (EVP_DigestSignFinal(md, reinterpret_cast<unsigned char*>(&out[0]), &n) == 1)
            out.resize(n);
        else
            out.clear();
    }
    EVP_MD_CTX_free(md);
    return out;
}

bool sm2Verify(EVP_PKEY* key, const std::string& data, const std::string& signature)
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    // EVP_DigestVerifyFinal gives 0 for a wrong signature and may give a negative value for other
    // errors, so the result is compared with 1 and not used as a truth value.
    const bool ok = md && key && EVP_DigestVerifyInit(md, &pctx, EVP_sm3(), nullptr, key) == 1 &&
                    EVP_PKEY_CTX_set1_id(pctx, kDistId, sizeof kDistId - 1) > 0 &&
                    EVP_DigestVerifyUpdate(md, data.data(), data.size()) == 1 &&
                    EVP_DigestVerifyFinal(md, reinterpret_cast<const unsigned char*>(signature.data()),
                                          signature.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

X509Ptr readCertificate(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > (16u << 20))
        return nullptr;
    // d2i_X509 moves the pointer it is given, hence the separate p; the PEM attempt starts again
    // from bytes.data().
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    X509* cert = d2i_X509(nullptr, &p, long(bytes.size()));
    if (cert)
        return X509Ptr(cert);
    BIO* bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
    cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return X509Ptr(cert);
}

std::string subjectOf(X509* cert)
{
    std::string out;
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio && cert &&
        X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        if (n > 0)
            out.assign(data, size_t(n));
    }
    BIO_free(bio);
    // OpenSSL writes ASCII controls by their codes already; the rest that could break the line or
    // turn it around is written so as well.
    return withCodes(out, [](char32_t c) { return !changesLayout(c); });
}

std::string commonNameOf(X509* cert)
{
    X509_NAME* name = cert ? X509_get_subject_name(cert) : nullptr;
    const int at = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    ASN1_STRING* value = at >= 0 ? X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)) : nullptr;
    unsigned char* utf8 = nullptr;
    const int n = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
    if (n < 0)
        return subjectOf(cert);
    std::string out(reinterpret_cast<const char*>(utf8), size_t(n));
    OPENSSL_free(utf8);
    return out;
}

std::string base64(const std::string& bytes)
{
    // EVP_EncodeBlock adds a terminator: 5 bytes need 4 * 2 + 1 = 9, and the resize to n = 8 drops
    // it again.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n < 0 ? 0 : n));
    return out;
}

bool unbase64(const std::string& text, std::string* out)
{
    std::string clean;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            clean += c;
    out->clear();
    if (clean.empty() || clean.size() % 4 != 0 || clean.size() > (1u << 20))
        return false;
    std::string bytes(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                                  reinterpret_cast<const unsigned char*>(clean.data()), int(clean.size()));
    if (n < 0)
        return false;
    // EVP_DecodeBlock counts padding as zero bytes, so each '=' takes one off: "TWE=" gives 3 - 1
    // = 2 bytes and "TQ==" gives 3 - 2 = 1.
    size_t size = size_t(n);
    if (clean.size() >= 1 && clean[clean.size() - 1] == '=')
        --size;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=')
        --size;
    bytes.resize(size);
    *out = std::move(bytes);
    return true;
}

} // namespace kestrum
