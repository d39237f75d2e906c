/*
 * Builds a complete ICC profile in memory: a 128-byte header, a tag table, then the tag data. The
 * small helpers each write one number format or one tag type, all big-endian as ICC requires.
 * Table and data grow together because each entry needs the offset of its data, and the header
 * comes last since its first field is the total size. Nothing depends on the time or the machine's
 * locale, so repeated calls give the same bytes.
 */
#include "srgb-profile.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrum::exporting {

namespace {

void put32(std::string& out, uint32_t v)
{
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

void put16(std::string& out, uint16_t v)
{
    out += char(v >> 8);
    out += char(v);
}

void putFixed(std::string& out, double v)
{
    // Signed 16.16 fixed point: 1.0 becomes 0x00010000 and 0.9642 becomes 63190, or 0x0000F6D6.
    put32(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536.0))));
}

std::string xyz(double x, double y, double z)
{
    std::string t = "XYZ ";
    put32(t, 0);
    putFixed(t, x);
    putFixed(t, y);
    putFixed(t, z);
    return t;
}

std::string curve()
{
    constexpr int kPoints = 1024;
    std::string t = "curv";
    put32(t, 0);
    put32(t, kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double v = double(i) / (kPoints - 1);
        // The sRGB decoding function, straight near black and a power curve above. Entries 0 to 41
        // use the straight part: entry 41 is 0.04008 / 12.92, stored as 203. The last entry is
        // exactly 65535.
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        put16(t, static_cast<uint16_t>(std::lround(linear * 65535.0)));
    }
    return t;
}

std::string description(const std::string& text)
{
    std::string t = "desc";
    put32(t, 0);
    // The count includes the closing NUL, so the 17 characters of the sRGB name give 18.
    put32(t, uint32_t(text.size() + 1));
    t += text;
    t += '\0';
    put32(t, 0); // Unicode language
    put32(t, 0); // Unicode count
    put16(t, 0); // ScriptCode code
    t += char(0); // ScriptCode count
    // The ScriptCode text field has a fixed 67 bytes, present even when it is unused.
    t.append(67, '\0');
    return t;
}

std::string textTag(const std::string& text)
{
    std::string t = "text";
    put32(t, 0);
    t += text;
    t += '\0';
    return t;
}

} // namespace

std::string srgbProfile()
{
    struct Tag {
        const char* signature;
        std::string data;
    };
    const std::string trc = curve();
    const std::vector<Tag> tags = {
        {"desc", description("sRGB IEC61966-2.1")},
        {"cprt", textTag("No copyright, use freely")},
        {"wtpt", xyz(0.9642, 1.0, 0.8249)},
        {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
        {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
        {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
        {"rTRC", trc},
        {"gTRC", trc},
        {"bTRC", trc},
    };
    // Tag data after the header and the tag table, each on a four-byte boundary; the three
    // tone curves share one copy.
    std::string table, data;
    // Each table entry takes 12 bytes, so with nine tags the data starts at 128 + 4 + 108 = 240.
    uint32_t offset = 128 + 4 + uint32_t(tags.size()) * 12;
    uint32_t curveOffset = 0;
    for (const Tag& tag : tags) {
        // The vector holds copies of the curve, so a curve is recognised by its content. The first
        // is stored and the next two reuse its offset; 0 can mean "not stored yet" because real
        // offsets start at 240.
        const bool isCurve = &tag.data != &trc && tag.data == trc;
        uint32_t at = offset + uint32_t(data.size());
        if (isCurve && curveOffset)
            at = curveOffset;
        else {
            if (isCurve)
                curveOffset = at;
            data += tag.data;
            while (data.size() % 4)
                data += '\0';
        }
        table += tag.signature;
        put32(table, at);
        put32(table, uint32_t(tag.data.size()));
    }
    std::string header;
    put32(header, offset + uint32_t(data.size()));
    put32(header, 0);          // preferred CMM
    put32(header, 0x02100000); // version 2.1
    header += "mntrRGB XYZ ";
    for (int v : {2000, 1, 1, 0, 0, 0})
        put16(header, uint16_t(v));
    header += "acsp";
    put32(header, 0); // platform
    put32(header, 0); // flags
    put32(header, 0); // manufacturer
    put32(header, 0); // model
    put32(header, 0); // attributes
    put32(header, 0);
    put32(header, 0); // perceptual intent
    // The illuminant of the connection space, which ICC fixes at D50; it equals the wtpt tag.
    putFixed(header, 0.9642);
    putFixed(header, 1.0);
    putFixed(header, 0.8249);
    put32(header, 0); // creator
    // Fills the header up to its 128 bytes, on which the tag offsets rely.
    header.append(16 + 28, '\0');
    std::string profile = header;
    put32(profile, uint32_t(tags.size()));
    return profile + table + data;
}

} // namespace kestrum::exporting
