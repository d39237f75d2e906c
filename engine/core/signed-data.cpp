/*
 * Checks one detached signature value against its content and names the certificate and method
 * behind it. The string overload of verifySignedData wraps its content as a feed, and the other
 * overload does the work: it walks the parsed element tree down to the single signer, then looks
 * up its digest and signature identifiers in the two tables. The signer's certificate is then
 * picked from those carried, and fitScheme settles one scheme from identifier, key and digest
 * before signatureHolds does the cryptography. Every refusal leaves a text in *why, and *signer is
 * written only once everything has held. The certificate serves for its key and identity; its
 * issuer chain and validity dates are not examined here.
 */
#include "signed-data.h"

#include "der.h"
#include "sm2.h"

#include <openssl/asn1.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <climits>
#include <vector>

namespace kestrum {

namespace {

using namespace der;

// Either identifier is accepted as the outer content type; the structure beneath is read the same
// way for both.
const char* const kSignedDataOids[] = {"1.2.840.113549.1.7.2", "1.2.156.10197.6.1.4.2.2"};
const char* const kMessageDigestOid = "1.2.840.113549.1.9.4";
const char* const kPssOid = "1.2.840.113549.1.1.10";
const char* const kMgf1Oid = "1.2.840.113549.1.1.8";

// The name has two uses: fitScheme compares it with SignatureKind's digest and also appends it to
// the method's name, so both tables must spell it alike.
struct DigestKind {
    const char* oid;
    const char* name;
    const EVP_MD* (*md)();
};
// A digest missing here is refused wherever it is named. SHA-1 is missing, so RSA-PSS parameters
// that leave their digests to the defaults fail too.
const DigestKind kDigests[] = {{"1.2.156.10197.1.401", "SM3", EVP_sm3},
                               {"2.16.840.1.101.3.4.2.1", "SHA256", EVP_sha256},
                               {"2.16.840.1.101.3.4.2.2", "SHA384", EVP_sha384},
                               {"2.16.840.1.101.3.4.2.3", "SHA512", EVP_sha512}};

// How a signature is made; EcKey: SM2 or ECDSA, as the signer's key is.
enum class Scheme { Sm2, RsaPkcs1, RsaPss, Ecdsa, EcKey };
// A null digest means the identifier leaves the choice open and the signer info's own digest field
// decides alone.
struct SignatureKind {
    const char* oid;
    Scheme scheme;
    const char* digest; // the digest the identifier names, else null
};
const SignatureKind kSignatures[] = {{"1.2.156.10197.1.301.1", Scheme::Sm2, nullptr},
                                     {"1.2.156.10197.1.501", Scheme::Sm2, "SM3"},
                                     {"1.2.840.10045.2.1", Scheme::EcKey, nullptr},
                                     {"1.2.840.113549.1.1.1", Scheme::RsaPkcs1, nullptr},
                                     {"1.2.840.113549.1.1.11", Scheme::RsaPkcs1, "SHA256"},
                                     {"1.2.840.113549.1.1.12", Scheme::RsaPkcs1, "SHA384"},
                                     {"1.2.840.113549.1.1.13", Scheme::RsaPkcs1, "SHA512"},
                                     {kPssOid, Scheme::RsaPss, nullptr},
                                     {"1.2.840.10045.4.3.2", Scheme::Ecdsa, "SHA256"},
                                     {"1.2.840.10045.4.3.3", Scheme::Ecdsa, "SHA384"},
                                     {"1.2.840.10045.4.3.4", Scheme::Ecdsa, "SHA512"}};

// Returns a pointer into the static table, to be kept but not freed; null for an identifier not
// listed.
const DigestKind* digestKind(const std::string& oid)
{
    for (const DigestKind& d : kDigests)
        if (oid == d.oid)
            return &d;
    return nullptr;
}

const SignatureKind* signatureKind(const std::string& oid)
{
    for (const SignatureKind& k : kSignatures)
        if (oid == k.oid)
            return &k;
    return nullptr;
}

// The PSS parameters beside the digest: the mask's digest and the salt's length.
struct Pss {
    // Null until verifySignedData looks it up; signatureHolds dereferences it for RsaPss, so it
    // must be set before that scheme gets there.
    const DigestKind* mgf = nullptr;
    int64_t salt = 20;
};

template <size_t N>
bool oneOf(const std::string& oid, const char* const (&list)[N])
{
    for (const char* known : list)
        if (oid == known)
            return true;
    return false;
}

// Returns false in every case, so a check can set its text and leave in one statement. The pointer
// must not be null.
bool fail(std::string* why, const std::string& text)
{
    *why = text;
    return false;
}

// The algorithm of an AlgorithmIdentifier.
bool algorithmOf(const Element& e, std::string* oid)
{
    // Reads the identifier alone and ignores what follows it, so absent and NULL parameters are
    // treated alike; pssParameters reads them where they matter.
    std::vector<Element> parts;
    return sequence(e, &parts) && !parts.empty() && objectId(parts[0], oid);
}

std::string derOf(const X509_NAME* name)
{
    // The bytes stay the property of the name, so they are copied out and not freed. Failure gives
    // an empty string.
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    if (!name || X509_NAME_get0_der(const_cast<X509_NAME*>(name), &bytes, &n) != 1)
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string derOf(const ASN1_INTEGER* integer)
{
    // Starting from null makes OpenSSL allocate the buffer, which is why it is released below;
    // releasing null after a failure does nothing.
    unsigned char* bytes = nullptr;
    const int n = integer ? i2d_ASN1_INTEGER(integer, &bytes) : -1;
    std::string out;
    if (n > 0)
        out.assign(reinterpret_cast<const char*>(bytes), size_t(n));
    OPENSSL_free(bytes);
    return out;
}

// Whether the certificate is the one the signer identifier names: issuer and serial number, or
// [0] subject key identifier.
bool identifies(const Element& sid, X509* cert)
{
    std::vector<Element> parts;
    std::string issuer, serial;
    // The value may be in BER while the certificate's fields come out in DER, so both parts are
    // re-encoded before the bytes are compared.
    if (sequence(sid, &parts))
        return parts.size() == 2 && reencoded(parts[0], &issuer) && issuer == derOf(X509_get_issuer_name(cert)) &&
               reencoded(parts[1], &serial) && serial == derOf(X509_get0_serialNumber(cert));
    // The key identifier is an implicitly tagged octet string, accepted in its primitive form
    // only. Lengths are compared first, so the copy reads exactly the bytes the certificate's
    // identifier has.
    if (isContext(sid, 0) && !sid.constructed) {
        const ASN1_OCTET_STRING* key = X509_get0_subject_key_id(cert);
        return key && size_t(ASN1_STRING_length(key)) == size_t(sid.length) &&
               contentOf(sid) ==
                   std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(key)), size_t(sid.length));
    }
    return false;
}

// The parameters of an RSASSA-PSS AlgorithmIdentifier: the digest they name and the PSS
// parameters, the defaults (SHA-1, MGF1 with SHA-1, 20, 1) where absent. False when they do not read.
bool pssParameters(const Element& algorithm, std::string* digest, std::string* mgfDigest, int64_t* salt)
{
    std::vector<Element> parts, params;
    *digest = *mgfDigest = "1.3.14.3.2.26";
    *salt = 20;
    // The parameters themselves must be present; only the fields within them may fall back to the
    // defaults.
    if (!sequence(algorithm, &parts) || parts.size() != 2 || !sequence(parts[1], &params))
        return false;
    // Tags must rise strictly, which rules out duplicates as well: 0, 2, 3 passes, while 0, 2, 1
    // and 1, 1 are refused. Starting at -1 lets tag 0 come first.
    int last = -1;
    for (const Element& p : params) {
        std::vector<Element> inner, mgf;
        std::string oid;
        int64_t trailer = 0;
        if (p.cls != V_ASN1_CONTEXT_SPECIFIC || p.tag <= last || p.tag > 3 || !tagged(p, p.tag, &inner) ||
            inner.size() != 1)
            return false;
        last = p.tag;
        if (p.tag == 0 && !algorithmOf(inner[0], digest))
            return false;
        if (p.tag == 1 && !(sequence(inner[0], &mgf) && mgf.size() == 2 && objectId(mgf[0], &oid) &&
                            oid == kMgf1Oid && algorithmOf(mgf[1], mgfDigest)))
            return false;
        // The upper bound also keeps the later cast of the salt length to int from losing
        // anything.
        if (p.tag == 2 && !(readInteger(inner[0], salt) && *salt >= 0 && *salt <= 1024))
            return false;
        if (p.tag == 3 && !(readInteger(inner[0], &trailer) && trailer == 1))
            return false;
    }
    return true;
}

// Whether the signature over data holds with the key in the scheme, over the digest.
bool signatureHolds(EVP_PKEY* key, Scheme scheme, const DigestKind& digest, const Pss& pss, const std::string& data,
                    const std::string& signature)
{
    // SM2 gets the data itself and leaves before the general OpenSSL path; digest and pss go
    // unused here.
    if (scheme == Scheme::Sm2)
        return sm2Verify(key, data, signature);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // Set by EVP_DigestVerifyInit and owned by md, so freeing md releases it too.
    EVP_PKEY_CTX* pctx = nullptr;
    bool ok = md && key && EVP_DigestVerifyInit(md, &pctx, digest.md(), nullptr, key) == 1;
    if (ok && scheme == Scheme::RsaPkcs1)
        ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) > 0;
    // The padding must be set first, because OpenSSL takes the mask digest and salt length only
    // for a context already in PSS mode.
    if (ok && scheme == Scheme::RsaPss)
        ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) > 0 &&
             EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, pss.mgf->md()) > 0 &&
             EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, int(pss.salt)) > 0;
    // The final call can return 0 or a negative value on failure, so only exactly 1 counts as a
    // match.
    ok = ok && EVP_DigestVerifyUpdate(md, data.data(), data.size()) == 1 &&
         EVP_DigestVerifyFinal(md, reinterpret_cast<const unsigned char*>(signature.data()), signature.size()) == 1;
    EVP_MD_CTX_free(md);
    return ok;
}

