/*
 * Cuts a TrueType program down to a set of glyphs, in two ways that share their reading and
 * writing. Program::read checks the table directory and must succeed before the other methods run,
 * since they index the data by what it checked. closure() then widens the glyph set by the
 * components of composites, new 'glyf' and 'loca' tables are built from it, and assemble() writes
 * the tables out behind a fresh directory. subsetTrueType leaves glyph numbers alone and empties
 * the other outlines; compactTrueType renumbers, and so also rewrites component references,
 * metrics and the tables that count glyphs.
 */
#include "pdf-font-subset.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace kestrum::pdf {

namespace {

// A table's place in the program, counted from its first byte. Program::read stores only those
// lying wholly inside the data.
struct Table {
    uint32_t offset;
    uint32_t length;
};

// Big-endian, as TrueType stores its numbers: bytes 01 02 give 258. The caller sees to it that
// both bytes exist.
uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t u32(const uint8_t* p)
{
    // The casts come before the shifts because a byte is promoted to int, and one of 0x80 or more
    // shifted by 24 would not fit there.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put16(std::vector<uint8_t>* out, size_t at, uint16_t v)
{
    (*out)[at] = uint8_t(v >> 8);
    (*out)[at + 1] = uint8_t(v);
}

// Overwrites four bytes that must already be there; the vector does not grow.
void put32(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        (*out)[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Sum of the big-endian 32-bit words, wrapping at 2^32, with a short last word filled up with
// zeros. The bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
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
    // Tags have exactly four characters, so the space in "cvt " counts in the comparison.
    static const char* const names[] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca",
                                        "maxp", "name", "OS/2", "post", "prep", "gasp", "vhea", "vmtx"};
    for (const char* n : names)
        if (tag == n)
            return true;
    return false;
}

// A TrueType program read for subsetting: its tables and glyph locations.
struct Program {
    // Borrowed: the caller's bytes must outlive the Program.
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::map<std::string, Table> tables;
    Table glyf{0, 0}, loca{0, 0};
    bool longLoca = false;
    uint32_t numGlyphs = 0;

    // Fills the fields from the table directory; false leaves them partly set, so the Program must
    // not be used then.
    bool read(const uint8_t* d, size_t n)
    {
        data = d;
        size = n;
        if (!data || size < 12)
            return false;
        const uint32_t version = u32(data);
        // An OpenType program with CFF outlines ("OTTO") or a font collection ("ttcf") starts
        // otherwise and is refused.
        if (version != 0x00010000 && version != 0x74727565 /* true */)
            return false;
        const uint16_t numTables = u16(data + 4);
        // A header of 12 bytes, then 16 for each table: 10 tables need 172 bytes.
        if (size < 12 + size_t(numTables) * 16)
            return false;
        for (uint16_t i = 0; i < numTables; ++i) {
            const uint8_t* rec = data + 12 + size_t(i) * 16;
            const Table t{u32(rec + 8), u32(rec + 12)};
            // Compared by subtraction because offset + length could wrap in 32 bits; the first
            // test keeps size - offset from wrapping in turn.
            if (t.offset > size || t.length > size - t.offset)
                return false;
            // If a tag comes twice, the later record replaces the earlier one.
            tables[std::string(reinterpret_cast<const char*>(rec), 4)] = t;
        }
        for (const char* need : {"head", "maxp", "loca", "glyf"})
            if (!tables.count(need))
                return false;
        const Table head = tables["head"], maxp = tables["maxp"];
        loca = tables["loca"];
        glyf = tables["glyf"];
        // These lengths cover the fields read below and those that the two subset functions
        // overwrite in copies of the tables.
        if (head.length < 54 || maxp.length < 6)
            return false;
        longLoca = u16(data + head.offset + 50) != 0;
        numGlyphs = u16(data + maxp.offset + 4);
        // 'loca' has one entry more than there are glyphs, as a glyph ends where the next one
        // starts: 100 glyphs with short offsets need 202 bytes.
        return loca.length >= (numGlyphs + 1) * (longLoca ? 4u : 2u);
    }

    // Where a glyph's outline lies within 'glyf'. Short offsets are stored halved, so 50 means
    // byte 100. Equal start and end mean an empty glyph, which is valid. gid must be below
    // numGlyphs, since 'loca' is not checked again here.
    bool glyphRange(uint32_t gid, uint32_t* start, uint32_t* end) const
    {
        const uint8_t* l = data + loca.offset;
        *start = longLoca ? u32(l + gid * 4) : uint32_t(u16(l + gid * 2)) * 2;
        *end = longLoca ? u32(l + gid * 4 + 4) : uint32_t(u16(l + gid * 2 + 2)) * 2;
        return *start <= *end && *end <= glyf.length;
    }

    // Calls f(offset of the glyph index field) for each component of a composite glyph.
    template <class F>
    void components(uint32_t gid, F&& f) const
    {
        uint32_t start, end;
        // An outline starts with 10 bytes, the contour count and the bounding box; an empty glyph
        // has none of them and no components.
        if (!glyphRange(gid, &start, &end) || end - start < 10)
            return;
        const uint8_t* g = data + glyf.offset + start;
        const uint8_t* limit = data + glyf.offset + end;
        // A negative contour count marks a composite glyph.
        if (int16_t(u16(g)) >= 0)
            return;
        const uint8_t* p = g + 10;
        // Each component needs 4 bytes for its flags and glyph index; the limit and the count end
        // the walk on malformed data.
        for (int n = 0; n < 1024 && p + 4 <= limit; ++n) {
            const uint16_t flags = u16(p);
            f(size_t(p + 2 - g));
            // Two arguments follow, as words (4 bytes) or as single bytes (2). After them may come
            // one scale, separate x and y scales, or a 2 by 2 matrix. Word arguments with one
            // scale make a record of 4 + 4 + 2 = 10 bytes.
            p += 4 + ((flags & 1) ? 4 : 2);
            if (flags & 8)
                p += 2;
            else if (flags & 0x40)
                p += 4;
            else if (flags & 0x80)
                p += 8;
            // This flag says that another component follows.
            if (!(flags & 0x20))
                break;
        }
    }

    // The glyphs asked for, glyph 0, and every component of the composites among them.
    std::set<uint32_t> closure(const std::set<int>& glyphs) const
    {
        std::set<uint32_t> used{0};
        std::vector<uint32_t> todo;
        for (int g : glyphs)
            if (g >= 0 && uint32_t(g) < numGlyphs)
                todo.push_back(uint32_t(g));
        while (!todo.empty()) {
            const uint32_t gid = todo.back();
            todo.pop_back();
            // Several composites may queue the same glyph; only its first visit counts, which also
            // ends references that run in a circle. Glyph 0 is in the set from the start, so when
            // asked for it must pass here to have its components followed.
            if (!used.insert(gid).second && gid != 0)
                continue;
            uint32_t start, end;
            if (!glyphRange(gid, &start, &end))
                continue;
            const uint8_t* g = data + glyf.offset + start;
            components(gid, [&](size_t at) {
                const uint16_t component = u16(g + at);
                // Indexes past the last glyph are not followed, since glyphRange could not look
                // them up.
                if (component < numGlyphs && !used.count(component))
                    todo.push_back(component);
            });
        }
        return used;
    }

    // A copy of the table's bytes, empty if the program has no such table.
    std::vector<uint8_t> table(const std::string& tag) const
    {
        auto it = tables.find(tag);
        if (it == tables.end())
            return {};
        return std::vector<uint8_t>(data + it->second.offset, data + it->second.offset + it->second.length);
    }
};

// A program of the given tables, in tag order.
std::vector<uint8_t> assemble(const std::map<std::string, std::vector<uint8_t>>& out)
{
    const uint16_t count = uint16_t(out.size());
    uint16_t entrySelector = 0;
    // The largest power of two not above count, as an exponent. For 10 tables it is 3, so
    // searchRange is 16 * 8 = 128 and the last header field 160 - 128 = 32.
    while ((2u << entrySelector) <= count)
        ++entrySelector;
    const uint16_t searchRange = uint16_t(16u << entrySelector);
    // The whole directory is reserved first, so the tables appended behind it get their final
    // offsets at once.
    std::vector<uint8_t> font(12 + size_t(count) * 16, 0);
    put32(&font, 0, 0x00010000);
    put16(&font, 4, count);
    put16(&font, 6, searchRange);
    put16(&font, 8, entrySelector);
    put16(&font, 10, uint16_t(count * 16 - searchRange));
    size_t i = 0;
    for (const auto& t : out) {
        const size_t rec = 12 + i++ * 16;
        std::memcpy(font.data() + rec, t.first.data(), 4);
        put32(&font, rec + 4, checksum(t.second.data(), t.second.size()));
        // The size before the append is where this table starts; it is a multiple of 4 thanks to
        // the padding below.
        put32(&font, rec + 8, uint32_t(font.size()));
        // The length leaves the padding out; the checksum is the same with or without those zeros.
        put32(&font, rec + 12, uint32_t(t.second.size()));
        font.insert(font.end(), t.second.begin(), t.second.end());
        while (font.size() % 4)
            font.push_back(0);
    }
    return font;
}

} // namespace

std::vector<uint8_t> subsetTrueType(const uint8_t* data, size_t size, const std::set<int>& glyphs)
{
    Program program;
    if (!program.read(data, size))
        return {};
    const std::set<uint32_t> used = program.closure(glyphs);
    const uint32_t numGlyphs = program.numGlyphs;

    std::vector<uint8_t> newGlyf;
    // The new 'loca' always has long offsets, whatever the source used, so 'head' is changed to
    // match below.
    std::vector<uint8_t> newLoca((numGlyphs + 1) * 4, 0);
    for (uint32_t gid = 0; gid < numGlyphs; ++gid) {
        // Written for unused glyphs too: theirs equals the next entry, which makes them empty.
        put32(&newLoca, gid * 4, uint32_t(newGlyf.size()));
        uint32_t start, end;
        if (used.count(gid) && program.glyphRange(gid, &start, &end)) {
            newGlyf.insert(newGlyf.end(), data + program.glyf.offset + start, data + program.glyf.offset + end);
            while (newGlyf.size() % 4)
                newGlyf.push_back(0);
        }
    }
    put32(&newLoca, numGlyphs * 4, uint32_t(newGlyf.size()));

    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& t : program.tables) {
        if (!kept(t.first))
            continue;
        if (t.first == "glyf")
            out[t.first] = newGlyf;
        else if (t.first == "loca")
            out[t.first] = newLoca;
        else
            out[t.first] = program.table(t.first);
    }
    auto head = out.find("head");
    put16(&head->second, 50, 1); // long loca offsets
    // The old adjustment was worked out over the old file. The checksum of 'head' in the directory
    // is also defined with this field at 0.
    put32(&head->second, 8, 0);  // checksum adjustment
    return assemble(out);
}

