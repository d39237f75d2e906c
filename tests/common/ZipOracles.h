// ZIP readers written apart from the engine's, for tests and fuzz targets: what other programs
// read of an archive. One reads as Python's zipfile does: from the last end record (searched from
// the archive's end, a ZIP64 locator followed whenever it is there, offsets shifted by the bytes
// before the archive), names decoded as UTF-8 when flagged so and else as cp437 (or as GBK or
// GB18030, as its metadata_encoding and Java's ZipFile may), cut at a NUL, an Info-ZIP Unicode Path field taken
// when its CRC matches, the last entry of a name winning. The other streams as libarchive does:
// local headers from the first byte, each entry's data read to where its deflate stream ends (or
// its stated size, or its data descriptor), then on to the next local header found searching
// forward, names as stored (or compared in NFC, as a file system that normalises them does), the
// first or the last entry of a name winning. Plain C++, zlib and iconv.
#pragma once

#include <iconv.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ziporacle {

// An entry as a reader finds it.
struct Member {
    uint64_t dataAt = 0; // archive offset of its stored bytes
    uint64_t packed = 0; // stored bytes
    uint64_t size = 0;   // plain bytes
    uint32_t crc = 0;
    uint16_t method = 0;
    bool readable = true; // false: the reader refuses it (encrypted, or its headers disagree)
    std::string stored;   // its name's bytes as stored
};

// Name, as the reader gives it → the entry the reader reads for it.
struct Reading : std::map<std::string, Member> {
    std::map<std::string, std::string> shown; // stored name → the name the reader gives it
    std::set<std::string> nameless;            // stored names the reader cannot decode

    // The entry the reader reads when asked for the name it gives the entry stored as `stored`;
    // null when it found none of that name.
    const Member* forStored(const std::string& stored) const
    {
        const auto name = shown.find(stored);
        const auto found = name == shown.end() ? end() : find(name->second);
        return found == end() ? nullptr : &found->second;
    }
};

// How a reader decodes a name not flagged UTF-8.
enum class Names { Cp437, Gbk, Gb18030 };
// Which entry of a name a reader keeps.
enum class Match { Last, First };

namespace names {

inline void appendUtf8(std::string* out, uint32_t c)
{
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

// The code points of UTF-8 text, as Python's strict decoder takes them; false when it refuses.
inline bool codePoints(const std::string& s, std::vector<uint32_t>* out)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : -1;
        if (n < 0 || i + size_t(n) >= s.size())
            return false;
        uint32_t c = n == 0 ? b : b & (0x3F >> n);
        for (int k = 1; k <= n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((t & 0xC0) != 0x80)
                return false;
            c = c << 6 | (t & 0x3F);
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            return false;
        if (out)
            out->push_back(c);
        i += size_t(n) + 1;
    }
    return true;
}

inline bool utf8(const std::string& s) { return codePoints(s, nullptr); }

// The 128 upper characters of cp437, in order.
inline const std::vector<uint32_t>& cp437Upper()
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t;
        codePoints(u8"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0", &t);
        return t;
    }();
    return table;
}

inline std::string fromCp437(const std::string& bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        appendUtf8(&out, c < 0x80 ? c : cp437Upper()[c - 0x80]);
    }
    return out;
}

// The cp437 bytes of UTF-8 text; false when some character has none.
inline bool toCp437(const std::string& text, std::string* out)
{
    std::vector<uint32_t> cps;
    if (!codePoints(text, &cps))
        return false;
    out->clear();
    for (const uint32_t c : cps) {
        if (c < 0x80) {
            *out += char(c);
            continue;
        }
        const auto& upper = cp437Upper();
        const auto at = std::find(upper.begin(), upper.end(), c);
        if (at == upper.end())
            return false;
        *out += char(0x80 + (at - upper.begin()));
    }
    return true;
}

