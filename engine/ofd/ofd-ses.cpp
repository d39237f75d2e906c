/*
 * Reads electronic seals and the signed values that contain them from DER, and writes version 4
 * signed values. There are two ways in: findSealPicture and findPicturedSeal search for a seal by
 * its shape at some depth, while parseSeal and parseSignature expect it at a fixed place and give
 * a reason when it is not there. Both end in pictureOfSealInfo, so they accept a picture by the
 * same rules. The exact bytes that were signed are kept beside the parsed fields for checking
 * signatures. SesSignatureV4 writes its members in the order parseSignature reads them.
 */
#include "ofd/ofd-ses.h"

#include "core/der.h"
#include "core/sm2.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace kestrum::ofd {

using namespace der;

namespace {

// The root is depth 0 and depth 8 is still examined, so a search covers nine levels.
constexpr int kMaxDepth = 8;
constexpr size_t kMaxPictureBytes = 32u << 20;

// The picture of a seal information structure: a header sequence that starts with a text,
// an identifier, the properties, then the picture { type, data, width, height }.
bool pictureOfSealInfo(const std::vector<Element>& info, SealPicture* out)
{
    // Members 1 and 2 are not looked at here; parseSealInfo checks those. Nothing is written to
    // out until the whole shape has matched, so search can try this on one sequence after another.
    if (info.size() < 4 || !isUniversal(info[0], V_ASN1_SEQUENCE) || !isUniversal(info[3], V_ASN1_SEQUENCE))
        return false;
    int budget = kMaxElements;
    std::vector<Element> header, picture;
    if (!children(info[0], &header, &budget) || header.empty() || !isUniversal(header[0], V_ASN1_IA5STRING))
        return false;
    if (!children(info[3], &picture, &budget) || picture.size() < 2 || !isUniversal(picture[0], V_ASN1_IA5STRING) ||
        !isUniversal(picture[1], V_ASN1_OCTET_STRING) || picture[1].constructed)
        return false;
    if (picture[1].length <= 0 || size_t(picture[1].length) > kMaxPictureBytes)
        return false;
    out->type.assign(reinterpret_cast<const char*>(picture[0].content), size_t(picture[0].length));
    out->data.assign(reinterpret_cast<const char*>(picture[1].content), size_t(picture[1].length));
    int64_t w = 0, h = 0;
    // The size is optional: unless both numbers are readable and lie between 1 and 9999, width and
    // height keep the values they had, and the picture still counts.
    if (picture.size() >= 4 && readInteger(picture[2], &w) && readInteger(picture[3], &h) && w > 0 && h > 0 &&
        w < 10000 && h < 10000) {
        out->width = float(w);
        out->height = float(h);
    }
    return true;
}

// Depth-first search for a seal information structure below a constructed element; *holder
// becomes the element around it (tag 0 and no content at the root).
bool search(const Element& node, const Element* parent, int depth, int* budget, SealPicture* out, Element* holder)
{
    // The budget is shared by the whole recursion, so the total number of elements is bounded as
    // well as the depth. A node whose children cannot be listed ends only its own branch.
    if (depth > kMaxDepth || !node.constructed)
        return false;
    std::vector<Element> list;
    if (!children(node, &list, budget))
        return false;
    // A node is tested before its children, so the first match in document order wins, and an
    // outer one before those inside it.
    if (isUniversal(node, V_ASN1_SEQUENCE) && pictureOfSealInfo(list, out)) {
        *holder = parent ? *parent : Element();
        return true;
    }
    for (const Element& child : list) {
        if (child.constructed && search(child, &node, depth + 1, budget, out, holder))
            return true;
    }
    return false;
}

bool findPicture(const unsigned char* der, size_t size, SealPicture* out, Element* holder)
{
    // Lengths are long in OpenSSL, so a larger size could not be passed on. Bytes after the root
    // element are not looked at.
    if (!der || size < 2 || size > size_t(LONG_MAX))
        return false;
    const unsigned char* p = der;
    Element root;
    if (!readElement(&p, long(size), &root) || !isUniversal(root, V_ASN1_SEQUENCE))
        return false;
    int budget = kMaxElements;
    return search(root, nullptr, 0, &budget, out, holder);
}

} // namespace

// Works on a bare seal and on a signed value alike, because the search goes by shape and not by
// position.
bool findSealPicture(const unsigned char* der, size_t size, SealPicture* out)
{
    Element holder;
    return findPicture(der, size, out, &holder);
}

