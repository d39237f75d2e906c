/*
 * Turns the stored name bytes of a ZIP entry into UTF-8 text and chooses the flag a name is saved
 * with. readName applies one given reading, through the caller's iconv decoders where GBK or
 * GB18030 is asked for, and nameTexts gathers the distinct texts several readings give. The NFC
 * readings then pass through nfcText, which composes with HarfBuzz's Unicode functions. Outcomes
 * travel as NameRead values, and an output string is set only when the answer is Text.
 */
#include "ofd/ofd-zip-names.h"

#include "core/strings.h"

#include <hb.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kestrum::ofd {

namespace {

constexpr uint16_t kUtf8Flag = 0x0800;

// Indexed by the byte minus 0x80; cp437Text passes lower bytes through without a lookup.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The code points of UTF-8 text; false when it is not well-formed.
bool codePoints(const std::string& s, std::u32string* out)
{
    char32_t c = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8CharAt(s, i, &c);
        // A length of 0 would also keep i from advancing, so the loop has to end here. Points read
        // before the bad byte stay in out.
        if (n == 0)
            return false;
        out->push_back(c);
        i += n;
    }
    return true;
}

// HarfBuzz splits a character one step at a time, so both halves are split again until nothing
// changes: U+1E69 gives U+1E63 and U+0307, and U+1E63 gives U+0073 and U+0323. b is 0 when a
// character maps to a single other one, as U+212B does to U+00C5.
void decompose(hb_unicode_funcs_t* funcs, uint32_t c, std::vector<uint32_t>* out)
{
    hb_codepoint_t a = 0, b = 0;
    if (!hb_unicode_decompose(funcs, c, &a, &b)) {
        out->push_back(c);
        return;
    }
    decompose(funcs, a, out);
    if (b)
        decompose(funcs, b, out);
}

bool nfcReading(NameReading how)
{
    return how == NameReading::Cp437Nfc || how == NameReading::GbkNfc || how == NameReading::Gb18030Nfc ||
           how == NameReading::BytesNfc || how == NameReading::UnicodePathNfc;
}

} // namespace

const char* readingLabel(NameReading how)
{
    switch (how) {
    case NameReading::Cp437:
        return " (CP437)";
    case NameReading::Gbk:
        return " (GBK)";
    case NameReading::Gb18030:
        return " (GB18030)";
    case NameReading::Bytes:
        return "";
    case NameReading::UnicodePath:
        return " (Unicode Path)";
    case NameReading::Cp437Nfc:
        return " (CP437, NFC)";
    case NameReading::GbkNfc:
        return " (GBK, NFC)";
    case NameReading::Gb18030Nfc:
        return " (GB18030, NFC)";
    case NameReading::BytesNfc:
        return " (NFC)";
    case NameReading::UnicodePathNfc:
        return " (Unicode Path, NFC)";
    }
    return "";
}

bool isAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

// Each byte gives exactly one code point, so this reading cannot reject a name; shownName falls
// back on it for that reason.
std::string cp437Text(const std::string& bytes)
{
    std::u32string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        text.push_back(c < 0x80 ? c : kCp437High[c - 0x80]);
    }
    return ucs4ToUtf8(text);
}

// Decomposes fully, sorts the marks, then composes again. ASCII text is already in NFC, and text
// that is not well-formed UTF-8 comes back unchanged.
std::string nfcText(const std::string& utf8)
{
    std::u32string in;
    if (isAscii(utf8) || !codePoints(utf8, &in))
        return utf8;
    hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    std::vector<uint32_t> d;
    for (const char32_t c : in)
        decompose(funcs, c, &d);
    // Canonical order: marks between starters sorted by their class, stably.
    std::vector<unsigned> cls(d.size());
    for (size_t i = 0; i < d.size(); ++i)
        cls[i] = hb_unicode_combining_class(funcs, d[i]);
    // An insertion sort in which starters (class 0) neither move nor let a mark pass them. The
    // strict comparison keeps marks of equal class in their order: classes 0, 230, 220 become 0,
    // 220, 230.
    for (size_t i = 1; i < d.size(); ++i)
        for (size_t j = i; j > 0 && cls[j] != 0 && cls[j - 1] > cls[j]; --j) {
            std::swap(d[j], d[j - 1]);
            std::swap(cls[j], cls[j - 1]);
        }
    // Canonical composition: each mark or starter joins the last starter unless blocked.
    std::u32string out;
    long starter = -1;
    unsigned last = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        const unsigned c = cls[i];
        if (starter >= 0) {
            const bool adjacent = long(out.size()) - 1 == starter;
            hb_codepoint_t joined = 0;
            // A character may join the starter when it directly follows it, or when the last one
            // kept between them is a mark of lower class. With a, U+0327 (202), U+0301 (230), the
            // cedilla does not compose and is kept, then 202 < 230 lets the acute join, giving
            // U+00E1, U+0327.
            if ((adjacent || (last != 0 && last < c)) && hb_unicode_compose(funcs, out[size_t(starter)], d[i], &joined)) {
                out[size_t(starter)] = joined;
                // A joined mark is not written out and leaves last as it was, so it does not block
                // the marks after it.
                continue;
            }
        }
        if (c == 0)
            starter = long(out.size());
        last = c;
        out.push_back(d[i]);
    }
    return ucs4ToUtf8(out);
}

EncodedNames::EncodedNames(const char* encoding) : m_iconv(nullptr)
{
    const iconv_t cd = iconv_open("UTF-8", encoding);
    // iconv_open reports failure as -1, not null; m_iconv then stays null and read answers Failed.
    if (cd != iconv_t(-1))
        m_iconv = cd;
}