// Bytes converted by iconv; false when they do not convert.
inline bool convert(const char* to, const char* from, const std::string& in, std::string* out)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    std::string source = in;
    std::string target(in.size() * 4 + 8, '\0');
    char* src = &source[0];
    char* dst = &target[0];
    size_t left = source.size(), room = target.size();
    const bool ok = iconv(cd, &src, &left, &dst, &room) != size_t(-1) && left == 0;
    iconv_close(cd);
    if (ok)
        *out = target.substr(0, target.size() - room);
    return ok;
}

inline bool fromGbk(const std::string& bytes, std::string* out) { return convert("UTF-8", "GBK", bytes, out); }
inline bool fromGb18030(const std::string& bytes, std::string* out) { return convert("UTF-8", "GB18030", bytes, out); }
inline bool toGbk(const std::string& text, std::string* out) { return convert("GBK", "UTF-8", text, out); }

// Canonical decompositions of the Latin letters U+00C0..U+024F, as Unicode gives them.
struct Decomposition {
    uint32_t composed, base, mark;
};
inline const std::vector<Decomposition>& latinDecompositions()
{
    static const std::vector<Decomposition> table = {
        {0x00C0, 0x0041, 0x0300}, {0x00C1, 0x0041, 0x0301}, {0x00C2, 0x0041, 0x0302}, {0x00C3, 0x0041, 0x0303}, {0x00C4, 0x0041, 0x0308},
        {0x00C5, 0x0041, 0x030A}, {0x00C7, 0x0043, 0x0327}, {0x00C8, 0x0045, 0x0300}, {0x00C9, 0x0045, 0x0301}, {0x00CA, 0x0045, 0x0302},
        {0x00CB, 0x0045, 0x0308}, {0x00CC, 0x0049, 0x0300}, {0x00CD, 0x0049, 0x0301}, {0x00CE, 0x0049, 0x0302}, {0x00CF, 0x0049, 0x0308},
        {0x00D1, 0x004E, 0x0303}, {0x00D2, 0x004F, 0x0300}, {0x00D3, 0x004F, 0x0301}, {0x00D4, 0x004F, 0x0302}, {0x00D5, 0x004F, 0x0303},
        {0x00D6, 0x004F, 0x0308}, {0x00D9, 0x0055, 0x0300}, {0x00DA, 0x0055, 0x0301}, {0x00DB, 0x0055, 0x0302}, {0x00DC, 0x0055, 0x0308},
        {0x00DD, 0x0059, 0x0301}, {0x00E0, 0x0061, 0x0300}, {0x00E1, 0x0061, 0x0301}, {0x00E2, 0x0061, 0x0302}, {0x00E3, 0x0061, 0x0303},
        {0x00E4, 0x0061, 0x0308}, {0x00E5, 0x0061, 0x030A}, {0x00E7, 0x0063, 0x0327}, {0x00E8, 0x0065, 0x0300}, {0x00E9, 0x0065, 0x0301},
        {0x00EA, 0x0065, 0x0302}, {0x00EB, 0x0065, 0x0308}, {0x00EC, 0x0069, 0x0300}, {0x00ED, 0x0069, 0x0301}, {0x00EE, 0x0069, 0x0302},
        {0x00EF, 0x0069, 0x0308}, {0x00F1, 0x006E, 0x0303}, {0x00F2, 0x006F, 0x0300}, {0x00F3, 0x006F, 0x0301}, {0x00F4, 0x006F, 0x0302},
        {0x00F5, 0x006F, 0x0303}, {0x00F6, 0x006F, 0x0308}, {0x00F9, 0x0075, 0x0300}, {0x00FA, 0x0075, 0x0301}, {0x00FB, 0x0075, 0x0302},
        {0x00FC, 0x0075, 0x0308}, {0x00FD, 0x0079, 0x0301}, {0x00FF, 0x0079, 0x0308}, {0x0100, 0x0041, 0x0304}, {0x0101, 0x0061, 0x0304},
        {0x0102, 0x0041, 0x0306}, {0x0103, 0x0061, 0x0306}, {0x0104, 0x0041, 0x0328}, {0x0105, 0x0061, 0x0328}, {0x0106, 0x0043, 0x0301},
        {0x0107, 0x0063, 0x0301}, {0x0108, 0x0043, 0x0302}, {0x0109, 0x0063, 0x0302}, {0x010A, 0x0043, 0x0307}, {0x010B, 0x0063, 0x0307},
        {0x010C, 0x0043, 0x030C}, {0x010D, 0x0063, 0x030C}, {0x010E, 0x0044, 0x030C}, {0x010F, 0x0064, 0x030C}, {0x0112, 0x0045, 0x0304},
        {0x0113, 0x0065, 0x0304}, {0x0114, 0x0045, 0x0306}, {0x0115, 0x0065, 0x0306}, {0x0116, 0x0045, 0x0307}, {0x0117, 0x0065, 0x0307},
        {0x0118, 0x0045, 0x0328}, {0x0119, 0x0065, 0x0328}, {0x011A, 0x0045, 0x030C}, {0x011B, 0x0065, 0x030C}, {0x011C, 0x0047, 0x0302},
        {0x011D, 0x0067, 0x0302}, {0x011E, 0x0047, 0x0306}, {0x011F, 0x0067, 0x0306}, {0x0120, 0x0047, 0x0307}, {0x0121, 0x0067, 0x0307},
        {0x0122, 0x0047, 0x0327}, {0x0123, 0x0067, 0x0327}, {0x0124, 0x0048, 0x0302}, {0x0125, 0x0068, 0x0302}, {0x0128, 0x0049, 0x0303},
        {0x0129, 0x0069, 0x0303}, {0x012A, 0x0049, 0x0304}, {0x012B, 0x0069, 0x0304}, {0x012C, 0x0049, 0x0306}, {0x012D, 0x0069, 0x0306},
        {0x012E, 0x0049, 0x0328}, {0x012F, 0x0069, 0x0328}, {0x0130, 0x0049, 0x0307}, {0x0134, 0x004A, 0x0302}, {0x0135, 0x006A, 0x0302},
        {0x0136, 0x004B, 0x0327}, {0x0137, 0x006B, 0x0327}, {0x0139, 0x004C, 0x0301}, {0x013A, 0x006C, 0x0301}, {0x013B, 0x004C, 0x0327},
        {0x013C, 0x006C, 0x0327}, {0x013D, 0x004C, 0x030C}, {0x013E, 0x006C, 0x030C}, {0x0143, 0x004E, 0x0301}, {0x0144, 0x006E, 0x0301},
        {0x0145, 0x004E, 0x0327}, {0x0146, 0x006E, 0x0327}, {0x0147, 0x004E, 0x030C}, {0x0148, 0x006E, 0x030C}, {0x014C, 0x004F, 0x0304},
        {0x014D, 0x006F, 0x0304}, {0x014E, 0x004F, 0x0306}, {0x014F, 0x006F, 0x0306}, {0x0150, 0x004F, 0x030B}, {0x0151, 0x006F, 0x030B},
        {0x0154, 0x0052, 0x0301}, {0x0155, 0x0072, 0x0301}, {0x0156, 0x0052, 0x0327}, {0x0157, 0x0072, 0x0327}, {0x0158, 0x0052, 0x030C},
        {0x0159, 0x0072, 0x030C}, {0x015A, 0x0053, 0x0301}, {0x015B, 0x0073, 0x0301}, {0x015C, 0x0053, 0x0302}, {0x015D, 0x0073, 0x0302},
        {0x015E, 0x0053, 0x0327}, {0x015F, 0x0073, 0x0327}, {0x0160, 0x0053, 0x030C}, {0x0161, 0x0073, 0x030C}, {0x0162, 0x0054, 0x0327},
        {0x0163, 0x0074, 0x0327}, {0x0164, 0x0054, 0x030C}, {0x0165, 0x0074, 0x030C}, {0x0168, 0x0055, 0x0303}, {0x0169, 0x0075, 0x0303},
        {0x016A, 0x0055, 0x0304}, {0x016B, 0x0075, 0x0304}, {0x016C, 0x0055, 0x0306}, {0x016D, 0x0075, 0x0306}, {0x016E, 0x0055, 0x030A},
        {0x016F, 0x0075, 0x030A}, {0x0170, 0x0055, 0x030B}, {0x0171, 0x0075, 0x030B}, {0x0172, 0x0055, 0x0328}, {0x0173, 0x0075, 0x0328},
        {0x0174, 0x0057, 0x0302}, {0x0175, 0x0077, 0x0302}, {0x0176, 0x0059, 0x0302}, {0x0177, 0x0079, 0x0302}, {0x0178, 0x0059, 0x0308},
        {0x0179, 0x005A, 0x0301}, {0x017A, 0x007A, 0x0301}, {0x017B, 0x005A, 0x0307}, {0x017C, 0x007A, 0x0307}, {0x017D, 0x005A, 0x030C},
        {0x017E, 0x007A, 0x030C}, {0x01A0, 0x004F, 0x031B}, {0x01A1, 0x006F, 0x031B}, {0x01AF, 0x0055, 0x031B}, {0x01B0, 0x0075, 0x031B},
        {0x01CD, 0x0041, 0x030C}, {0x01CE, 0x0061, 0x030C}, {0x01CF, 0x0049, 0x030C}, {0x01D0, 0x0069, 0x030C}, {0x01D1, 0x004F, 0x030C},
        {0x01D2, 0x006F, 0x030C}, {0x01D3, 0x0055, 0x030C}, {0x01D4, 0x0075, 0x030C}, {0x01D5, 0x00DC, 0x0304}, {0x01D6, 0x00FC, 0x0304},
        {0x01D7, 0x00DC, 0x0301}, {0x01D8, 0x00FC, 0x0301}, {0x01D9, 0x00DC, 0x030C}, {0x01DA, 0x00FC, 0x030C}, {0x01DB, 0x00DC, 0x0300},
        {0x01DC, 0x00FC, 0x0300}, {0x01DE, 0x00C4, 0x0304}, {0x01DF, 0x00E4, 0x0304}, {0x01E0, 0x0226, 0x0304}, {0x01E1, 0x0227, 0x0304},
        {0x01E2, 0x00C6, 0x0304}, {0x01E3, 0x00E6, 0x0304}, {0x01E6, 0x0047, 0x030C}, {0x01E7, 0x0067, 0x030C}, {0x01E8, 0x004B, 0x030C},
        {0x01E9, 0x006B, 0x030C}, {0x01EA, 0x004F, 0x0328}, {0x01EB, 0x006F, 0x0328}, {0x01EC, 0x01EA, 0x0304}, {0x01ED, 0x01EB, 0x0304},
        {0x01EE, 0x01B7, 0x030C}, {0x01EF, 0x0292, 0x030C}, {0x01F0, 0x006A, 0x030C}, {0x01F4, 0x0047, 0x0301}, {0x01F5, 0x0067, 0x0301},
        {0x01F8, 0x004E, 0x0300}, {0x01F9, 0x006E, 0x0300}, {0x01FA, 0x00C5, 0x0301}, {0x01FB, 0x00E5, 0x0301}, {0x01FC, 0x00C6, 0x0301},
        {0x01FD, 0x00E6, 0x0301}, {0x01FE, 0x00D8, 0x0301}, {0x01FF, 0x00F8, 0x0301}, {0x0200, 0x0041, 0x030F}, {0x0201, 0x0061, 0x030F},
        {0x0202, 0x0041, 0x0311}, {0x0203, 0x0061, 0x0311}, {0x0204, 0x0045, 0x030F}, {0x0205, 0x0065, 0x030F}, {0x0206, 0x0045, 0x0311},
        {0x0207, 0x0065, 0x0311}, {0x0208, 0x0049, 0x030F}, {0x0209, 0x0069, 0x030F}, {0x020A, 0x0049, 0x0311}, {0x020B, 0x0069, 0x0311},
        {0x020C, 0x004F, 0x030F}, {0x020D, 0x006F, 0x030F}, {0x020E, 0x004F, 0x0311}, {0x020F, 0x006F, 0x0311}, {0x0210, 0x0052, 0x030F},
        {0x0211, 0x0072, 0x030F}, {0x0212, 0x0052, 0x0311}, {0x0213, 0x0072, 0x0311}, {0x0214, 0x0055, 0x030F}, {0x0215, 0x0075, 0x030F},
        {0x0216, 0x0055, 0x0311}, {0x0217, 0x0075, 0x0311}, {0x0218, 0x0053, 0x0326}, {0x0219, 0x0073, 0x0326}, {0x021A, 0x0054, 0x0326},
        {0x021B, 0x0074, 0x0326}, {0x021E, 0x0048, 0x030C}, {0x021F, 0x0068, 0x030C}, {0x0226, 0x0041, 0x0307}, {0x0227, 0x0061, 0x0307},
        {0x0228, 0x0045, 0x0327}, {0x0229, 0x0065, 0x0327}, {0x022A, 0x00D6, 0x0304}, {0x022B, 0x00F6, 0x0304}, {0x022C, 0x00D5, 0x0304},
        {0x022D, 0x00F5, 0x0304}, {0x022E, 0x004F, 0x0307}, {0x022F, 0x006F, 0x0307}, {0x0230, 0x022E, 0x0304}, {0x0231, 0x022F, 0x0304},
        {0x0232, 0x0059, 0x0304}, {0x0233, 0x0079, 0x0304},
    };
    return table;
}

