#include "ofd/ofd-ses.h"

#include <openssl/asn1.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace kestrum::ofd {

namespace {

constexpr int kMaxDepth = 8;
constexpr int kMaxElements = 4096;
constexpr size_t kMaxPictureBytes = 32u << 20;

// One DER element: tag, whether it is constructed, and where its content lies.
struct Element {
    int tag = 0;
    int cls = 0;
    bool constructed = false;
    const unsigned char* content = nullptr;
    long length = 0;
    const unsigned char* whole = nullptr; // the element with its header
    long wholeLength = 0;
};

// Reads the element at *p (at most `available` bytes) and moves *p past it.
bool readElement(const unsigned char** p, long available, Element* out)
{
    if (available <= 0)
        return false;
    const unsigned char* start = *p;
    const unsigned char* q = start;
    long length = 0;
    int tag = 0, cls = 0;
    const int flags = ASN1_get_object(&q, &length, &tag, &cls, available);
    // 0x80: malformed or longer than available; 0x21: indefinite length, which DER forbids.
    if ((flags & 0x80) || flags == 0x21 || length < 0 || length > available - (q - start))
        return false;
    out->tag = tag;
    out->cls = cls;
    out->constructed = (flags & V_ASN1_CONSTRUCTED) != 0;
    out->content = q;
    out->length = length;
    out->whole = start;
    out->wholeLength = long(q - start) + length;
    *p = q + length;
    return true;
}

// The elements inside a constructed element; false when they do not fill it exactly.
bool children(const Element& parent, std::vector<Element>* out, int* budget)
{
    out->clear();
    const unsigned char* p = parent.content;
    const unsigned char* end = parent.content + parent.length;
    while (p < end) {
        if (--*budget < 0)
            return false;
        Element e;
        if (!readElement(&p, long(end - p), &e))
            return false;
        out->push_back(e);
    }
    return true;
}

bool isUniversal(const Element& e, int tag)
{
    return e.cls == V_ASN1_UNIVERSAL && e.tag == tag;
}

bool readInteger(const Element& e, int64_t* value)
{
    if (!isUniversal(e, V_ASN1_INTEGER) || e.constructed)
        return false;
    const unsigned char* q = e.whole;
    ASN1_INTEGER* integer = d2i_ASN1_INTEGER(nullptr, &q, e.wholeLength);
    if (!integer)
        return false;
    const bool ok = ASN1_INTEGER_get_int64(value, integer) == 1;
    ASN1_INTEGER_free(integer);
    return ok;
}

// The picture of a seal information structure: a header sequence that starts with a text,
// an identifier, the properties, then the picture { type, data, width, height }.
bool pictureOfSealInfo(const std::vector<Element>& info, SealPicture* out)
{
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
    if (picture.size() >= 4 && readInteger(picture[2], &w) && readInteger(picture[3], &h) && w > 0 && h > 0 &&
        w < 10000 && h < 10000) {
        out->width = float(w);
        out->height = float(h);
    }
    return true;
}

// Depth-first search for a seal information structure below a constructed element.
bool search(const Element& node, int depth, int* budget, SealPicture* out)
{
    if (depth > kMaxDepth || !node.constructed)
        return false;
    std::vector<Element> list;
    if (!children(node, &list, budget))
        return false;
    if (isUniversal(node, V_ASN1_SEQUENCE) && pictureOfSealInfo(list, out))
        return true;
    for (const Element& child : list) {
        if (child.constructed && search(child, depth + 1, budget, out))
            return true;
    }
    return false;
}

} // namespace

bool findSealPicture(const unsigned char* der, size_t size, SealPicture* out)
{
    if (!der || size < 2 || size > size_t(LONG_MAX))
        return false;
    const unsigned char* p = der;
    Element root;
    if (!readElement(&p, long(size), &root) || !isUniversal(root, V_ASN1_SEQUENCE))
        return false;
    int budget = kMaxElements;
    return search(root, 0, &budget, out);
}

} // namespace kestrum::ofd
