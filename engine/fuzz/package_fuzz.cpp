// libFuzzer target: signed OFD packages whose entry names, duplicates and folder entries, and
// whose ZIP layout (prefixes, second archives, ZIP64 end records, entries no record names, lying
// counts and sizes, encrypted flags, data descriptors, overlapping entries, an entry hidden after
// another's deflate stream, names other readers decode as another's: cp437, GBK, GB18030, NFD) are mutated
// by a mutator of its own, opened, drawn and verified. Whatever drawing read must have been verified by
// a signature or named among the parts the signatures leave out, and everything read or verified
// must read alike in other ZIP readers (ZipOracles.h); otherwise the target stops.
#include "fuzz_document.h"

#include "DrawnCoverage.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

struct Item {
    std::string name;  // central directory
    std::string local; // local header
    std::string stored;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t size = 0;
    uint16_t flags = 0x0800;
    bool described = false;  // CRC and sizes in a data descriptor after the data
    unsigned leftOut = 7;    // described: which of CRC (1), stored (2) and plain size (4) the local header leaves 0
    bool lies = false;       // the local header (or descriptor) states another stored size (or CRC)
    bool swallows = false;   // the stored bytes take in the next entry's header and data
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
        item.flags = u16(data + p + 8) & ~0x0008;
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

// An entry's local header, or its central record (at offset).
std::string header(const Item& item, bool central, uint32_t offset)
{
    const std::string& name = central ? item.name : item.local;
    const auto blank = [&](unsigned field) { return item.described && !central && (item.leftOut & field); };
    std::string h;
    put32(h, central ? 0x02014b50 : 0x04034b50);
    if (central)
        put16(h, 20);
    put16(h, 20);
    put16(h, item.flags | (item.described ? 0x0008 : 0));
    put16(h, item.method);
    put16(h, 0);
    put16(h, 0x21);
    put32(h, blank(1) ? 0 : item.crc);
    put32(h, blank(2) ? 0 : uint32_t(item.stored.size()) + (item.lies && !central ? 1 : 0));
    put32(h, blank(4) ? 0 : item.size);
    put16(h, uint32_t(name.size()));
    put16(h, 0);
    if (central) {
        put16(h, 0);
        put16(h, 0);
        put16(h, 0);
        put32(h, 0);
        put32(h, offset);
    }
    return h + name;
}

// Entries laid end to end from base, and the central records naming them there.
struct Laid {
    std::string entries;
    std::string central;
};

Laid lay(const std::vector<Item>& items, uint32_t base = 0)
{
    Laid out;
    for (size_t i = 0; i < items.size(); ++i) {
        Item item = items[i];
        const uint32_t offset = base + uint32_t(out.entries.size());
        if (item.swallows && i + 1 < items.size()) {
            const std::string next = header(items[i + 1], false, 0) + items[i + 1].stored;
            const uint32_t nextAt = offset + uint32_t(header(item, false, 0).size() + item.stored.size());
            item.stored += next;
            out.central += header(item, true, offset) + header(items[i + 1], true, nextAt);
            out.entries += header(item, false, 0) + item.stored;
            ++i;
            continue;
        }
        out.central += header(item, true, offset);
        out.entries += header(item, false, 0) + item.stored;
        if (item.described) {
            put32(out.entries, 0x08074b50);
            put32(out.entries, item.crc ^ (item.lies ? 1 : 0));
            put32(out.entries, uint32_t(item.stored.size()));
            put32(out.entries, item.size);
        }
    }
    return out;
}

std::string endRecord(uint32_t count, uint32_t size, uint32_t offset, const std::string& comment = std::string())
{
    std::string e;
    put32(e, 0x06054b50);
    put16(e, 0);
    put16(e, 0);
    put16(e, count);
    put16(e, count);
    put32(e, size);
    put32(e, offset);
    put16(e, uint32_t(comment.size()));
    return e + comment;
}

// A ZIP64 end record at `at` for a directory of count records, size bytes at offset, and its locator.
std::string zip64End(uint32_t at, uint32_t count, uint32_t size, uint32_t offset)
{
    std::string e;
    put32(e, 0x06064b50);
    for (const uint32_t v : {44u, 0u})
        put32(e, v);
    put16(e, 45);
    put16(e, 45);
    for (const uint32_t v : {0u, 0u, count, 0u, count, 0u, size, 0u, offset, 0u})
        put32(e, v);
    put32(e, 0x07064b50);
    for (const uint32_t v : {0u, at, 0u, 1u})
        put32(e, v);
    return e;
}

std::string serialise(const std::vector<Item>& items)
{
    const Laid laid = lay(items);
    return laid.entries + laid.central
        + endRecord(uint32_t(items.size()), uint32_t(laid.central.size()), uint32_t(laid.entries.size()));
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

// Raw deflate of the bytes; empty when it fails.
std::string deflated(const std::string& plain)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    std::string out(deflateBound(&z, uLong(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = uInt(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    const bool ended = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return ended ? out : std::string();
}

// The name another reader may read as this one: its cp437, GBK or GB18030 bytes without the UTF-8
// flag, or its NFD with it. A name of ASCII alone gets a letter beyond it first.
bool twinName(Item* item, unsigned how, std::mt19937& rng, std::string* name, uint16_t* flags)
{
    if (std::all_of(item->name.begin(), item->name.end(), [](char c) { return (c & 0x80) == 0; })) {
        const size_t slash = item->name.rfind('/');
        const char* const letters[] = {u8"\u00e9", u8"\u9875", u8"\u00c5", u8"\U00020BB7"};
        item->name.insert(slash == std::string::npos ? 0 : slash + 1, letters[rng() % 4]);
        item->local = item->name;
    }
    *flags = how % 4 == 2 ? 0x0800 : 0;
    switch (how % 4) {
    case 0:
        return ziporacle::names::toCp437(item->name, name);
    case 1:
        return ziporacle::names::toGbk(item->name, name);
    case 2:
        *name = ziporacle::names::nfd(item->name);
        return *name != item->name;
    default:
        return ziporacle::names::convert("GB18030", "UTF-8", item->name, name) && *name != item->name;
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

// The entries laid out otherwise: a prefix, a second archive, ZIP64 end records, an entry no
// record names, or an end record stating other counts and sizes.
std::string laidOut(const std::vector<Item>& items, size_t at, unsigned op, std::mt19937& rng)
{
    std::vector<Item> other = items;
    other[at] = forged(items[at], rng);
    const Laid base = lay(items);
    const uint32_t n = uint32_t(items.size());
    const uint32_t dir = uint32_t(base.entries.size());
    const uint32_t length = uint32_t(base.central.size());
    const std::string first = base.entries + base.central + endRecord(n, length, dir);
    switch (op) {
    case 5: { // a prefix, offsets counting it or not
        const std::string prefix = header(other[at], false, 0) + other[at].stored;
        if (rng() % 2)
            return prefix + first;
        const Laid laid = lay(items, uint32_t(prefix.size()));
        return prefix + laid.entries + laid.central + endRecord(n, length, uint32_t(prefix.size()) + dir);
    }
    case 6: { // a second archive: its own offsets, its directory offset the first one's, or offsets counting the first
        if (rng() % 2) {
            const Laid second = lay(other);
            if (second.entries.size() > dir)
                return std::string();
            return first + second.entries + std::string(dir - second.entries.size(), '\0') + second.central
                + endRecord(n, uint32_t(second.central.size()), dir);
        }
        const Laid second = lay(other, uint32_t(first.size()));
        return first + second.entries + second.central
            + endRecord(n, uint32_t(second.central.size()), uint32_t(first.size() + second.entries.size()));
    }
    case 7: { // ZIP64 end records: agreeing, naming another directory, or one before them
        const unsigned how = rng() % 3;
        if (how == 0)
            return base.entries + base.central + zip64End(dir + length, n, length, dir)
                + endRecord(rng() % 2 ? 0xFFFF : n, length, dir);
        const Laid second = lay(other, dir + length);
        const uint32_t secondDir = dir + length + uint32_t(second.entries.size());
        const uint32_t end64 = secondDir + uint32_t(second.central.size());
        return base.entries + base.central + second.entries + second.central
            + (how == 1 ? zip64End(end64, n, uint32_t(second.central.size()), secondDir) : zip64End(end64, n, length, dir))
            + endRecord(n, length, dir);
    }
    default: { // an entry no record names, after the last or after this one; or lying counts and sizes
        const unsigned how = rng() % 4;
        if (how == 0) {
            const std::string extra = header(other[at], false, 0) + other[at].stored;
            return base.entries + extra + base.central + endRecord(n, length, dir + uint32_t(extra.size()));
        }
        if (how == 1) {
            std::vector<Item> before(items.begin(), items.begin() + long(at) + 1);
            const Laid head = lay(before);
            const std::string extra = header(other[at], false, 0) + other[at].stored;
            std::vector<Item> after(items.begin() + long(at) + 1, items.end());
            const Laid tail = lay(after, uint32_t(head.entries.size() + extra.size()));
            return head.entries + extra + tail.entries + head.central + tail.central
                + endRecord(n, length, uint32_t(head.entries.size() + extra.size() + tail.entries.size()));
        }
        const int delta = int(rng() % 93) - 46;
        return base.entries + base.central
            + (how == 2 ? endRecord(uint32_t(int(n) + (delta % 3)), length, dir)
                        : endRecord(n, uint32_t(int(length) + delta), dir));
    }
    }
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::vector<Item> items;
    std::mt19937 rng(seed);
    if (!parse(data, size, &items) || items.empty() || rng() % 8 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t at = rng() % items.size();
    const unsigned op = rng() % 15;
    std::string zip;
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
    } else if (op == 4) {
        std::swap(items[at], items[rng() % items.size()]);
    } else if (op <= 8) {
        zip = laidOut(items, at, op, rng);
    } else if (op == 9) {
        items[at].flags |= 0x0001; // encrypted
    } else if (op == 10) {
        // CRC and sizes after the data of every deflated entry, or of this one, the local header
        // leaving some of them 0 (libarchive leaves CRC and stored size); one may lie.
        const bool every = rng() % 2;
        const unsigned leftOut = rng() % 8;
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].described = every ? items[i].method == 8 : i == at;
            items[i].leftOut = leftOut;
        }
        items[at].lies = rng() % 4 == 0;
    } else if (op == 11) {
        items[at].lies = true; // the local header states another stored size
    } else if (op == 12) {
        items[at].swallows = true;
    } else if (op == 13) {
        // A forged copy of this entry's whole local entry after another entry's deflate stream,
        // inside its stated stored size: readers that stream read on there.
        const size_t carrier = rng() % items.size();
        Item& c = items[carrier];
        if (c.method == 0) {
            const std::string packed = deflated(c.stored);
            if (packed.empty())
                return size;
            c.stored = packed;
            c.method = 8;
        }
        const Item hidden = forged(items[at], rng);
        c.stored += header(hidden, false, 0) + hidden.stored;
    } else {
        // A forged twin whose name readers that decode names otherwise read as this one's.
        std::string name;
        uint16_t flags = 0;
        if (!twinName(&items[at], rng(), rng, &name, &flags))
            return size;
        Item twin = forged(items[at], rng);
        twin.name = twin.local = name;
        twin.flags = flags;
        items.insert(items.begin() + long(rng() % 2 ? at : at + 1), twin);
    }
    if (zip.empty())
        zip = serialise(items);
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
    const std::string archive(reinterpret_cast<const char*>(data), size);
    const std::string missed = coverage::drawnButNotCovered(factory, doc.get(), nullptr, &archive);
    if (!missed.empty()) {
        std::fprintf(stderr, "drawn but neither verified nor named as left out, or read otherwise: %s\n",
                     missed.c_str());
        std::abort();
    }
    doc->Close();
    return 0;
}