inline unsigned combiningClass(uint32_t c)
{
    if (c == 0x031B)
        return 216;
    if (c >= 0x0323 && c <= 0x0326)
        return 220;
    if (c == 0x0327 || c == 0x0328)
        return 202;
    return c >= 0x0300 && c < 0x0370 ? 230 : 0;
}

inline void decompose(uint32_t c, std::vector<uint32_t>* out)
{
    if (c >= 0xAC00 && c < 0xAC00 + 11172) { // Hangul syllables, by their formula
        const uint32_t s = c - 0xAC00;
        out->push_back(0x1100 + s / 588);
        out->push_back(0x1161 + (s % 588) / 28);
        if (s % 28)
            out->push_back(0x11A7 + s % 28);
        return;
    }
    for (const Decomposition& d : latinDecompositions())
        if (d.composed == c) {
            decompose(d.base, out);
            if (d.mark)
                out->push_back(d.mark);
            return;
        }
    out->push_back(c);
}

// NFD of UTF-8 text, for the letters above and Hangul (two texts are canonically equal, NFC alike,
// when their NFD is); other characters are kept. Text that is no UTF-8 is kept.
inline std::string nfd(const std::string& text)
{
    std::vector<uint32_t> cps, d;
    if (!codePoints(text, &cps))
        return text;
    for (const uint32_t c : cps)
        decompose(c, &d);
    for (size_t i = 1; i < d.size(); ++i)
        for (size_t j = i; j > 0 && combiningClass(d[j]) != 0 && combiningClass(d[j - 1]) > combiningClass(d[j]); --j)
            std::swap(d[j], d[j - 1]);
    std::string out;
    for (const uint32_t c : d)
        appendUtf8(&out, c);
    return out;
}

