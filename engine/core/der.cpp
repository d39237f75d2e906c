#include "der.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <climits>

namespace kestrum::der {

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

bool rootOf(const unsigned char* der, size_t size, Element* root, bool zeroPadding)
{
    if (!der || size < 2 || size > size_t(LONG_MAX))
        return false;
    const unsigned char* p = der;
    if (!readElement(&p, long(size), root) || !isUniversal(*root, V_ASN1_SEQUENCE) || !root->constructed)
        return false;
    for (const unsigned char* end = der + size; p < end; ++p)
        if (!zeroPadding || *p != 0)
            return false;
    return true;
}

bool followedByMore(const unsigned char* der, size_t size)
{
    const unsigned char* p = der;
    Element first;
    return der && size > 1 && size <= size_t(LONG_MAX) && readElement(&p, long(size), &first) &&
           size_t(first.wholeLength) < size;
}

bool isUniversal(const Element& e, int tag)
{
    return e.cls == V_ASN1_UNIVERSAL && e.tag == tag;
}

bool isContext(const Element& e, int tag)
{
    return e.cls == V_ASN1_CONTEXT_SPECIFIC && e.tag == tag;
}

bool sequence(const Element& e, std::vector<Element>* out)
{
    int budget = kMaxElements;
    return isUniversal(e, V_ASN1_SEQUENCE) && e.constructed && children(e, out, &budget);
}

bool set(const Element& e, std::vector<Element>* out)
{
    int budget = kMaxElements;
    return isUniversal(e, V_ASN1_SET) && e.constructed && children(e, out, &budget);
}

bool tagged(const Element& e, int tag, std::vector<Element>* out)
{
    int budget = kMaxElements;
    return isContext(e, tag) && e.constructed && children(e, out, &budget);
}

std::string contentOf(const Element& e)
{
    return std::string(reinterpret_cast<const char*>(e.content), size_t(e.length));
}

std::string wholeOf(const Element& e)
{
    return std::string(reinterpret_cast<const char*>(e.whole), size_t(e.wholeLength));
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

bool text(const Element& e, int tag, std::string* out)
{
    if (!isUniversal(e, tag) || e.constructed)
        return false;
    *out = contentOf(e);
    return true;
}

bool octets(const Element& e, std::string* out)
{
    return text(e, V_ASN1_OCTET_STRING, out);
}

bool bits(const Element& e, std::string* out)
{
    if (!isUniversal(e, V_ASN1_BIT_STRING) || e.constructed || e.length < 1 || e.content[0] != 0)
        return false;
    out->assign(reinterpret_cast<const char*>(e.content) + 1, size_t(e.length - 1));
    return true;
}

bool objectId(const Element& e, std::string* out)
{
    if (!isUniversal(e, V_ASN1_OBJECT) || e.constructed)
        return false;
    const unsigned char* q = e.whole;
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &q, e.wholeLength);
    if (!object)
        return false;
    char buffer[128];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    ASN1_OBJECT_free(object);
    if (n <= 0 || n >= int(sizeof buffer))
        return false;
    out->assign(buffer, size_t(n));
    return true;
}

std::string header(int tag, size_t length)
{
    std::string out(1, char(tag));
    if (length < 128) {
        out += char(length);
        return out;
    }
    std::string bytes;
    for (size_t v = length; v > 0; v >>= 8)
        bytes.insert(bytes.begin(), char(v & 0xFF));
    out += char(0x80 | bytes.size());
    return out + bytes;
}

std::string tlv(int tag, const std::string& content)
{
    return header(tag, content.size()) + content;
}

} // namespace kestrum::der
