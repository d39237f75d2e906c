#include "ofd/ofd-xml.h"

#include "core/fz-call.h"
#include "core/strings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kestrum::ofd {

const char* localName(const pugi::xml_node& node)
{
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isElement(const pugi::xml_node& node, const char* name)
{
    return node.type() == pugi::node_element && std::strcmp(localName(node), name) == 0;
}

pugi::xml_node child(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (isElement(c, name))
            return c;
    }
    return {};
}

std::string trimmed(const char* text)
{
    if (!text)
        return {};
    const char* b = text;
    while (*b == ' ' || *b == '\t' || *b == '\r' || *b == '\n')
        ++b;
    const char* e = b + std::strlen(b);
    while (e > b && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n'))
        --e;
    return std::string(b, e);
}

std::string childText(const pugi::xml_node& node, const char* name)
{
    return trimmed(child(node, name).child_value());
}

static bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

float readNumber(const char* text, char** end)
{
    static constexpr double kTens[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++count)
        digits = digits * 10 + uint64_t(*p - '0');
    if (*p == '.') {
        for (++p; *p >= '0' && *p <= '9'; ++p, ++count, ++decimals)
            digits = digits * 10 + uint64_t(*p - '0');
    }
    // Exponents, long digit strings and anything odd go the careful way.
    if (count == 0 || count > 18 || *p == 'e' || *p == 'E' || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))
        return fz_strtof(text, end);
    *end = const_cast<char*>(p);
    const double v = double(digits) / kTens[decimals];
    return float(negative ? -v : v);
}

void parseNumbers(const char* text, std::vector<float>* out, size_t maxCount)
{
    out->clear();
    if (!text)
        return;
    const char* p = text;
    while (out->size() < maxCount) {
        while (isSeparator(*p))
            ++p;
        if (!*p)
            break;
        char* end = nullptr;
        const float v = readNumber(p, &end);
        if (end == p || !std::isfinite(v) || std::fabs(v) > kMaxCoord)
            break;
        out->push_back(v);
        p = end;
    }
}

std::vector<float> expandDeltas(const char* text, size_t max)
{
    std::vector<float> out;
    const char* p = text;
    auto skip = [&]() {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',')
            ++p;
    };
    auto number = [&](float* v) -> bool {
        skip();
        char* end = nullptr;
        *v = readNumber(p, &end);
        if (end == p || !std::isfinite(*v) || std::fabs(*v) > kMaxCoord)
            return false;
        p = end;
        return true;
    };
    while (p && out.size() < max) {
        skip();
        if (!*p)
            break;
        if (*p == 'g' || *p == 'G') {
            ++p;
            float n = 0, v = 0;
            if (!number(&n) || !number(&v) || n < 0)
                break;
            const size_t count = std::min(size_t(n), max - out.size());
            out.insert(out.end(), count, v);
        } else {
            float v = 0;
            if (!number(&v))
                break;
            out.push_back(v);
        }
    }
    return out;
}

bool parseBox(const char* text, fz_rect* out)
{
    std::vector<float> v;
    parseNumbers(text, &v, 4);
    if (v.size() != 4 || v[2] < 0 || v[3] < 0)
        return false;
    *out = fz_make_rect(v[0], v[1], v[0] + v[2], v[1] + v[3]);
    return true;
}

fz_point boundaryOrigin(const pugi::xml_node& node)
{
    std::vector<float> v;
    parseNumbers(node.attribute("Boundary").value(), &v, 4);
    return v.size() >= 2 ? fz_make_point(v[0], v[1]) : fz_make_point(0, 0);
}

bool parseMatrix(const char* text, fz_matrix* out)
{
    std::vector<float> v;
    parseNumbers(text, &v, 6);
    if (v.size() != 6)
        return false;
    *out = fz_make_matrix(v[0], v[1], v[2], v[3], v[4], v[5]);
    return true;
}