// A name as a line of text shows it: UTF-8 as it is, else as GBK, else as cp437.
inline std::string shown(const std::string& stored)
{
    std::string text;
    return utf8(stored) ? stored : fromGbk(stored, &text) ? text : fromCp437(stored);
}

} // namespace names

namespace detail {

constexpr uint32_t kLocal = 0x04034b50;
constexpr uint32_t kCentral = 0x02014b50;
constexpr uint32_t kEnd = 0x06054b50;
constexpr uint32_t kEnd64 = 0x06064b50;
constexpr uint32_t kLocator = 0x07064b50;
constexpr uint32_t kDescriptor = 0x08074b50;

inline bool has(const std::string& z, uint64_t at, uint64_t n)
{
    return at <= z.size() && n <= z.size() - at;
}

// Little-endian value of n bytes at at; 0 out of range.
inline uint64_t le(const std::string& z, uint64_t at, int n)
{
    if (!has(z, at, uint64_t(n)))
        return 0;
    uint64_t v = 0;
    for (int i = n; i-- > 0;)
        v = v << 8 | static_cast<unsigned char>(z[size_t(at) + size_t(i)]);
    return v;
}
inline uint32_t u16(const std::string& z, uint64_t at) { return uint32_t(le(z, at, 2)); }
inline uint32_t u32(const std::string& z, uint64_t at) { return uint32_t(le(z, at, 4)); }
inline uint64_t u64(const std::string& z, uint64_t at) { return le(z, at, 8); }

// The ZIP64 field of extra fields at [at, at + length): the saturated sizes and offset it gives,
// in their order. Whether there is one.
inline bool zip64Field(const std::string& z, uint64_t at, uint64_t length, uint64_t* size, uint64_t* packed,
                       uint64_t* offset)
{
    for (uint64_t p = at; p + 4 <= at + length; p += 4 + u16(z, p + 2)) {
        if (u16(z, p) != 0x0001)
            continue;
        uint64_t q = p + 4;
        const uint64_t end = q + u16(z, p + 2);
        for (uint64_t* v : {size, packed, offset})
            if (v && *v == 0xFFFFFFFF && q + 8 <= end) {
                *v = u64(z, q);
                q += 8;
            }
        return true;
    }
    return false;
}

// Inflates raw deflate data at z[at, at + packed) into *out, at most limit bytes. *ended tells
// whether the stream ended, *used how many bytes it took. False when the data is damaged.
inline bool inflateAt(const std::string& z, uint64_t at, uint64_t packed, uint64_t limit, std::string* out,
                      bool* ended, uint64_t* used)
{
    z_stream s{};
    if (!has(z, at, packed) || inflateInit2(&s, -MAX_WBITS) != Z_OK)
        return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data() + at));
    s.avail_in = uInt(packed > 0x40000000 ? 0x40000000 : packed);
    unsigned char chunk[1 << 14];
    int rc = Z_OK;
    *ended = false;
    while (rc == Z_OK) {
        s.next_out = chunk;
        s.avail_out = sizeof chunk;
        rc = inflate(&s, Z_NO_FLUSH);
        const size_t got = sizeof chunk - s.avail_out;
        if (out) {
            if (out->size() + got > limit) {
                out->append(reinterpret_cast<const char*>(chunk), size_t(limit - out->size()));
                break;
            }
            out->append(reinterpret_cast<const char*>(chunk), got);
        } else if (s.total_out > limit) {
            break;
        }
        if (rc == Z_BUF_ERROR && s.avail_in == 0)
            rc = Z_OK + 1; // input ran out
    }
    *ended = rc == Z_STREAM_END;
    *used = s.total_in;
    inflateEnd(&s);
    return rc == Z_OK || rc == Z_STREAM_END || rc == Z_OK + 1;
}

} // namespace detail

