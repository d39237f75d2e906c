// Reading OFD XML: element names without their prefix, numbers, boxes and matrices.
#pragma once

#include <mupdf/fitz.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace kestrum::ofd {

// Largest coordinate or length accepted anywhere, in millimetres (or unit-less for CTMs).
constexpr float kMaxCoord = 1.0e6f;

// Element name without its namespace prefix.
const char* localName(const pugi::xml_node& node);
bool isElement(const pugi::xml_node& node, const char* name);
// First child element with the given local name.
pugi::xml_node child(const pugi::xml_node& node, const char* name);
// Text of the first child element with the given local name, trimmed.
std::string childText(const pugi::xml_node& node, const char* name);
std::string trimmed(const char* text);

// Parses whitespace or comma separated numbers; stops at the first thing that is not one.
// At most maxCount values are read. Values that are not finite or out of range end the list.
// The number text starts with (plain decimals read directly, others as fz_strtof reads
// them); *end is text when there is none.
float readNumber(const char* text, char** end);
void parseNumbers(const char* text, std::vector<float>* out, size_t maxCount = 1u << 20);
// A DeltaX or DeltaY list, "a b g n v c" read as a, b, n copies of v, c; at most max values.
std::vector<float> expandDeltas(const char* text, size_t max);
// "x y w h" → rect in millimetres; false when malformed or absurd.
bool parseBox(const char* text, fz_rect* out);
// Origin (x, y) of a Boundary, whatever its extent; (0, 0) when unreadable.
fz_point boundaryOrigin(const pugi::xml_node& node);
// "a b c d e f" → matrix; false when malformed.
bool parseMatrix(const char* text, fz_matrix* out);
float attrFloat(const pugi::xml_node& node, const char* name, float fallback);
bool attrBool(const pugi::xml_node& node, const char* name, bool fallback);
// Positive unit ID, 0 when missing or malformed.
unsigned attrId(const pugi::xml_node& node, const char* name);
// Largest ID attribute of an element and everything below it.
unsigned largestId(const pugi::xml_node& root);

// The document as a UTF-8 part with an XML declaration, in a new buffer. Throws FzError.
fz_buffer* serialiseXml(fz_context* ctx, const pugi::xml_document& xml);

// Deepest element level a part keeps (the document element is level 1). Real documents stay far
// below it; deeper elements are dropped when a part is read and trees are never built past it,
// so that no walk, copy or removal of a tree (pugixml frees subtrees recursively) goes deeper.
constexpr int kMaxXmlDepth = 256;

// Level of a node: 1 for the document element, 0 for the document itself.
int depthOf(const pugi::xml_node& node);
// Element levels of a subtree, its top included: 1 for an element without element children.
int heightOf(const pugi::xml_node& node);
// Whether `levels` more levels of elements below node stay within kMaxXmlDepth.
bool roomBelow(const pugi::xml_node& node, int levels);

// What parsing the bytes builds, in bytes, counted before parsing: the text kept (converted to UTF-8),
// a node per element and text, a record per attribute. Never less than what parseXml allocates.
size_t xmlCost(const unsigned char* data, size_t size);
// The bytes of the longest start of the text that ends where markup starts (outside comments,
// sections and values) and builds at most limit as xmlCost counts it: size when all of it does, 0
// when no start does or the text is not UTF-8.
size_t xmlPrefixWithin(const unsigned char* data, size_t size, size_t limit);
// What a tree built in memory holds and would build again when its text is parsed, as xmlCost
// counts it, without writing the text (escapes aside): for trees being written.
size_t treeCost(const pugi::xml_node& node);
// The most one tree may build: text that would build more is not parsed.
constexpr size_t kMaxXmlTree = 256u << 20;

// Parses an XML buffer; false when it is not well-formed or would build more than limit.
// Elements deeper than kMaxXmlDepth are left out.
bool parseXml(const unsigned char* data, size_t size, pugi::xml_document* doc, size_t limit = kMaxXmlTree);
// As parseXml, for bytes whose cost the caller counted and allowed.
bool parseCountedXml(const unsigned char* data, size_t size, pugi::xml_document* doc);
// As parseCountedXml, for a start of a part that xmlPrefixWithin cut: the elements it leaves open
// are kept with what they hold up to the cut. False when it holds no element or is not
// well-formed up to its end.
bool parseCountedXmlStart(const unsigned char* data, size_t size, pugi::xml_document* doc);

} // namespace kestrum::ofd
