#include "pdf-font-subset.h"

#include <cstring>
#include <map>
#include <string>

namespace kestrum::pdf {

namespace {

struct Table {
    uint32_t offset;
    uint32_t length;
};

uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t u32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put16(std::vector<uint8_t>* out, size_t at, uint16_t v)
{
    (*out)[at] = uint8_t(v >> 8);
    (*out)[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*out)[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

uint32_t checksum(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i += 4) {
        uint8_t b[4] = {0, 0, 0, 0};
        std::memcpy(b, p + i, std::min<size_t>(4, n - i));
        sum += u32(b);
    }
    return sum;
}

// Tables a PDF reader needs of a glyph program; layout tables are left out.
bool kept(const std::string& tag)
{
    static const char* const names[] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca",
                                        "maxp", "name", "OS/2", "post", "prep", "gasp", "vhea", "vmtx"};
    for (const char* n : names)
        if (tag == n)
            return true;
    return false;
}

} // namespace

std::vector<uint8_t> subsetTrueType(const uint8_t* data, size_t size, const std::set<int>& glyphs)
{
    if (!data || size < 12)
        return {};
    const uint32_t version = u32(data);
    if (version != 0x00010000 && version != 0x74727565 /* true */)
        return {};
    const uint16_t numTables = u16(data + 4);
    if (size < 12 + size_t(numTables) * 16)
        return {};
    std::map<std::string, Table> tables;
    for (uint16_t i = 0; i < numTables; ++i) {
        const uint8_t* rec = data + 12 + size_t(i) * 16;
        const Table t{u32(rec + 8), u32(rec + 12)};
        if (t.offset > size || t.length > size - t.offset)
            return {};
        tables[std::string(reinterpret_cast<const char*>(rec), 4)] = t;
    }
    for (const char* need : {"head", "maxp", "loca", "glyf"})
        if (!tables.count(need))
            return {};
    const Table head = tables["head"], maxp = tables["maxp"], loca = tables["loca"], glyf = tables["glyf"];
    if (head.length < 54 || maxp.length < 6)
        return {};
    const bool longLoca = u16(data + head.offset + 50) != 0;
    const uint32_t numGlyphs = u16(data + maxp.offset + 4);
    if (loca.length < (numGlyphs + 1) * (longLoca ? 4u : 2u))
        return {};
    auto glyphRange = [&](uint32_t gid, uint32_t* start, uint32_t* end) {
        const uint8_t* l = data + loca.offset;
        *start = longLoca ? u32(l + gid * 4) : uint32_t(u16(l + gid * 2)) * 2;
        *end = longLoca ? u32(l + gid * 4 + 4) : uint32_t(u16(l + gid * 2 + 2)) * 2;
        return *start <= *end && *end <= glyf.length;
    };

    // The glyphs asked for, glyph 0, and every component of the composites among them.
    std::set<uint32_t> used{0};
    std::vector<uint32_t> todo;
    for (int g : glyphs)
        if (g >= 0 && uint32_t(g) < numGlyphs)
            todo.push_back(uint32_t(g));
    while (!todo.empty()) {
        const uint32_t gid = todo.back();
        todo.pop_back();
        if (!used.insert(gid).second && gid != 0)
            continue;
        uint32_t start, end;
        if (!glyphRange(gid, &start, &end) || end - start < 10)
            continue;
        const uint8_t* g = data + glyf.offset + start;
        const uint8_t* limit = data + glyf.offset + end;
        if (int16_t(u16(g)) >= 0)
            continue;
        const uint8_t* p = g + 10;
        for (int n = 0; n < 1024 && p + 4 <= limit; ++n) {
            const uint16_t flags = u16(p);
            const uint16_t component = u16(p + 2);
            if (component < numGlyphs && !used.count(component))
                todo.push_back(component);
            p += 4 + ((flags & 1) ? 4 : 2);
            if (flags & 8)
                p += 2;
            else if (flags & 0x40)
                p += 4;
            else if (flags & 0x80)
                p += 8;
            if (!(flags & 0x20))
                break;
        }
    }

    std::vector<uint8_t> newGlyf;
    std::vector<uint8_t> newLoca((numGlyphs + 1) * 4, 0);
    for (uint32_t gid = 0; gid < numGlyphs; ++gid) {
        put32(&newLoca, gid * 4, uint32_t(newGlyf.size()));
        uint32_t start, end;
        if (used.count(gid) && glyphRange(gid, &start, &end)) {
            newGlyf.insert(newGlyf.end(), data + glyf.offset + start, data + glyf.offset + end);
            while (newGlyf.size() % 4)
                newGlyf.push_back(0);
        }
    }
    put32(&newLoca, numGlyphs * 4, uint32_t(newGlyf.size()));

    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    for (const auto& t : tables) {
        if (!kept(t.first))
            continue;
        if (t.first == "glyf")
            out.emplace_back(t.first, newGlyf);
        else if (t.first == "loca")
            out.emplace_back(t.first, newLoca);
        else
            out.emplace_back(t.first, std::vector<uint8_t>(data + t.second.offset, data + t.second.offset + t.second.length));
    }
    for (auto& t : out) {
        if (t.first == "head") {
            put16(&t.second, 50, 1); // long loca offsets
            put32(&t.second, 8, 0);  // checksum adjustment
        }
    }

    const uint16_t count = uint16_t(out.size());
    uint16_t entrySelector = 0;
    while ((2u << entrySelector) <= count)
        ++entrySelector;
    const uint16_t searchRange = uint16_t(16u << entrySelector);
    std::vector<uint8_t> font(12 + size_t(count) * 16, 0);
    put32(&font, 0, 0x00010000);
    put16(&font, 4, count);
    put16(&font, 6, searchRange);
    put16(&font, 8, entrySelector);
    put16(&font, 10, uint16_t(count * 16 - searchRange));
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t rec = 12 + i * 16;
        std::memcpy(font.data() + rec, out[i].first.data(), 4);
        put32(&font, rec + 4, checksum(out[i].second.data(), out[i].second.size()));
        put32(&font, rec + 8, uint32_t(font.size()));
        put32(&font, rec + 12, uint32_t(out[i].second.size()));
        font.insert(font.end(), out[i].second.begin(), out[i].second.end());
        while (font.size() % 4)
            font.push_back(0);
    }
    return font;
}

} // namespace kestrum::pdf