// Writes to result only at the end, so it is unchanged when false is returned.
bool compactTrueType(const uint8_t* data, size_t size, const std::set<int>& glyphs, CompactFont* result)
{
    Program program;
    if (!program.read(data, size))
        return false;
    const std::set<uint32_t> used = program.closure(glyphs);
    std::map<uint32_t, uint32_t> renumbered;
    // The size is taken before the new entry goes in: glyphs 0, 5 and 9 become 0, 1 and 2.
    for (uint32_t gid : used) // glyph 0 stays first
        renumbered.emplace(gid, uint32_t(renumbered.size()));
    const uint32_t count = uint32_t(renumbered.size());

    // Glyph outlines with their components renumbered.
    std::vector<uint8_t> newGlyf;
    std::vector<uint8_t> newLoca((count + 1) * 4, 0);
    uint32_t index = 0;
    for (const auto& g : renumbered) {
        // Comes before the range check, so that a glyph without a readable range still gets its
        // entry and the later ones stay in step.
        put32(&newLoca, index++ * 4, uint32_t(newGlyf.size()));
        uint32_t start, end;
        if (!program.glyphRange(g.first, &start, &end))
            continue;
        const size_t at = newGlyf.size();
        newGlyf.insert(newGlyf.end(), data + program.glyf.offset + start, data + program.glyf.offset + end);
        program.components(g.first, [&](size_t field) {
            // Field offsets count from the glyph's start and so hold in the copy too. A component
            // without a new number, such as an index past the last glyph, is pointed at glyph 0.
            const uint16_t old = u16(data + program.glyf.offset + start + field);
            auto found = renumbered.find(old);
            put16(&newGlyf, at + field, uint16_t(found != renumbered.end() ? found->second : 0));
        });
        while (newGlyf.size() % 4)
            newGlyf.push_back(0);
    }
    put32(&newLoca, count * 4, uint32_t(newGlyf.size()));

    // Advance widths and side bearings of the glyphs kept, all in full metrics.
    std::vector<uint8_t> hhea = program.table("hhea");
    // The count of full metrics, read and later overwritten, is in bytes 34 and 35.
    if (hhea.size() < 36)
        return false;
    const auto metrics = program.tables.find("hmtx");
    const uint8_t* hmtx = metrics != program.tables.end() ? data + metrics->second.offset : nullptr;
    const size_t hmtxLength = hmtx ? metrics->second.length : 0;
    const uint32_t longMetrics = u16(hhea.data() + 34);
    std::vector<uint8_t> newHmtx(size_t(count) * 4, 0);
    index = 0;
    for (const auto& g : renumbered) {
        uint16_t advance = 0, bearing = 0;
        if (longMetrics > 0) {
            // Glyphs past the full metrics share the last advance and have only a bearing, stored
            // after those metrics. With 3 full metrics, glyph 5 takes the advance of entry 2 and
            // the bearing at 3 * 4 + 2 * 2 = 16. What lies outside 'hmtx' stays 0.
            const uint32_t m = std::min(g.first, longMetrics - 1);
            if (size_t(m) * 4 + 4 <= hmtxLength)
                advance = u16(hmtx + m * 4);
            if (g.first < longMetrics) {
                if (size_t(g.first) * 4 + 4 <= hmtxLength)
                    bearing = u16(hmtx + g.first * 4 + 2);
            } else {
                const size_t at = size_t(longMetrics) * 4 + size_t(g.first - longMetrics) * 2;
                if (at + 2 <= hmtxLength)
                    bearing = u16(hmtx + at);
            }
        }
        put16(&newHmtx, index * 4, advance);
        put16(&newHmtx, index * 4 + 2, bearing);
        ++index;
    }
    put16(&hhea, 34, uint16_t(count));

    std::map<std::string, std::vector<uint8_t>> out;
    // These tables do not refer to glyphs by index, so they are copied as they are.
    for (const char* tag : {"cvt ", "fpgm", "prep", "gasp", "name", "OS/2"}) {
        std::vector<uint8_t> t = program.table(tag);
        if (!t.empty())
            out[tag] = std::move(t);
    }
    out["glyf"] = std::move(newGlyf);
    out["loca"] = std::move(newLoca);
    out["hmtx"] = std::move(newHmtx);
    out["hhea"] = std::move(hhea);
    std::vector<uint8_t> head = program.table("head");
    put16(&head, 50, 1);
    put32(&head, 8, 0);
    out["head"] = std::move(head);
    std::vector<uint8_t> maxp = program.table("maxp");
    put16(&maxp, 4, uint16_t(count));
    out["maxp"] = std::move(maxp);
    // post without glyph names.
    std::vector<uint8_t> post = program.table("post");
    // Cut or filled up to the 32 bytes of the fixed header, which is all that version 3 has.
    post.resize(32, 0);
    put32(&post, 0, 0x00030000);
    out["post"] = std::move(post);
    // A cmap of one empty segment: text is shown by glyph index.
    std::vector<uint8_t> cmap(12 + 24, 0);
    put16(&cmap, 2, 1);      // one encoding record
    put16(&cmap, 4, 3);      // Windows
    put16(&cmap, 6, 1);      // Unicode BMP
    put32(&cmap, 8, 12);     // offset of the subtable
    put16(&cmap, 12, 4);     // format 4
    put16(&cmap, 14, 24);    // length
    put16(&cmap, 18, 2);     // segCountX2
    put16(&cmap, 20, 2);     // searchRange
    put16(&cmap, 24, 0);     // rangeShift
    put16(&cmap, 26, 0xffff); // endCode
    put16(&cmap, 30, 0xffff); // startCode
    // Code 0xffff plus 1 wraps to 0, so even the segment's only code leads to glyph 0.
    put16(&cmap, 32, 1);     // idDelta
    out["cmap"] = std::move(cmap);

    result->program = assemble(out);
    result->oldToNew.clear();
    for (const auto& g : renumbered)
        result->oldToNew[int(g.first)] = int(g.second);
    return true;
}

} // namespace kestrum::pdf