float attrFloat(const pugi::xml_node& node, const char* name, float fallback)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return fallback;
    const char* p = a.value();
    while (isSeparator(*p))
        ++p;
    char* end = nullptr;
    const float v = readNumber(p, &end);
    return end == p || !std::isfinite(v) || std::fabs(v) > kMaxCoord ? fallback : v;
}

bool attrBool(const pugi::xml_node& node, const char* name, bool fallback)
{
    const pugi::xml_attribute a = node.attribute(name);
    if (!a)
        return fallback;
    const std::string v = trimmed(a.value());
    if (v == "true" || v == "1")
        return true;
    if (v == "false" || v == "0")
        return false;
    return fallback;
}

unsigned attrId(const pugi::xml_node& node, const char* name)
{
    const std::string v = trimmed(node.attribute(name).value());
    if (v.empty() || v.size() > 10)
        return 0;
    unsigned long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + unsigned(c - '0');
    }
    return n > 0xffffffffull ? 0 : unsigned(n);
}

int depthOf(const pugi::xml_node& node)
{
    int depth = 0;
    for (pugi::xml_node n = node; n && n.type() != pugi::node_document; n = n.parent())
        ++depth;
    return depth;
}

namespace {

// Calls visit(node, depth) for the nodes below top in document order, depth 1 for top's children,
// without recursion; the children of a node are skipped when visit answers false.
template <class Visit>
void walkBelow(const pugi::xml_node& top, Visit visit)
{
    int depth = 1;
    for (pugi::xml_node n = top.first_child(); n;) {
        if (visit(n, depth) && n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (n != top && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        n = n == top ? pugi::xml_node() : n.next_sibling();
    }
}

// Removes a subtree leaves first: pugixml frees the children of a removed node recursively.
void removeTree(pugi::xml_node top)
{
    pugi::xml_node n = top;
    for (;;) {
        while (n.last_child())
            n = n.last_child();
        if (n == top)
            break;
        pugi::xml_node parent = n.parent();
        parent.remove_child(n);
        n = parent;
    }
    top.parent().remove_child(top);
}

} // namespace

int heightOf(const pugi::xml_node& node)
{
    if (node.type() != pugi::node_element)
        return 0;
    int height = 1;
    walkBelow(node, [&](const pugi::xml_node& n, int depth) {
        if (n.type() == pugi::node_element)
            height = std::max(height, depth + 1);
        return true;
    });
    return height;
}

bool roomBelow(const pugi::xml_node& node, int levels)
{
    return levels >= 0 && depthOf(node) + levels <= kMaxXmlDepth;
}

namespace {

// What pugixml allocates per node and per attribute (64-bit builds).
constexpr size_t kNodeBytes = 64;
constexpr size_t kAttributeBytes = 40;

bool blank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Position of needle at or after from; size when there is none.
size_t findIn(const unsigned char* data, size_t size, size_t from, const char* needle)
{
    const size_t n = std::strlen(needle);
    for (size_t at = from; at + n <= size;) {
        const void* hit = std::memchr(data + at, needle[0], size - at);
        if (!hit)
            break;
        at = size_t(static_cast<const unsigned char*>(hit) - data);
        if (at + n <= size && std::memcmp(data + at, needle, n) == 0)
            return at;
        ++at;
    }
    return size;
}

bool startsWith(const unsigned char* data, size_t size, size_t at, const char* text)
{
    const size_t n = std::strlen(text);
    return at + n <= size && std::memcmp(data + at, text, n) == 0;
}

// Whether the text is UTF-8 as pugixml reads it: no byte order mark of UTF-16 or UTF-32, no NUL, and
// no encoding other than UTF-8 declared.
bool readsAsUtf8(const unsigned char* data, size_t size)
{
    const size_t head = std::min<size_t>(size, 512);
    if (std::memchr(data, 0, head) || (size >= 2 && (data[0] == 0xFE || data[0] == 0xFF)))
        return false;
    // The declaration, when the text opens with one, may name another encoding.
    const size_t open = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF ? 3 : 0;
    if (!startsWith(data, head, open, "<?xml"))
        return true;
    const size_t end = findIn(data, head, open, "?>");
    const size_t declared = findIn(data, end, open, "encoding");
    if (declared == end)
        return true;
    size_t at = declared + 8;
    while (at < end && (blank(data[at]) || data[at] == '=' || data[at] == '"' || data[at] == '\''))
        ++at;
    std::string name;
    for (; at < end && name.size() < 16 && data[at] != '"' && data[at] != '\'' && !blank(data[at]); ++at)
        name += char(data[at] >= 'A' && data[at] <= 'Z' ? data[at] - 'A' + 'a' : data[at]);
    return name == "utf-8" || name == "utf8";
}

// What parsing builds once n nodes and attributes were met in the first bytes.
size_t costOf(size_t bytes, size_t nodes, size_t attributes)
{
    return bytes + nodes * kNodeBytes + attributes * kAttributeBytes;
}

// Walks UTF-8 text as pugixml builds it, counting nodes and attributes; at each '<' that starts
// markup outside comments, sections and values, calls atMarkup(at, nodes, attributes) with what
// the text before it builds, and stops when it answers false. Answers the nodes and attributes of
// the whole text.
template <class AtMarkup>
void scanXml(const unsigned char* data, size_t size, size_t* nodesOut, size_t* attributesOut, AtMarkup atMarkup)
{
    size_t nodes = 1, attributes = 0;
    for (size_t i = 0; i < size;) {
        if (data[i] != '<') {
            // A text up to the next tag: a node unless blank, and a lone blank child is kept too.
            const void* next = std::memchr(data + i, '<', size - i);
            const size_t end = next ? size_t(static_cast<const unsigned char*>(next) - data) : size;
            bool empty = true;
            for (size_t k = i; k < end && empty; ++k)
                empty = blank(data[k]);
            if (!empty || (end + 1 < size && data[end + 1] == '/'))
                ++nodes;
            i = end;
            continue;
        }
        if (!atMarkup(i, nodes, attributes))
            break;
        if (startsWith(data, size, i, "<!--")) {
            i = std::min(size, findIn(data, size, i + 4, "-->") + 3);
            continue;
        }
        if (startsWith(data, size, i, "<![CDATA[")) {
            ++nodes;
            i = std::min(size, findIn(data, size, i + 9, "]]>") + 3);
            continue;
        }
        if (i + 1 < size && (data[i + 1] == '/' || data[i + 1] == '?' || data[i + 1] == '!')) {
            // End tags, declarations and instructions build nothing; what follows their first '>'
            // is counted as if it were content.
            const void* close = std::memchr(data + i, '>', size - i);
            i = close ? size_t(static_cast<const unsigned char*>(close) - data) + 1 : size;
            continue;
        }
        // A start tag: its attributes up to the '>' outside their values.
        ++nodes;
        for (++i; i < size && data[i] != '>'; ++i) {
            if (data[i] == '"' || data[i] == '\'') {
                const void* quote = std::memchr(data + i + 1, data[i], size - i - 1);
                i = quote ? size_t(static_cast<const unsigned char*>(quote) - data) : size;
            } else if (data[i] == '=') {
                ++attributes;
            }
        }
        ++i;
    }
    *nodesOut = nodes;
    *attributesOut = attributes;
}

} // namespace

size_t xmlCost(const unsigned char* data, size_t size)
{
    if (!data || !size)
        return 0;
    size_t nodes = 1, attributes = 0;
    if (!readsAsUtf8(data, size)) {
        // Read after conversion: every '<' may open an element after a text, every '=' end an
        // attribute's name, and the text kept may be twice as long.
        for (size_t i = 0; i < size; ++i) {
            nodes += data[i] == '<' ? 2 : 0;
            attributes += data[i] == '=' ? 1 : 0;
        }
        return size + costOf(size, nodes, attributes);
    }
    scanXml(data, size, &nodes, &attributes, [](size_t, size_t, size_t) { return true; });
    return costOf(size, nodes, attributes);
}

size_t xmlPrefixWithin(const unsigned char* data, size_t size, size_t limit)
{
    if (!data || !size || !readsAsUtf8(data, size))
        return 0;
    size_t cut = 0, nodes = 0, attributes = 0;
    bool stopped = false;
    scanXml(data, size, &nodes, &attributes, [&](size_t at, size_t metNodes, size_t metAttributes) {
        stopped = costOf(at, metNodes, metAttributes) > limit;
        cut = stopped ? cut : at;
        return !stopped;
    });
    return !stopped && costOf(size, nodes, attributes) <= limit ? size : cut;
}

size_t treeCost(const pugi::xml_node& node)
{
    size_t cost = 0;
    std::vector<pugi::xml_node> todo{node};
    while (!todo.empty()) {
        const pugi::xml_node n = todo.back();
        todo.pop_back();
        const size_t name = std::strlen(n.name());
        // Its start and end tags, or its text.
        cost += kNodeBytes + (n.type() == pugi::node_element ? 2 * name + 5 : std::strlen(n.value()));
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            cost += kAttributeBytes + std::strlen(a.name()) + std::strlen(a.value()) + 4;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            todo.push_back(c);
    }
    return cost;
}

bool parseXml(const unsigned char* data, size_t size, pugi::xml_document* doc, size_t limit)
{
    return data && size && xmlCost(data, size) <= limit && parseCountedXml(data, size, doc);
}

namespace {

// Parses the bytes, or a start of a part cut where markup starts: pugixml keeps what it built
// when the text ends with elements left open, which is all that is wrong with such a start.
bool loadXml(const unsigned char* data, size_t size, pugi::xml_document* doc, bool start)
{
    if (!data || !size)
        return false;
    // A text of one space is content in OFD: keep lone whitespace text nodes.
    const pugi::xml_parse_result r =
        doc->load_buffer(data, size, pugi::parse_default | pugi::parse_ws_pcdata_single, pugi::encoding_auto);
    // Elements left open are found at the end of the text (the offset of its last byte).
    const bool cut = start && r.status == pugi::status_end_element_mismatch && size_t(r.offset) + 1 >= size;
    if ((!r && !cut) || !doc->document_element()) {
        doc->reset();
        return false;
    }
    walkBelow(*doc, [](const pugi::xml_node& n, int depth) {
        if (depth < kMaxXmlDepth)
            return true;
        for (pugi::xml_node c = n.first_child(); c;) {
            const pugi::xml_node next = c.next_sibling();
            if (c.type() == pugi::node_element)
                removeTree(c);
            c = next;
        }
        return false;
    });
    return true;
}

} // namespace

bool parseCountedXml(const unsigned char* data, size_t size, pugi::xml_document* doc)
{
    return loadXml(data, size, doc, false);
}

bool parseCountedXmlStart(const unsigned char* data, size_t size, pugi::xml_document* doc)
{
    return loadXml(data, size, doc, true);
}

namespace {

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

} // namespace

fz_buffer* serialiseXml(fz_context* ctx, const pugi::xml_document& xml)
{
    StringWriter writer;
    writer.text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return fzCall(ctx, [&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(writer.text.data()),
                                              writer.text.size());
    });
}

unsigned largestId(const pugi::xml_node& root)
{
    struct Walker : pugi::xml_tree_walker {
        unsigned largest = 0;
        bool for_each(pugi::xml_node& node) override
        {
            const unsigned id = attrId(node, "ID");
            largest = id > largest ? id : largest;
            return true;
        }
    } walker;
    pugi::xml_node start = root;
    start.traverse(walker);
    const unsigned own = attrId(root, "ID");
    return own > walker.largest ? own : walker.largest;
}

} // namespace kestrum::ofd
