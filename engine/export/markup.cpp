/*
 * Turns UTF-8 text into XML or RTF source, and raw bytes into hex digits. Both text escapers first
 * decode the whole input into code points and then choose the output for each one, so bad UTF-8
 * has already become U+FFFD when they see it. The functions share no state and return new strings.
 */
#include "markup.h"

#include <cstdint>
#include <vector>

namespace kestrum::exporting {

namespace {

// Decodes UTF-8 into code points; malformed bytes become U+FFFD.
std::vector<uint32_t> codePoints(const std::string& s)
{
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of continuation bytes, -1 marking a byte that cannot
        // lead. For C3 A9, extra is 1, the mask 0x3F >> 1 keeps 3 from the lead byte, and (3 << 6)
        // | 0x29 gives U+00E9.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + size_t(extra) >= s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only the lead byte is skipped, so the byte that broke the sequence is read again on
            // its own: C3 41 yields U+FFFD and then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The XML 1.0 character set: surrogates, U+FFFE, U+FFFF and control characters other than tab,
// line feed and carriage return are outside it.
bool xmlAllowed(uint32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD)
        || (cp >= 0x10000 && cp <= 0x10FFFF);
}

void appendRtfUnit(std::string& out, uint32_t unit)
{
    // RTF takes the unit as a signed 16-bit number, so U+FFFD is written as -3. The question mark
    // is what a reader without Unicode support shows instead.
    out += "\\u";
    out += std::to_string(static_cast<int16_t>(unit));
    out += '?';
}

} // namespace

std::string xmlEscape(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (uint32_t cp : codePoints(utf8)) {
        switch (cp) {
        // An apostrophe is not escaped, so attribute values built from this text must stand in
        // double quotes.
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (xmlAllowed(cp))
                appendUtf8(out, cp);
        }
    }
    return out;
}

std::string rtfEscape(const std::string& utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (uint32_t cp : codePoints(utf8)) {
        if (cp == '\\' || cp == '{' || cp == '}') {
            out += '\\';
            out += char(cp);
        } else if (cp == '\t') {
            // The blank ends the control word; without it, letters that follow would be read as
            // part of its name.
            out += "\\tab ";
        } else if (cp == '\n') {
            out += "\\line ";
        } else if (cp < 0x20) {
            continue;
        } else if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x10000) {
            appendRtfUnit(out, cp);
        } else {
            const uint32_t v = cp - 0x10000;
            appendRtfUnit(out, 0xD800 + (v >> 10));
            appendRtfUnit(out, 0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

std::string hexLines(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2 + bytes.size() / 32 + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
        if (i % 64 == 63)
            out += '\n';
    }
    return out;
}

} // namespace kestrum::exporting
