/*
 * Parses DER or BER bytes into Elements, views that point into the caller's buffer and own
 * nothing, so the bytes must outlive them. readElement takes one header through OpenSSL, children
 * repeats that over a parent's content, and the typed readers check tag and form before copying a
 * value out. reencoded goes the other way and builds definite-length bytes from what was read,
 * using the same reader and header. Element budgets and a nesting limit bound the work; after a
 * false return an output may be partly filled.
 */
#include "der.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <climits>

namespace kestrum::der {

namespace {

// Elements nested in indefinite lengths, and constructed elements encoded again, at most: as
// deep as OpenSSL's reader goes.
constexpr int kMaxNesting = 30;

// Reads one element; an indefinite length's content is read through to its end-of-contents,
// within *budget elements in all.
bool readAt(const unsigned char** p, long available, Element* out, bool ber, int depth, int* budget)
{
    if (available <= 0)
        return false;
    const unsigned char* start = *p;
    const unsigned char* q = start;
    long length = 0;
    int tag = 0, cls = 0;
    const int flags = ASN1_get_object(&q, &length, &tag, &cls, available);
    // 0x80: malformed or longer than available; 0x21: indefinite length, which DER forbids.
    if ((flags & 0x80) || length < 0)
        return false;
    out->tag = tag;
    out->cls = cls;
    out->constructed = (flags & V_ASN1_CONSTRUCTED) != 0;
    out->content = q;
    out->whole = start;
    out->ber = ber;
    if (flags == 0x21) {
        if (!ber || depth >= kMaxNesting)
            return false;
        // The length is found by walking whole children, since two zero bytes inside a child's
        // value are not an end marker. If the marker is missing, the walk runs out of bytes and
        // the nested readAt fails. The budget is shared by all levels.
        const unsigned char* end = start + available;
        const unsigned char* c = q;
        while (!(end - c >= 2 && c[0] == 0 && c[1] == 0)) {
            Element child;
            if (--*budget < 0 || !readAt(&c, long(end - c), &child, true, depth + 1, budget))
                return false;
        }
        // For 30 80 02 01 05 00 00 the content length is 3 and the whole length 7: the end marker
        // counts only in the whole.
        out->length = long(c - q);
        out->wholeLength = long(c + 2 - start);
        *p = c + 2;
        return true;
    }
    if (length > available - (q - start))
        return false;
    out->length = length;
    out->wholeLength = long(q - start) + length;
    *p = q + length;
    return true;
}

// The identifier octets at the start of an element.
std::string identifierOf(const Element& e)
{
    // Five low bits all set mean the tag number continues in the next bytes, as long as their top
    // bit is set: BF 81 01 gives all three bytes.
    long n = 1;
    if ((e.whole[0] & 0x1F) == 0x1F)
        while (n < e.wholeLength && (e.whole[n++] & 0x80))
            ;
    return std::string(reinterpret_cast<const char*>(e.whole), size_t(n));
}

// Borrows header with a dummy one-byte tag and cuts that byte off; 200 gives 81 C8.
std::string lengthOf(size_t length)
{
    return header(0, length).substr(1);
}

// Appends e to *out. Content is built before its header because the new length is known only once
// the children are written, and may differ from the length read.
bool reencodedAt(const Element& e, std::string* out, int* budget, int depth)
{
    std::string identifier = identifierOf(e);
    if (!e.constructed) {
        *out += identifier + lengthOf(size_t(e.length)) + contentOf(e);
        return true;
    }
    std::vector<Element> parts;
    if (depth >= kMaxNesting || !children(e, &parts, budget))
        return false;
    // A string in pieces is one string: the pieces' contents joined, primitive.
    static const int kStrings[] = {V_ASN1_BIT_STRING, V_ASN1_OCTET_STRING, V_ASN1_UTF8STRING,
                                   V_ASN1_PRINTABLESTRING, V_ASN1_T61STRING, V_ASN1_IA5STRING,
                                   V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME, V_ASN1_VISIBLESTRING,
                                   V_ASN1_UNIVERSALSTRING, V_ASN1_BMPSTRING};
    bool string = false;
    for (const int tag : kStrings)
        string = string || isUniversal(e, tag);
    std::string content;
    for (const Element& part : parts) {
        if (string) {
            // Each piece must have the string's own tag and class, and may itself be in pieces. It
            // is encoded again to a primitive element, then read back to strip its header: 24 80
            // 04 01 AA 04 01 BB 00 00 becomes 04 02 AA BB.
            std::string piece;
            if (part.tag != e.tag || part.cls != e.cls || !reencodedAt(part, &piece, budget, depth + 1))
                return false;
            Element read;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(piece.data());
            if (!readElement(&p, long(piece.size()), &read))
                return false;
            content += contentOf(read);
        } else if (!reencodedAt(part, &content, budget, depth + 1)) {
            return false;
        }
    }
    // The joined string is primitive, so the constructed bit copied from the source must go: 24
    // becomes 04.
    if (string)
        identifier[0] = char(identifier[0] & ~V_ASN1_CONSTRUCTED);
    *out += identifier + lengthOf(content.size()) + content;
    return true;
}

} // namespace

// The budget is fresh for each call and is spent only on elements inside indefinite lengths; a
// definite length is skipped over unread. *p moves only on success.
bool readElement(const unsigned char** p, long available, Element* out, bool ber)
{
    int budget = kMaxElements;
    return readAt(p, available, out, ber, 0, &budget);
}

// Does not test that parent is constructed; callers do that first. Each child gets only the bytes
// left in the parent, so the loop ends exactly at the end or fails. Empty content gives true and
// no elements.
bool children(const Element& parent, std::vector<Element>* out, int* budget)
{
    out->clear();
    const unsigned char* p = parent.content;
    const unsigned char* end = parent.content + parent.length;
    while (p < end) {
        if (--*budget < 0)
            return false;
        Element e;
        if (!readElement(&p, long(end - p), &e, parent.ber))
            return false;
        out->push_back(e);
    }
    return true;
}

bool rootOf(const unsigned char* der, size_t size, Element* root, bool zeroPadding, bool ber)
{
    if (!der || size < 2 || size > size_t(LONG_MAX))
        return false;
    const unsigned char* p = der;
    if (!readElement(&p, long(size), root, ber) || !isUniversal(*root, V_ASN1_SEQUENCE) || !root->constructed)
        return false;
    // Checks each byte left after the root: without zeroPadding one extra byte is enough to fail.
    for (const unsigned char* end = der + size; p < end; ++p)
        if (!zeroPadding || *p != 0)
            return false;
    return true;
}

bool followedByMore(const unsigned char* der, size_t size, bool ber)
{
    const unsigned char* p = der;
    Element first;
    return der && size > 1 && size <= size_t(LONG_MAX) && readElement(&p, long(size), &first, ber) &&
           size_t(first.wholeLength) < size;
}

// One budget covers the whole recursion, so the limit is on all elements together. *out is cleared
// first and so must not be the string that e points into.
bool reencoded(const Element& e, std::string* out)
{
    int budget = kMaxElements;
    out->clear();
    return reencodedAt(e, out, &budget, 0);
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
    // OpenSSL decodes the element with its header, hence whole and not content. A number that does
    // not fit 64 signed bits makes the conversion, and so the call, fail.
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
    if (!e.ber || !e.constructed)
        return text(e, V_ASN1_OCTET_STRING, out);
    // A string in pieces is joined by encoding it again. The element read back points into the
    // local string, so its content is copied out before returning.
    std::string whole;
    Element read;
    const unsigned char* p = nullptr;
    if (!isUniversal(e, V_ASN1_OCTET_STRING) || !reencoded(e, &whole))
        return false;
    p = reinterpret_cast<const unsigned char*>(whole.data());
    if (!readElement(&p, long(whole.size()), &read))
        return false;
    *out = contentOf(read);
    return true;
}

// The first content byte counts the unused bits at the end and must be 0 here; it is left out of
// the result, so 03 03 00 A1 B2 gives A1 B2.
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
    // The last argument asks for digits even where OpenSSL knows a name. The result is the full
    // length of the text, so a value of 128 or more means it was cut to fit and is refused.
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    ASN1_OBJECT_free(object);
    if (n <= 0 || n >= int(sizeof buffer))
        return false;
    out->assign(buffer, size_t(n));
    return true;
}

// The tag is written as one ready identifier byte, class and constructed bits included. Lengths
// below 128 take one byte; longer ones take a count byte and then the length, high byte first:
// header(0x30, 300) gives 30 82 01 2C.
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
