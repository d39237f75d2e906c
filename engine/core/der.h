// Reading and writing DER for the signature structures: elements, their children and the
// values they hold. Reads are bounded by the bytes given and never trust a length beyond them.
// Where asked, BER is read too (indefinite lengths, strings in pieces), as OpenSSL reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrum::der {

// Elements one structure may hold in all, below any depth.
constexpr int kMaxElements = 4096;

// One element: tag, class, whether it is constructed, and where its content lies.
struct Element {
    int tag = 0;
    int cls = 0;
    bool constructed = false;
    const unsigned char* content = nullptr;
    long length = 0;
    const unsigned char* whole = nullptr; // the element with its header (and end-of-contents)
    long wholeLength = 0;
    bool ber = false; // read as BER: so are its children
};

// Reads the element at *p (at most `available` bytes) and moves *p past it; with ber, an
// indefinite length too (its content then ends before the end-of-contents).
bool readElement(const unsigned char** p, long available, Element* out, bool ber = false);
// The elements inside a constructed element; false when they do not fill it exactly or more
// than *budget are read.
bool children(const Element& parent, std::vector<Element>* out, int* budget);
// The one universal sequence the bytes hold. Nothing may follow it, except zero bytes when
// zeroPadding (a value written into a reserved space).
bool rootOf(const unsigned char* der, size_t size, Element* root, bool zeroPadding = false, bool ber = false);
// Whether the bytes start with a whole element that more bytes follow.
bool followedByMore(const unsigned char* der, size_t size, bool ber = false);

bool isUniversal(const Element& e, int tag);
bool isContext(const Element& e, int tag);
// Children of a universal sequence (or set); false otherwise.
bool sequence(const Element& e, std::vector<Element>* out);
bool set(const Element& e, std::vector<Element>* out);
// Children of a constructed context-specific element [tag].
bool tagged(const Element& e, int tag, std::vector<Element>* out);

std::string contentOf(const Element& e);
std::string wholeOf(const Element& e);
bool readInteger(const Element& e, int64_t* value);
// The content of a primitive universal element of that tag.
bool text(const Element& e, int tag, std::string* out);
// An OCTET STRING's bytes; read as BER, also one in pieces.
bool octets(const Element& e, std::string* out);
// The bits of a BIT STRING without unused bits.
bool bits(const Element& e, std::string* out);
// An OBJECT IDENTIFIER in dotted form.
bool objectId(const Element& e, std::string* out);

// The element in DER, as a verifier encodes again what it received: definite lengths in
// their shortest form, strings in pieces joined, children in their order. False when it does
// not read (or holds more than kMaxElements, or nests deeper than 30).
bool reencoded(const Element& e, std::string* out);

std::string header(int tag, size_t length);
std::string tlv(int tag, const std::string& content);

} // namespace kestrum::der
