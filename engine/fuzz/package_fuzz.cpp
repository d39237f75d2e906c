// libFuzzer target: signed OFD packages whose entry names, duplicates and folder entries are
// mutated (a mutator of its own rewrites the ZIP structure), opened, drawn and verified. Whatever
// drawing read must have been verified by a signature or named among the parts the signatures
// leave out; otherwise the target stops.
#include "fuzz_document.h"

#include "DrawnCoverage.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

struct Item {
    std::string name;  // central directory
    std::string local; // local header
    std::string stored;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
};

uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(std::string& b, uint32_t v) { b += char(v & 0xFF); b += char((v >> 8) & 0xFF); }
void put32(std::string& b, uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); }

// The entries of a plain ZIP archive; false when it is none this mutator rewrites.
bool parse(const uint8_t* data, size_t size, std::vector<Item>* items)
{
    if (size < 22)
        return false;
    size_t end = size - 22;
    while (end > 0 && u32(data + end) != 0x06054b50)
        --end;
    if (u32(data + end) != 0x06054b50)
        return false;
    size_t p = u32(data + end + 16);
    const size_t count = u16(data + end + 10);
    for (size_t i = 0; i < count; ++i) {
        if (p + 46 > size || u32(data + p) != 0x02014b50)
            return false;
        Item item;
        item.method = u16(data + p + 10);
        item.crc = u32(data + p + 16);
        const uint32_t packed = u32(data + p + 20);
        item.size = u32(data + p + 24);
        const size_t n = u16(data + p + 28), extra = u16(data + p + 30), comment = u16(data + p + 32);
        const size_t header = u32(data + p + 42);
        if (p + 46 + n > size || header + 30 > size || u32(data + header) != 0x04034b50)
            return false;
        item.name.assign(reinterpret_cast<const char*>(data + p + 46), n);
        const size_t localName = u16(data + header + 26), localExtra = u16(data + header + 28);
        const size_t start = header + 30 + localName + localExtra;
        if (start + packed > size)
            return false;
        item.local.assign(reinterpret_cast<const char*>(data + header + 30), localName);
        item.stored.assign(reinterpret_cast<const char*>(data + start), packed);
        items->push_back(std::move(item));
        p += 46 + n + extra + comment;
    }
    return true;
}

std::string serialise(const std::vector<Item>& items)
{
    std::string zip, central;
    for (const Item& item : items) {
        const uint32_t offset = uint32_t(zip.size());
        const auto header = [&](const std::string& name) {
            std::string h;
            put16(h, 20);
            put16(h, 0x0800);
            put16(h, item.method);
            put16(h, 0);
            put16(h, 0x21);
            put32(h, item.crc);
            put32(h, uint32_t(item.stored.size()));
            put32(h, item.size);
            put16(h, uint32_t(name.size()));
            put16(h, 0);
            return h;
        };
        put32(zip, 0x04034b50);
        zip += header(item.local) + item.local + item.stored;
        put32(central, 0x02014b50);
        put16(central, 20);
        central += header(item.name);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += item.name;
    }
    const uint32_t at = uint32_t(zip.size());
    zip += central;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, uint32_t(items.size()));
    put16(zip, uint32_t(items.size()));
    put32(zip, uint32_t(central.size()));
    put32(zip, at);
    put16(zip, 0);
    return zip;
}

// Another spelling of the name that a reader might take for the same entry.
std::string respell(const std::string& name, unsigned how, std::mt19937& rng)
{
    std::string out = name;
    switch (how % 9) {
    case 0: // letter case
        for (char& c : out)
            if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2)
                c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        return out;
    case 1:
        return out + "/";
    case 2:
        return "/" + out;
    case 3:
        for (char& c : out)
            if (c == '/')
                c = '\\';
        return out;
    case 4: {
        const size_t slash = out.find('/');
        return slash == std::string::npos ? "./" + out : out.substr(0, slash) + "/./" + out.substr(slash + 1);
    }
    case 5: {
        const size_t slash = out.find('/');
        return slash == std::string::npos ? "x/../" + out : out.substr(0, slash) + "/x/../" + out.substr(slash + 1);
    }
    case 6: {
        const size_t slash = out.find('/');
        return slash == std::string::npos ? out : out.substr(0, slash) + "//" + out.substr(slash + 1);
    }
    case 7:
        return out;
    default:
        return out + std::string(1, '\0') + "x";
    }
}

// A changed copy of an entry's plain bytes, stored.
Item forged(const Item& original, std::mt19937& rng)
{
    Item item = original;
    if (item.method == 0) {
        if (!item.stored.empty())
            item.stored[rng() % item.stored.size()] ^= 0x20;
        item.stored += " ";
    } else {
        item.stored.clear(); // an empty stored entry
        item.method = 0;
    }
    item.size = uint32_t(item.stored.size());
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : item.stored) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    item.crc = crc ^ 0xFFFFFFFFu;
    return item;
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::vector<Item> items;
    std::mt19937 rng(seed);
    if (!parse(data, size, &items) || items.empty() || rng() % 8 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t at = rng() % items.size();
    const unsigned op = rng() % 5;
    if (op == 0 || op == 1) {
        // A second entry of another spelling, holding a changed copy or nothing, before or after.
        Item twin = op == 0 ? forged(items[at], rng) : items[at];
        if (op == 1) {
            twin.stored.clear();
            twin.size = 0;
            twin.crc = 0;
            twin.method = 0;
        }
        twin.name = twin.local = respell(items[at].name, rng(), rng);
        items.insert(items.begin() + long(rng() % 2 ? at : at + 1), twin);
    } else if (op == 2) {
        items[at].local = respell(items[at].name, rng(), rng);
    } else if (op == 3) {
        items[at].name = items[at].local = respell(items[at].name, rng(), rng);
    } else {
        std::swap(items[at], items[rng() % items.size()]);
    }
    const std::string zip = serialise(items);
    if (zip.size() > maxSize)
        return size;
    std::memcpy(data, zip.data(), zip.size());
    return zip.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace nsKestrum;
    static IPDFFactory* factory = CreateFactory();
    if (!factory)
        return 0;
    PdfAutoPtr<IPDFDocument> doc = fuzz::openDocument(factory, data, size);
    if (!doc)
        return 0;
    const std::string missed = coverage::drawnButNotCovered(factory, doc.get());
    if (!missed.empty()) {
        std::fprintf(stderr, "drawn but neither verified nor named as left out: %s\n", missed.c_str());
        std::abort();
    }
    doc->Close();
    return 0;
}