namespace detail {

// The name an Info-ZIP Unicode Path field (0x7075) in extra fields at [at, at + length) gives;
// with matchCrc, only when it was made for the stored name. False when there is none.
inline bool unicodePath(const std::string& z, uint64_t at, uint64_t length, const std::string& stored, bool matchCrc,
                        std::string* out)
{
    for (uint64_t p = at; p + 4 <= at + length; p += 4 + u16(z, p + 2)) {
        const uint32_t n = u16(z, p + 2);
        if (u16(z, p) != 0x7075 || n < 5 || !has(z, p + 4, n) || z[size_t(p + 4)] != 1)
            continue;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size())));
        if (matchCrc && u32(z, p + 5) != crc)
            continue;
        *out = z.substr(size_t(p + 9), n - 5);
        return true;
    }
    return false;
}

// The name a reader gives a stored name, or false when it cannot decode it.
inline bool nameOf(const std::string& stored, uint16_t flags, Names how, std::string* out)
{
    std::string text;
    if (flags & 0x0800) {
        if (!names::utf8(stored))
            return false;
        text = stored;
    } else if (how != Names::Cp437 && std::any_of(stored.begin(), stored.end(), [](char c) { return c & 0x80; })) {
        if (!(how == Names::Gbk ? names::fromGbk(stored, &text) : names::fromGb18030(stored, &text)))
            return false;
    } else {
        text = names::fromCp437(stored);
    }
    *out = text.substr(0, text.find('\0'));
    return true;
}