bool digestMismatch(std::string* why, const std::string& signatureOid, const std::string& digestOid)
{
    // Identifiers come from the value being checked, so their length in the message is capped at
    // 64 characters.
    return fail(why, "签名算法 " + signatureOid.substr(0, 64) + " 与杂凑算法 " + digestOid.substr(0, 64) + " 不符");
}

// The scheme of the signature kind with the signer's key and its digest, and a name for it;
// false with a text when they do not fit together.
bool fitScheme(const SignatureKind& kind, const std::string& signatureOid, EVP_PKEY* key, const DigestKind& digest,
               const std::string& digestOid, Scheme* scheme, std::string* name, std::string* why)
{
    const bool sm2Key = key && EVP_PKEY_is_a(key, "SM2");
    const bool ecKey = key && !sm2Key && EVP_PKEY_is_a(key, "EC");
    const bool rsaKey = key && (EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "RSA-PSS"));
    *scheme = kind.scheme == Scheme::EcKey ? (sm2Key ? Scheme::Sm2 : Scheme::Ecdsa) : kind.scheme;
    // A key of type RSA-PSS is bound to that padding and so fits RsaPss only, while a plain RSA
    // key fits both RSA schemes. A null key fits nothing.
    const bool keyFits = (*scheme == Scheme::Sm2 && sm2Key) || (*scheme == Scheme::Ecdsa && ecKey) ||
                         (*scheme == Scheme::RsaPss && rsaKey) ||
                         (*scheme == Scheme::RsaPkcs1 && key && EVP_PKEY_is_a(key, "RSA"));
    if (!keyFits)
        return fail(why, "签名算法 " + signatureOid.substr(0, 64) + " 与签名者证书的密钥不符");
    // SM3 with SM2 only, and SM2 with SM3 only; the digest an identifier names is the one used.
    const bool sm3 = std::string(digest.name) == "SM3";
    // SM2 with SHA256 gives true != false and is refused, as is RSA with SM3. The second test
    // catches an identifier naming SHA256 beside a digest field naming SHA384.
    if ((*scheme == Scheme::Sm2) != sm3 || (kind.digest && std::string(kind.digest) != digest.name))
        return digestMismatch(why, signatureOid, digestOid);
    // Indexed by Scheme's value, so the order must follow the enum: RsaPss is 2 and gives
    // "RSA-PSS-with-SHA256". EcKey was resolved above and does not reach its entry.
    static const char* const kNames[] = {"SM2", "RSA", "RSA-PSS", "ECDSA", "ECDSA"};
    *name = std::string(kNames[int(*scheme)]) + "-with-" + digest.name;
    return true;
}