namespace {

// A GeneralizedTime or UTCTime, or the same text inside a BIT STRING or an octet string (as
// version 1 writes its signing time).
bool timeOf(const Element& e, std::string* textOut, int64_t* seconds)
{
    ASN1_TIME* t = nullptr;
    if (isUniversal(e, V_ASN1_GENERALIZEDTIME) || isUniversal(e, V_ASN1_UTCTIME)) {
        // d2i_ASN1_TIME advances the pointer it is given, so a copy is passed.
        const unsigned char* q = e.whole;
        t = d2i_ASN1_TIME(nullptr, &q, e.wholeLength);
    } else {
        std::string raw;
        if (!bits(e, &raw) && !octets(e, &raw))
            return false;
        t = ASN1_TIME_new();
        if (t && !ASN1_TIME_set_string(t, raw.c_str())) {
            ASN1_TIME_free(t);
            t = nullptr;
        }
    }
    if (!t)
        return false;
    struct tm tm {};
    const bool ok = ASN1_TIME_to_tm(t, &tm) == 1;
    ASN1_TIME_free(t);
    if (!ok)
        return false;
    char buffer[32];
    // tm_year counts from 1900 and tm_mon from 0, so month 0 prints as 01. The fields are in UTC,
    // which is why timegm and not mktime turns them into seconds.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    *textOut = buffer;
    *seconds = int64_t(timegm(&tm));
    return true;
}

// Returns false so that a parser can set its reason and leave in one statement; why may be null.
bool fail(std::string* why, const char* what)
{
    if (why)
        *why = what;
    return false;
}

// Fields are stored as they are read, so after a false result out may be partly filled and must
// not be used.
bool parseSealInfo(const Element& node, SesSeal* out, std::string* why)
{
    std::vector<Element> info, header, property, picture, certs;
    if (!sequence(node, &info) || info.size() < 4)
        return fail(why, "印章信息");
    if (!sequence(info[0], &header) || header.size() < 3 || !isUniversal(header[0], V_ASN1_IA5STRING))
        return fail(why, "印章头信息");
    int64_t version = 0;
    if (!readInteger(header[1], &version) || (version != 1 && version != 4) ||
        !text(header[2], V_ASN1_IA5STRING, &out->vendorId))
        return fail(why, "印章版本");
    out->version = int(version);
    if (!text(info[1], V_ASN1_IA5STRING, &out->esId))
        return fail(why, "印章标识");
    if (!sequence(info[2], &property))
        return fail(why, "印章属性");
    // Version 4 has a certificate list type between the name and the list.
    const size_t list = out->version >= 4 ? 3 : 2;
    // Version 4 needs seven members, with the list at 3 and the times at 4, 5 and 6. Version 1
    // needs six, with the list at 2 and the times at 3, 4 and 5.
    if (property.size() < list + 4 || !readInteger(property[0], &out->type) ||
        !text(property[1], V_ASN1_UTF8STRING, &out->name))
        return fail(why, "印章属性");
    int budget = kMaxElements;
    if (!property[list].constructed || !children(property[list], &certs, &budget))
        return fail(why, "印章证书列表");
    // Entries that are not octet strings are passed over without an error, so the list may end up
    // shorter than written, or empty.
    for (const Element& c : certs) {
        std::string der;
        if (octets(c, &der))
            out->certificates.push_back(std::move(der));
    }
    int64_t created = 0;
    if (!timeOf(property[list + 1], &out->createDate, &created) ||
        !timeOf(property[list + 2], &out->validFrom, &out->validFromTime) ||
        !timeOf(property[list + 3], &out->validTo, &out->validToTime))
        return fail(why, "印章有效期");
    if (!pictureOfSealInfo(info, &out->picture))
        return fail(why, "印章图像");
    return true;
}

bool parseSealElement(const Element& node, SesSeal* out, std::string* why)
{
    std::vector<Element> seal;
    // When parseSealInfo fails it has already set a more exact reason, so the general one is given
    // only for too few members.
    if (!sequence(node, &seal) || seal.size() < 2 || !parseSealInfo(seal[0], out, why))
        return seal.size() < 2 ? fail(why, "印章结构") : false;
    // The encoded bytes are kept whole, tag and length included, because sealMakerSignatureHolds
    // verifies over them; encoding the fields again might not give the same bytes.
    out->infoDer.assign(reinterpret_cast<const char*>(seal[0].whole), size_t(seal[0].wholeLength));
    // Version 4 puts certificate, algorithm and signature directly after the information; version
    // 1 wraps the three in a sequence of their own.
    if (out->version >= 4) {
        if (seal.size() < 4 || !octets(seal[1], &out->makerCertificate) || !objectId(seal[2], &out->makerAlgorithm) ||
            !bits(seal[3], &out->makerSignature))
            return fail(why, "制章人签名");
        return true;
    }
    std::vector<Element> sign;
    if (!sequence(seal[1], &sign) || sign.size() < 3 || !octets(sign[0], &out->makerCertificate) ||
        !objectId(sign[1], &out->makerAlgorithm) || !bits(sign[2], &out->makerSignature))
        return fail(why, "制章人签名");
    return true;
}

// SM2 with SM3, 1.2.156.10197.1.501.
const std::string kSm2WithSm3 = tlv(V_ASN1_OBJECT, std::string("\x2a\x81\x1c\xcf\x55\x01\x83\x75", 8));

} // namespace