// Records the entry under the name the reader gives it.
inline void keep(Reading* out, const std::string& name, bool named, Member m, Match match)
{
    if (!named) {
        out->nameless.insert(m.stored);
        return;
    }
    out->shown.emplace(m.stored, name);
    if (match == Match::Last)
        (*out)[name] = m;
    else
        out->emplace(name, m);
}

} // namespace detail

// The entries as Python's zipfile finds them: from the last end record, names decoded as `how`
// says for names not flagged UTF-8.
inline Reading lastEndReading(const std::string& z, Names how = Names::Cp437)
{
    using namespace detail;
    Reading out;
    const uint64_t size = z.size();
    if (size < 22)
        return out;
    // The end record: the last 22 bytes when they are one without a comment, else the last
    // signature within a comment's reach, which must leave room for a record.
    uint64_t end = size - 22;
    if (!(u32(z, end) == kEnd && u16(z, size - 2) == 0)) {
        const uint64_t from = size > 22 + 65536 ? size - 22 - 65536 : 0;
        bool found = false;
        for (uint64_t at = size - 4 + 1; !found && at-- > from;)
            if (u32(z, at) == kEnd) {
                end = at;
                found = true;
            }
        if (!found || end > size - 22)
            return out;
    }
    uint64_t length = u32(z, end + 12);
    uint64_t offset = u32(z, end + 16);
    uint64_t records = end;
    if (end >= 20 && u32(z, end - 20) == kLocator) {
        if (u32(z, end - 16) != 0 || u32(z, end - 4) > 1)
            return out; // spans disks
        // The ZIP64 end record just before the locator.
        if (end >= 76 && u32(z, end - 76) == kEnd64) {
            records = end - 76;
            length = u64(z, records + 40);
            offset = u64(z, records + 48);
        }
    }
    if (length > records || records - length < offset)
        return out;
    const uint64_t start = records - length;
    const uint64_t concat = start - offset; // bytes before the archive
    for (uint64_t p = start; p < start + length;) {
        if (!has(z, p, 46) || u32(z, p) != kCentral)
            return Reading();
        const uint32_t n = u16(z, p + 28), e = u16(z, p + 30), c = u16(z, p + 32);
        if (!has(z, p + 46, uint64_t(n) + e + c))
            return Reading();
        const std::string stored = z.substr(size_t(p + 46), n);
        const uint16_t flags = uint16_t(u16(z, p + 8));
        Member m;
        m.stored = stored;
        m.method = uint16_t(u16(z, p + 10));
        m.crc = u32(z, p + 16);
        m.packed = u32(z, p + 20);
        m.size = u32(z, p + 24);
        uint64_t header = u32(z, p + 42);
        zip64Field(z, p + 46 + n, e, &m.size, &m.packed, &header);
        header += concat;
        // The local header must be there and name the entry as the directory does.
        const uint32_t ln = u16(z, header + 26), localExtra = u16(z, header + 28);
        m.readable = has(z, header, 30) && u32(z, header) == kLocal && has(z, header + 30, uint64_t(ln) + localExtra)
            && z.compare(size_t(header + 30), ln, stored) == 0 && (flags & 0x61) == 0;
        m.dataAt = header + 30 + ln + localExtra;
        std::string name;
        const bool named = unicodePath(z, p + 46 + n, e, stored, true, &name) || nameOf(stored, flags, how, &name);
        keep(&out, name, named, m, Match::Last);
        p += 46 + uint64_t(n) + e + c;
    }
    return out;
}