EncodedNames::~EncodedNames()
{
    if (m_iconv)
        iconv_close(iconv_t(m_iconv));
}

NameRead EncodedNames::read(const std::string& bytes, std::string* out)
{
    if (!m_iconv)
        return NameRead::Failed;
    const iconv_t cd = iconv_t(m_iconv);
    // Returns the converter to its initial state, since an earlier name may have stopped it
    // partway.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in = bytes;
    char* from = &in[0];
    size_t left = in.size();
    // A character takes up to four bytes of UTF-8; the text grows when it needs more room.
    std::string text(bytes.size() * 2 + 4, '\0');
    size_t written = 0;
    while (left > 0) {
        // Taken anew in each round because resize may move the buffer.
        char* to = &text[written];
        size_t room = text.size() - written;
        const size_t rc = iconv(cd, &from, &left, &to, &room);
        written = text.size() - room;
        if (rc != size_t(-1))
            break;
        // EILSEQ is a byte sequence the encoding lacks, EINVAL a character cut off by the end of
        // the name.
        if (errno == EILSEQ || errno == EINVAL)
            return NameRead::NotOfEncoding;
        if (errno != E2BIG)
            return NameRead::Failed;
        // iconv has already moved from and left past what it converted, so the next round carries
        // on with the rest. Six bytes start with room for 16; if two are left, 12 more are added.
        text.resize(text.size() + left * 4 + 4);
    }
    if (left != 0)
        return NameRead::Failed;
    text.resize(written);
    *out = std::move(text);
    return NameRead::Text;
}

// The branch order matters: for ASCII bytes or a set UTF-8 flag, how no longer selects a decoder,
// only whether NFC is applied.
NameRead readName(const StoredName& name, NameReading how, NameDecoders& decoders, std::string* out)
{
    const std::string& stored = name.bytes;
    std::string text;
    if (how == NameReading::UnicodePath || how == NameReading::UnicodePathNfc) {
        if (!name.unicodePath)
            return NameRead::NotOfEncoding;
        text = *name.unicodePath;
    } else if (isAscii(stored)) {
        text = stored;
    } else if (name.flags & kUtf8Flag) {
        if (!isUtf8(stored))
            return NameRead::NotOfEncoding;
        text = stored;
    } else if (how == NameReading::Cp437 || how == NameReading::Cp437Nfc) {
        text = cp437Text(stored);
    } else if (how == NameReading::Gbk || how == NameReading::GbkNfc ||
               how == NameReading::Gb18030 || how == NameReading::Gb18030Nfc) {
        const bool gbk = how == NameReading::Gbk || how == NameReading::GbkNfc;
        const NameRead read = (gbk ? decoders.gbk : decoders.gb18030).read(stored, &text);
        if (read != NameRead::Text)
            return read;
    } else {
        // The bytes pass unchecked here, so Text does not promise valid UTF-8; nameTexts tests for
        // it itself.
        text = stored;
    }
    *out = nfcReading(how) && isUtf8(text) ? nfcText(text) : text;
    return NameRead::Text;
}

bool readAsStored(const StoredName& name)
{
    return (isAscii(name.bytes) || ((name.flags & kUtf8Flag) && isUtf8(name.bytes))) &&
           (!name.unicodePath || *name.unicodePath == name.bytes);
}

// The first reading to give a text keeps it, so a name that GBK and GB18030 decode alike is listed
// once, as Gbk.
std::vector<NameText> nameTexts(const StoredName& name, NameDecoders& decoders)
{
    std::vector<NameText> out;
    const auto add = [&out](NameReading how, std::string text) {
        for (const NameText& known : out)
            if (known.text == text)
                return;
        out.push_back(NameText{how, std::move(text)});
    };
    // Such a name has one text at most, and none when the flag is set on bytes that are not UTF-8.
    if ((name.flags & kUtf8Flag) || (isAscii(name.bytes) && !name.unicodePath)) {
        if (isUtf8(name.bytes))
            add(NameReading::Bytes, name.bytes);
        return out;
    }
    if (isUtf8(name.bytes))
        add(NameReading::Bytes, name.bytes);
    for (const NameReading how : {NameReading::Gbk, NameReading::Gb18030, NameReading::UnicodePath}) {
        std::string text;
        if (readName(name, how, decoders, &text) == NameRead::Text && isUtf8(text))
            add(how, std::move(text));
    }
    return out;
}

uint16_t savedNameFlag(const std::string& name, int readFlags)
{
    if (isAscii(name))
        return 0;
    // A name read from an archive keeps its own flag, even if its bytes happen to be valid UTF-8;
    // only a new name gets one by its content.
    if (readFlags != kNewName)
        return uint16_t(readFlags & kUtf8Flag);
    return isUtf8(name) ? kUtf8Flag : 0;
}

bool namedAlikeEverywhere(const std::string& name, int readFlags)
{
    return isAscii(name) || (savedNameFlag(name, readFlags) && isUtf8(name));
}

std::string shownName(const std::string& stored, size_t most)
{
    std::string text;
    if (isUtf8(stored)) {
        text = stored;
    } else {
        EncodedNames gbk("GBK");
        if (gbk.read(stored, &text) != NameRead::Text)
            text = cp437Text(stored);
    }
    if (text.size() > most) {
        size_t n = most;
        // most counts bytes, so the cut moves back to the start of a character: for C3 A9 C3 A9
        // and most 3, n drops to 2 and one whole character remains.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        text.resize(n);
    }
    return text;
}

} // namespace kestrum::ofd