// Searches for the picture as drawing does, then parses the element around it as a seal. None
// means no picture was found, Broken that there is one but no sound seal around it. The two
// pictures are compared because the parser reads the holder's first member, while the search may
// match a later one.
PicturedSeal findPicturedSeal(const unsigned char* der, size_t size, SesSeal* out, std::string* why)
{
    SealPicture picture;
    Element holder;
    if (!findPicture(der, size, &picture, &holder))
        return PicturedSeal::None;
    // No holder means that the picture's structure is the root itself, with no seal around it to
    // parse.
    if (!holder.whole || !parseSealElement(holder, out, why)) {
        if (!holder.whole)
            fail(why, "印章结构");
        return PicturedSeal::Broken;
    }
    // The seal's own picture is the one drawn.
    if (out->picture.data != picture.data) {
        fail(why, "印章图像");
        return PicturedSeal::Broken;
    }
    return PicturedSeal::Seal;
}

// Unlike findPicturedSeal, this needs the seal to be the root element and does not search for it.
bool parseSeal(const unsigned char* der, size_t size, SesSeal* out, std::string* why)
{
    Element root;
    if (!rootOf(der, size, &root))
        return fail(why, "印章结构");
    return parseSealElement(root, out, why);
}

bool parseSignature(const unsigned char* der, size_t size, SesSignature* out, std::string* why)
{
    Element root;
    std::vector<Element> top, tbs;
    if (!rootOf(der, size, &root))
        return fail(why, followedByMore(der, size) ? "签名值之后有多余的数据" : "签名值结构");
    if (!sequence(root, &top) || top.size() < 2 || !sequence(top[0], &tbs) || tbs.size() < 5)
        return fail(why, "签名值结构");
    int64_t version = 0;
    if (!readInteger(tbs[0], &version) || (version != 1 && version != 4))
        return fail(why, "签名值版本");
    out->version = int(version);
    // The signature covers this element as encoded, so its bytes are copied rather than rebuilt
    // from the fields.
    out->toSign.assign(reinterpret_cast<const char*>(top[0].whole), size_t(top[0].wholeLength));
    if (!parseSealElement(tbs[1], &out->seal, why))
        return false;
    // An unreadable signing time does not fail the parse; signTime 0 stands for an unknown time.
    if (!timeOf(tbs[2], &out->timeInfo, &out->signTime))
        out->signTime = 0;
    if (!bits(tbs[3], &out->dataHash) || !text(tbs[4], V_ASN1_IA5STRING, &out->propertyInfo))
        return fail(why, "签名原文杂凑值");
    // In version 4 the certificate and algorithm follow the signed part, and the signature is the
    // fourth member. In version 1 both lie inside the signed part, at 5 and 6, and the signature
    // comes second.
    if (out->version >= 4) {
        if (top.size() < 4 || !octets(top[1], &out->signerCertificate) || !objectId(top[2], &out->algorithm) ||
            !bits(top[3], &out->signature))
            return fail(why, "签名者证书或签名值");
        return true;
    }
    if (tbs.size() < 7 || !octets(tbs[5], &out->signerCertificate) || !objectId(tbs[6], &out->algorithm) ||
        !bits(top[1], &out->signature))
        return fail(why, "签名者证书或签名值");
    return true;
}

// Tells only whether the maker's certificate verifies the signature over infoDer. An unreadable
// certificate or an algorithm other than SM2 with SM3 gives false.
bool sealMakerSignatureHolds(const SesSeal& seal)
{
    X509Ptr cert = readCertificate(seal.makerCertificate);
    return cert && seal.makerAlgorithm == "1.2.156.10197.1.501" &&
           sm2Verify(X509_get0_pubkey(cert.get()), seal.infoDer, seal.makerSignature);
}

bool sealListsCertificate(const SesSeal& seal, const std::string& certificate)
{
    // Keeps an absent certificate from matching an empty entry in the seal's list.
    if (certificate.empty())
        return false;
    for (const std::string& listed : seal.certificates)
        if (listed == certificate)
            return true;
    return false;
}

std::string SesSignatureV4::toSign() const
{
    const std::string time = tlv(V_ASN1_GENERALIZEDTIME, this->time);
    // The zero byte in front is the BIT STRING's count of unused bits, so a 32-byte hash makes 33
    // bytes of content.
    const std::string hash = tlv(V_ASN1_BIT_STRING, std::string(1, '\0') + dataHash);
    // sealDer goes in as it is, being encoded already; wrapping it again would move the seal one
    // level down, where parseSignature does not look.
    return tlv(0x30, tlv(V_ASN1_INTEGER, std::string(1, '\x04')) + sealDer + time + hash +
                                    tlv(V_ASN1_IA5STRING, propertyInfo));
}

// signature must have been made over what toSign returns for these same field values, since that
// part is built anew here; changing a field in between would break the match.
std::string SesSignatureV4::encode(const std::string& signerCert, const std::string& signature) const
{
    return tlv(0x30, toSign() + tlv(V_ASN1_OCTET_STRING, signerCert) + kSm2WithSm3 +
                                    tlv(V_ASN1_BIT_STRING, std::string(1, '\0') + signature));
}

} // namespace kestrum::ofd