// The entries as a streaming reader finds them: names as stored (an Info-ZIP Unicode Path field
// taken as it is), or with `normalised` compared as NFC (their NFD is the key).
inline Reading streamingReading(const std::string& z, Match match = Match::Last, bool normalised = false)
{
    using namespace detail;
    Reading out;
    uint64_t at = 0;
    while (has(z, at, 30) && u32(z, at) == kLocal) {
        const uint16_t flags = uint16_t(u16(z, at + 6));
        const uint32_t n = u16(z, at + 26), e = u16(z, at + 28);
        if (!has(z, at + 30, uint64_t(n) + e))
            break;
        Member m;
        m.stored = z.substr(size_t(at + 30), n);
        m.method = uint16_t(u16(z, at + 8));
        m.crc = u32(z, at + 14);
        m.packed = u32(z, at + 18);
        m.size = u32(z, at + 22);
        const bool wide = zip64Field(z, at + 30 + n, e, &m.size, &m.packed, nullptr);
        m.dataAt = at + 30 + n + e;
        const bool described = flags & 0x0008;
        // Where the data ends: where its deflate stream does (with its sizes after it, the
        // stream may run on past what the header states), else after its stated size, or for
        // stored data before a descriptor whose packed size reaches back to the data.
        uint64_t used = m.packed;
        bool whole = true;
        if (m.method == 8) {
            bool ended = false;
            const uint64_t input = described ? z.size() - std::min<uint64_t>(m.dataAt, z.size()) : m.packed;
            if (!inflateAt(z, m.dataAt, input, uint64_t(1) << 30, nullptr, &ended, &used) || !ended) {
                if (described)
                    break;
                whole = false;
                used = m.packed;
            }
        } else if (m.method == 0 && described && used == 0) {
            uint64_t p = m.dataAt;
            while (has(z, p, 16) && !(u32(z, p) == kDescriptor && (wide ? u64(z, p + 8) : u32(z, p + 8)) == p - m.dataAt))
                ++p;
            if (!has(z, p, 16))
                break;
            used = p - m.dataAt;
        }
        uint64_t next = m.dataAt + used;
        if (described) {
            uint64_t d = next;
            if (u32(z, d) == kDescriptor)
                d += 4;
            const int width = wide ? 8 : 4;
            m.crc = u32(z, d);
            const uint64_t packed = le(z, d + 4, width);
            m.size = le(z, d + 4 + width, width);
            whole = whole && packed == used;
            next = d + 4 + 2 * uint64_t(width);
        }
        m.packed = used;
        m.readable = whole && (flags & 0x61) == 0 && (m.method == 0 || m.method == 8);
        std::string name;
        if (!unicodePath(z, at + 30 + n, e, m.stored, false, &name))
            name = m.stored.substr(0, m.stored.find('\0'));
        keep(&out, normalised ? names::nfd(name) : name, true, m, match);
        // On to the next local header; a central record or end record ends the entries.
        at = next;
        while (has(z, at, 4) && !(u16(z, at) == 0x4b50 && u32(z, at) == kLocal)) {
            const uint32_t sig = u32(z, at);
            if (sig == kCentral || sig == kEnd || sig == kEnd64)
                return out;
            ++at;
        }
    }
    return out;
}

// The plain bytes of a member, at most limit; false when the reader cannot read them: unknown
// method, damaged or cut short, or not to the CRC stated. Strictly, the plain bytes must have the
// stated size (as a streaming reader checks); else they are cut there (as a reader that trusts
// the last end record reads them).
inline bool contentOf(const std::string& z, const Member& m, bool strict, std::string* out,
                      uint64_t limit = uint64_t(256) << 20)
{
    using namespace detail;
    out->clear();
    if (!m.readable || !has(z, m.dataAt, m.packed) || m.size > limit)
        return false;
    if (m.method == 0) {
        if (strict && m.packed != m.size)
            return false;
        *out = z.substr(size_t(m.dataAt), size_t(m.packed < m.size ? m.packed : m.size));
    } else if (m.method == 8) {
        bool ended = false;
        uint64_t used = 0;
        if (!inflateAt(z, m.dataAt, m.packed, strict ? limit : m.size, out, &ended, &used))
            return false;
        if (strict && (!ended || out->size() != m.size))
            return false;
    } else {
        return false;
    }
    return uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(out->data()), uInt(out->size()))) == m.crc;
}

} // namespace ziporacle