// The message digest among the signed attributes; false when there is none.
bool messageDigestOf(const Element& attributes, std::string* digest)
{
    std::vector<Element> list;
    if (!tagged(attributes, 0, &list))
        return false;
    // The first attribute with the identifier decides: if its set does not hold exactly one octet
    // string, the result is false and the search ends.
    for (const Element& attribute : list) {
        std::vector<Element> parts, values;
        std::string oid;
        if (sequence(attribute, &parts) && parts.size() == 2 && objectId(parts[0], &oid) &&
            oid == kMessageDigestOid)
            return set(parts[1], &values) && values.size() == 1 && octets(values[0], digest);
    }
    return false;
}

} // namespace

bool verifySignedData(const unsigned char* bytes, size_t size, bool zeroPadding, const std::string& content,
                      std::string* why, SignedDataSigner* signer)
{
    // The lambda borrows content, which is enough because the feed runs only during this call. It
    // hands over everything in one piece and cannot fail.
    return verifySignedData(
        bytes, size, zeroPadding,
        [&](const std::function<void(const unsigned char*, size_t)>& sink) {
            sink(reinterpret_cast<const unsigned char*>(content.data()), content.size());
            return true;
        },
        why, signer);
}

bool verifySignedData(const unsigned char* bytes, size_t size, bool zeroPadding, const ContentFeed& content,
                      std::string* why, SignedDataSigner* signer)
{
    Element root;
    std::vector<Element> info, wrapped, data, signers, fields;
    std::string oid;
    // DER or BER, as signers write it.
    if (!rootOf(bytes, size, &root, zeroPadding, true))
        return fail(why, followedByMore(bytes, size, true) ? "签名值之后有多余的数据" : "签名值无法解析");
    // A bare pair of integers is well-formed but has no certificate, so it gets its own message
    // before the general structure check would reject it.
    if (sequence(root, &info) && info.size() == 2 && isUniversal(info[0], V_ASN1_INTEGER) &&
        isUniversal(info[1], V_ASN1_INTEGER))
        return fail(why, "签名值只是一个 SM2 签名（r, s），不带签名者的证书，无法验证");
    if (!sequence(root, &info) || info.size() != 2 || !objectId(info[0], &oid) || !oneOf(oid, kSignedDataOids) ||
        !tagged(info[1], 0, &wrapped) || wrapped.size() != 1 || !sequence(wrapped[0], &data) || data.size() < 4)
        return fail(why, "签名值无法解析（不是数字签名数据）");
    // version, digest algorithms, content, [0] certificates, [1] revocation lists, signer infos
    const Element* certificates = nullptr;
    // The first three elements and the last are compulsory, so only those between are searched:
    // with five elements just index 3, with four none. The pointer goes into data, which must stay
    // unchanged while it is used.
    for (size_t i = 3; i + 1 < data.size(); ++i)
        if (isContext(data[i], 0))
            certificates = &data[i];
    if (!set(data.back(), &signers) || signers.empty())
        return fail(why, "签名值无法解析（没有签名者信息）");
    if (signers.size() != 1)
        return fail(why, "签名值含有多个签名者，无法验证");
    // Five fields are the least: version, signer identifier, digest algorithm, signature algorithm
    // and signature. Signed attributes, when present, sit at index 3 and push the last two back by
    // one.
    if (!sequence(signers[0], &fields) || fields.size() < 5)
        return fail(why, "签名值无法解析（签名者信息）");
    const Element& sid = fields[1];
    std::string digestOid, signatureOid, signature;
    const bool hasAttributes = isContext(fields[3], 0);
    const size_t at = hasAttributes ? 4 : 3;
    // With attributes, at is 4 and six fields are needed; the size test stands before fields[at]
    // is touched.
    if (!algorithmOf(fields[2], &digestOid) || fields.size() < at + 2 || !algorithmOf(fields[at], &signatureOid) ||
        !octets(fields[at + 1], &signature))
        return fail(why, "签名值无法解析（签名者信息）");
    const DigestKind* digest = digestKind(digestOid);
    if (!digest)
        return fail(why, "不支持的杂凑算法 " + digestOid.substr(0, 64));
    const SignatureKind* kind = signatureKind(signatureOid);
    if (!kind)
        return fail(why, "不支持的签名算法 " + signatureOid.substr(0, 64));
    Pss pss;
    if (kind->scheme == Scheme::RsaPss) {
        std::string pssDigest, mgfDigest;
        if (!pssParameters(fields[at], &pssDigest, &mgfDigest, &pss.salt))
            return fail(why, "签名值无法解析（签名者信息）");
        pss.mgf = digestKind(mgfDigest);
        // The digest is stated twice, in the signer info and in the parameters, and both must
        // agree. The mask may use a different listed digest, but not SM3.
        if (pssDigest != digestOid || !pss.mgf || std::string(pss.mgf->name) == "SM3")
            return digestMismatch(why, signatureOid, digestOid);
    }

    std::vector<Element> certs;
    int budget = kMaxElements;
    if (!certificates || !certificates->constructed || !children(*certificates, &certs, &budget) || certs.empty())
        return fail(why, "签名值中没有签名者的证书");
    X509Ptr cert;
    std::string certDer;
    for (const Element& c : certs) {
        // d2i_X509 moves q past what it read, so comparing it with the element's end shows that
        // the certificate fills the element. Certificates that do not parse are passed over, and
        // the first match is taken.
        const unsigned char* q = c.whole;
        X509Ptr candidate(isUniversal(c, V_ASN1_SEQUENCE) ? d2i_X509(nullptr, &q, c.wholeLength) : nullptr);
        if (candidate && q == c.whole + c.wholeLength && identifies(sid, candidate.get())) {
            cert = std::move(candidate);
            certDer = wholeOf(c);
            break;
        }
    }
    if (!cert)
        return fail(why, "签名值中没有签名者的证书（所带证书都不是签名者的，或无法解析）");

    Scheme scheme = Scheme::Sm2;
    std::string method;
    // Borrowed from cert, which must outlive it. It is null when the key cannot be read, and
    // fitScheme then reports a key that does not fit.
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    if (!fitScheme(*kind, signatureOid, key, *digest, digestOid, &scheme, &method, why))
        return false;

    // Holds what the signature is really over: the re-encoded attributes, or the whole content
    // when there are none.
    std::string signedBytes;
    if (hasAttributes) {
        std::string stated;
        if (!messageDigestOf(fields[3], &stated))
            return fail(why, "签名值无法解析（签名属性中没有杂凑值）");
        Hash hash(digest->md());
        if (!content([&](const unsigned char* data, size_t n) { hash.update(data, n); }))
            return fail(why, "签名原文无法读取");
        const std::string computed = hash.final();
        // An empty computed digest is refused outright, otherwise it would equal an empty stated
        // one.
        if (computed.empty() || stated != computed)
            return fail(why, "签名原文的杂凑值不符，文件在签名后被修改");
        // The attributes are signed in DER as a SET OF, the tag [0] IMPLICIT replaced.
        if (!reencoded(fields[3], &signedBytes))
            return fail(why, "签名值无法解析（签名者信息）");
        // Both tags take one byte, 0xA0 for the constructed [0] and 0x31 for SET, so the length
        // and contents after it stay valid. Without the swap the signature would be checked over
        // bytes that were not signed.
        signedBytes[0] = char(0x31);
    } else if (!content([&](const unsigned char* data, size_t n) {
                   signedBytes.append(reinterpret_cast<const char*>(data), n);
               })) {
        return fail(why, "签名原文无法读取");
    }
    // With attributes this step ties the stated digest to the signer's key, and the comparison
    // above ties it to the content; neither is enough alone.
    if (!signatureHolds(key, scheme, *digest, pss, signedBytes, signature))
        return fail(why, "签名值验证失败");
    // A caller that wants only the verdict may pass null.
    if (signer) {
        signer->certificate = std::move(certDer);
        signer->method = std::move(method);
    }
    return true;
}

} // namespace kestrum
