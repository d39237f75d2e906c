#include "signed-data.h"

#include "der.h"
#include "sm2.h"

#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include <climits>
#include <vector>

namespace kestrum {

namespace {

using namespace der;

const char* const kSignedDataOids[] = {"1.2.840.113549.1.7.2", "1.2.156.10197.6.1.4.2.2"};
const char* const kSm3Oid = "1.2.156.10197.1.401";
const char* const kSm2Oids[] = {"1.2.156.10197.1.301.1", "1.2.156.10197.1.501", "1.2.840.10045.2.1"};
const char* const kMessageDigestOid = "1.2.840.113549.1.9.4";

template <size_t N>
bool oneOf(const std::string& oid, const char* const (&list)[N])
{
    for (const char* known : list)
        if (oid == known)
            return true;
    return false;
}

bool fail(std::string* why, const std::string& text)
{
    *why = text;
    return false;
}

// The algorithm of an AlgorithmIdentifier.
bool algorithmOf(const Element& e, std::string* oid)
{
    std::vector<Element> parts;
    return sequence(e, &parts) && !parts.empty() && objectId(parts[0], oid);
}

std::string derOf(const X509_NAME* name)
{
    const unsigned char* bytes = nullptr;
    size_t n = 0;
    if (!name || X509_NAME_get0_der(const_cast<X509_NAME*>(name), &bytes, &n) != 1)
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string derOf(const ASN1_INTEGER* integer)
{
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
    if (sequence(sid, &parts))
        return parts.size() == 2 && reencoded(parts[0], &issuer) && issuer == derOf(X509_get_issuer_name(cert)) &&
               reencoded(parts[1], &serial) && serial == derOf(X509_get0_serialNumber(cert));
    if (isContext(sid, 0) && !sid.constructed) {
        const ASN1_OCTET_STRING* key = X509_get0_subject_key_id(cert);
        return key && size_t(ASN1_STRING_length(key)) == size_t(sid.length) &&
               contentOf(sid) ==
                   std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(key)), size_t(sid.length));
    }
    return false;
}

// The message digest among the signed attributes; false when there is none.
bool messageDigestOf(const Element& attributes, std::string* digest)
{
    std::vector<Element> list;
    if (!tagged(attributes, 0, &list))
        return false;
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
                      std::string* why, std::string* signer)
{
    return verifySignedData(
        bytes, size, zeroPadding,
        [&](const std::function<void(const unsigned char*, size_t)>& sink) {
            sink(reinterpret_cast<const unsigned char*>(content.data()), content.size());
            return true;
        },
        why, signer);
}

bool verifySignedData(const unsigned char* bytes, size_t size, bool zeroPadding, const ContentFeed& content,
                      std::string* why, std::string* signer)
{
    Element root;
    std::vector<Element> info, wrapped, data, signers, fields;
    std::string oid;
    // DER or BER, as signers write it.
    if (!rootOf(bytes, size, &root, zeroPadding, true))
        return fail(why, followedByMore(bytes, size, true) ? "签名值之后有多余的数据" : "签名值无法解析");
    if (sequence(root, &info) && info.size() == 2 && isUniversal(info[0], V_ASN1_INTEGER) &&
        isUniversal(info[1], V_ASN1_INTEGER))
        return fail(why, "签名值只是一个 SM2 签名（r, s），不带签名者的证书，无法验证");
    if (!sequence(root, &info) || info.size() != 2 || !objectId(info[0], &oid) || !oneOf(oid, kSignedDataOids) ||
        !tagged(info[1], 0, &wrapped) || wrapped.size() != 1 || !sequence(wrapped[0], &data) || data.size() < 4)
        return fail(why, "签名值无法解析（不是数字签名数据）");
    // version, digest algorithms, content, [0] certificates, [1] revocation lists, signer infos
    const Element* certificates = nullptr;
    for (size_t i = 3; i + 1 < data.size(); ++i)
        if (isContext(data[i], 0))
            certificates = &data[i];
    if (!set(data.back(), &signers) || signers.empty())
        return fail(why, "签名值无法解析（没有签名者信息）");
    if (signers.size() != 1)
        return fail(why, "签名值含有多个签名者，无法验证");
    if (!sequence(signers[0], &fields) || fields.size() < 5)
        return fail(why, "签名值无法解析（签名者信息）");
    const Element& sid = fields[1];
    std::string digestOid, signatureOid, signature;
    const bool hasAttributes = isContext(fields[3], 0);
    const size_t at = hasAttributes ? 4 : 3;
    if (!algorithmOf(fields[2], &digestOid) || fields.size() < at + 2 || !algorithmOf(fields[at], &signatureOid) ||
        !octets(fields[at + 1], &signature))
        return fail(why, "签名值无法解析（签名者信息）");
    if (digestOid != kSm3Oid)
        return fail(why, "不支持的杂凑算法 " + digestOid.substr(0, 64));
    if (!oneOf(signatureOid, kSm2Oids))
        return fail(why, "不支持的签名算法 " + signatureOid.substr(0, 64));

    std::vector<Element> certs;
    int budget = kMaxElements;
    if (!certificates || !certificates->constructed || !children(*certificates, &certs, &budget) || certs.empty())
        return fail(why, "签名值中没有签名者的证书");
    X509Ptr cert;
    std::string certDer;
    for (const Element& c : certs) {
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

    std::string signedBytes;
    if (hasAttributes) {
        std::string digest;
        if (!messageDigestOf(fields[3], &digest))
            return fail(why, "签名值无法解析（签名属性中没有杂凑值）");
        Sm3 hash;
        if (!content([&](const unsigned char* data, size_t n) { hash.update(data, n); }))
            return fail(why, "签名原文无法读取");
        if (digest != hash.final())
            return fail(why, "签名原文的杂凑值不符，文件在签名后被修改");
        // The attributes are signed in DER as a SET OF, the tag [0] IMPLICIT replaced.
        if (!reencoded(fields[3], &signedBytes))
            return fail(why, "签名值无法解析（签名者信息）");
        signedBytes[0] = char(0x31);
    } else if (!content([&](const unsigned char* data, size_t n) {
                   signedBytes.append(reinterpret_cast<const char*>(data), n);
               })) {
        return fail(why, "签名原文无法读取");
    }
    if (!sm2Verify(X509_get0_pubkey(cert.get()), signedBytes, signature))
        return fail(why, "签名值验证失败");
    if (signer)
        *signer = std::move(certDer);
    return true;
}

} // namespace kestrum
