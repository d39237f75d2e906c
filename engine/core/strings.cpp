/*
 * Converts text between UTF-8, UCS-4 and the engine's string objects, and makes text printable on
 * one line. Decoding comes in two kinds: utf8ToUcs4 puts U+FFFD for a bad byte and goes on, while
 * utf8CharAt reports it, which isUtf8 and withCodes build on. withCodes asks the caller's
 * predicate about each character and uses changesLayout itself to keep invisible marks from riding
 * along with a letter. readWide and newWideString tie the string objects to plain UTF-8.
 */
#include "strings.h"

#include <hb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestrum {

std::u32string utf8ToUcs4(const std::string& utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        // Each turn takes a full sequence or, failing that, one byte as U+FFFD, so i always
        // advances. Bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = U+20AC; a lone FF gives U+FFFD.
        const unsigned char c = s[i];
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80
                   && (s[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            len = 4;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

size_t utf8CharAt(const std::string& text, size_t at, char32_t* c)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at >= text.size())
        return 0;
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    // C0, C1 and F5 to FF never start a well-formed character, so they give n = 0.
    const size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (n == 0 || at + n > text.size())
        return 0;
    // The mask keeps the lead's payload bits: 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
    char32_t value = lead & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800. *c is set only after these
    // checks, so a failed call leaves it alone.
    const char32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *c = value;
    return n;
}

bool isUtf8(const std::string& text)
{
    char32_t c = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8CharAt(text, at, &c);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

bool changesLayout(char32_t c)
{
    // Hangul fillers, the combining grapheme joiner and the variation selectors.
    static const char32_t kBlank[][2] = {{0x115F, 0x1160}, {0x3164, 0x3164}, {0xFFA0, 0xFFA0}, {0x034F, 0x034F},
                                          {0x180B, 0x180F}, {0xFE00, 0xFE0F}, {0xE0100, 0xE01EF}};
    if (std::any_of(std::begin(kBlank), std::end(kBlank), [&](const char32_t* r) { return c >= r[0] && c <= r[1]; }))
        return true;
    // The table above is needed because by category the fillers are letters and the variation
    // selectors marks, which would end in false here. A character too new for the linked HarfBuzz
    // counts as unassigned, so true.
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c))) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
    case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
        return true;
    default:
        return false;
    }
}

namespace {

// Combining marks one letter shown as it is carries with it: a letter of any script with its
// vowel signs and accents, not a stack drawn over the lines around it.
constexpr size_t kMarksOfALetter = 4;
// As the largest size_t it fails the test against kMarksOfALetter without a case of its own, but
// it must not be incremented, as it would wrap to 0.
constexpr size_t kNoLetter = SIZE_MAX;

hb_unicode_general_category_t categoryOf(char32_t c)
{
    return hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c));
}

bool isLetter(char32_t c)
{
    switch (categoryOf(c)) {
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
        return true;
    default:
        return false;
    }
}

bool isCombiningMark(char32_t c)
{
    switch (categoryOf(c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string withCodes(const std::string& text, bool (*shown)(char32_t), size_t limit)
{
    std::string out;
    char code[16];
    size_t count = 0;
    size_t marks = kNoLetter; // marks shown after the last letter shown as it is
    // count runs over characters read, not written, and a bad byte counts as one. The cut comes
    // only if text remains: with limit 3, "abcd" gives "abc…" and "abc" stays whole.
    for (size_t at = 0; at < text.size(); ++count) {
        if (count == limit) {
            out += "…";
            break;
        }
        char32_t c = 0;
        const size_t n = utf8CharAt(text, at, &c);
        if (n == 0) {
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(text[at]));
            out += code;
            marks = kNoLetter;
            ++at;
            continue;
        }
        const bool mark = isCombiningMark(c) && !changesLayout(c);
        if (shown(c) || (mark && marks < kMarksOfALetter)) {
            out.append(text, at, n);
            // A letter starts the count at 0 and each mark kept after it adds one; anything else
            // ends the run. With a predicate that refuses marks, an e with five U+0301 keeps four
            // and the fifth is written as its code.
            marks = isLetter(c) ? 0 : mark && marks != kNoLetter ? marks + 1 : kNoLetter;
        } else {
            std::snprintf(code, sizeof code, c > 0xFFFF ? "\\U%08X" : "\\u%04X", unsigned(c));
            out += code;
            marks = kNoLetter;
        }
        at += n;
    }
    return out;
}

std::string lowerAscii(std::string text)
{
    // Done by hand so that the locale has no say and the bytes of longer UTF-8 sequences stay as
    // they are.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string ucs4ToUtf8(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them keeps the result
        // well-formed whatever comes in. U+00E9 becomes C3 A9.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

nsKestrum::IPDFByteString* newByteString(const std::string& bytes)
{
    if (bytes.empty())
        return nullptr;
    return new ByteString(bytes);
}

nsKestrum::IPDFWideString* newWideString(const std::string& utf8)
{
    if (utf8.empty())
        return nullptr;
    return new WideString(utf8ToUcs4(utf8));
}

std::string readBytes(nsKestrum::IPDFByteString* text)
{
    if (!text)
        return std::string();
    const char* data = text->GetData();
    const int length = text->GetLength();
    if (!data || length == 0)
        return std::string();
    // With a positive length, zero bytes inside the data are kept; with a negative one the first
    // zero ends the text.
    if (length < 0)
        return std::string(data, std::strlen(data));
    return std::string(data, static_cast<size_t>(length));
}

std::string readWide(nsKestrum::IPDFWideString* text)
{
    if (!text)
        return std::string();
    const uint32_t* data = text->GetData();
    int length = text->GetLength();
    if (!data || length == 0)
        return std::string();
    if (length < 0) {
        length = 0;
        while (data[length])
            ++length;
    }
    return ucs4ToUtf8(std::u32string(reinterpret_cast<const char32_t*>(data), static_cast<size_t>(length)));
}

} // namespace kestrum
