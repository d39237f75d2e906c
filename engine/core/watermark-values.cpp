/*
 * Keeps watermark descriptions within range, converts them to and from a line-based text, and
 * computes where a watermark lands on a page. serialiseValues() writes key=value lines under a
 * fixed first line, and parseValues() reads them into a local copy that passes through sanitise()
 * before the caller sees it. placeWatermark() expects values that have been through the same
 * ranges, since it picks its cases by unit, alignment and the sign of the scale. The functions
 * keep no state between calls.
 */
#include "watermark-values.h"

#include "strings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kestrum {

namespace {

// parseValues() compares the first line with this exactly, so changing it would make descriptions
// already stored unreadable.
constexpr const char* kMagic = "watermark 1";
// Distances beyond this many points say nothing useful and are cut.
constexpr float kMaxDistance = 14400;
constexpr float kMaxFontSize = 1600;
constexpr float kMaxScale = 100;

// Finite values are cut to the nearest limit, while NaN and both infinities take the fallback: an
// opacity of 1.7 becomes 1, and so does NaN, because 1 is its fallback.
float within(float v, float lo, float hi, float fallback)
{
    if (!std::isfinite(v))
        return fallback;
    return std::min(std::max(v, lo), hi);
}

// For codes where the nearest number would mean something unrelated, so a value outside the set
// takes the fallback instead of being cut.
int oneOf(int v, std::initializer_list<int> allowed, int fallback)
{
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end() ? v : fallback;
}

// %-escapes what would break a line of the text.
std::string escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        // The percent sign is escaped too, or unescape() could not tell it from an escape: "50%"
        // followed by a newline becomes "50%25%0A".
        if (c == '%' || c == '\n' || c == '\r' || c == '=') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Reverses escape(). Returns false for a cut-off or non-hex escape, and by then out may hold part
// of the text.
bool unescape(const std::string& s, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            *out += s[i];
            continue;
        }
        // Two characters must follow the percent sign: "%41" passes, "%4" does not.
        if (i + 2 >= s.size())
            return false;
        const std::string hex = s.substr(i + 1, 2);
        // Checked first because strtol would also accept a sign or leading space, as in "%+4".
        if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return false;
        *out += char(std::strtol(hex.c_str(), nullptr, 16));
        // Passes over the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    return true;
}

// Six significant digits, so a value may come back slightly rounded: one third is stored as
// 0.333333.
std::string number(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", double(v));
    return buf;
}

bool readFloat(const std::string& s, float* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole string has to be a number, so "12pt" fails. strtod also accepts "nan" and "inf",
    // which sanitise() replaces later.
    if (end != s.c_str() + s.size())
        return false;
    *out = float(v);
    return true;
}

bool readInt(const std::string& s, int* out)
{
    // Eleven characters are enough for the longest 32-bit value, -2147483648.
    if (s.empty() || s.size() > 11)
        return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size())
        return false;
    *out = int(v);
    return true;
}

} // namespace

// Safe to repeat on values already in range, which it leaves as they are. The unit has to be
// settled before the distances, whose limit depends on it.
void sanitise(WatermarkValues* s)
{
    if (s->kind < WatermarkValues::None || s->kind > WatermarkValues::Image)
        s->kind = WatermarkValues::None;
    s->style = (s->style >= 0 && s->style <= 3) ? s->style : 0;
    s->size = within(s->size, 0, kMaxFontSize, 0);
    // Zero and below become 0, meaning off.
    s->underline = s->underline > 0 ? std::min(s->underline, int(kMaxFontSize)) : 0;
    for (float& c : s->rgb)
        c = within(c, 0, 1, 0);
    s->opacity = within(s->opacity, 0, 1, 1);
    // The remainder keeps its sign: 450 gives 90 and -450 gives -90.
    s->rotation %= 360;
    // Negative values down to -1 are kept because they mean a share of the page, with -1 filling
    // it as far as the proportions allow.
    s->scale = within(s->scale, -1, kMaxScale, 1);
    s->unit = oneOf(s->unit, {1, 2, 3, 4, 5, 6}, 3);
    s->vAlign = oneOf(s->vAlign, {1, 3, 4}, 1);
    s->hAlign = oneOf(s->hAlign, {0, 1, 2}, 1);
    const float perUnit = pointsPerUnit(s->unit);
    // The limit is converted into the chosen unit: 14400 points are 200 inches. Without a point
    // size, as for percent, the cut is at 1000.
    const float limit = perUnit > 0 ? kMaxDistance / perUnit : 1000; // percent: up to ten pages
    s->vDist = within(s->vDist, -limit, limit, 0);
    s->hDist = within(s->hDist, -limit, limit, 0);
}

std::string serialiseValues(const WatermarkValues& s)
{
    std::ostringstream out;
    out << kMagic << '\n';
    out << "kind=" << s.kind << '\n';
    out << "text=" << escape(ucs4ToUtf8(s.text)) << '\n';
    out << "font=" << escape(s.font) << '\n';
    out << "style=" << s.style << '\n';
    out << "size=" << number(s.size) << '\n';
    out << "underline=" << s.underline << '\n';
    // The line is left out when no colour is set, and parseValues() then leaves hasColor false.
    if (s.hasColor)
        out << "color=" << number(s.rgb[0]) << ' ' << number(s.rgb[1]) << ' ' << number(s.rgb[2]) << '\n';
    out << "behind=" << (s.behind ? 1 : 0) << '\n';
    out << "opacity=" << number(s.opacity) << '\n';
    out << "rotation=" << s.rotation << '\n';
    out << "scale=" << number(s.scale) << '\n';
    out << "position=" << s.unit << ' ' << s.vAlign << ' ' << s.hAlign << ' ' << number(s.vDist) << ' '
        << number(s.hDist) << '\n';
    out << "options=" << s.optionA << ' ' << s.optionB << '\n';
    return out.str();
}

bool parseValues(const std::string& text, WatermarkValues* values)
{
    // The caller's struct first gets this empty text, and reading goes on in the local copy, so a
    // bad line halfway leaves no half-read description behind.
    WatermarkValues s;
    s.kind = WatermarkValues::Text;
    *values = s;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kMagic)
        return false;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        // Splits the value at spaces for keys with several numbers. Missing fields stay empty and
        // the readers reject empty strings, so "position=3 1" fails the whole parse.
        std::istringstream fields(value);
        std::string a, b, c, d, e;
        fields >> a >> b >> c >> d >> e;
        bool ok = true;
        if (key == "kind") {
            ok = readInt(value, &s.kind);
        } else if (key == "text") {
            std::string utf8;
            ok = unescape(value, &utf8);
            s.text = utf8ToUcs4(utf8);
        } else if (key == "font") {
            ok = unescape(value, &s.font);
        } else if (key == "style") {
            ok = readInt(value, &s.style);
        } else if (key == "size") {
            ok = readFloat(value, &s.size);
        } else if (key == "underline") {
            ok = readInt(value, &s.underline);
        } else if (key == "color") {
            ok = readFloat(a, &s.rgb[0]) && readFloat(b, &s.rgb[1]) && readFloat(c, &s.rgb[2]);
            s.hasColor = ok;
        } else if (key == "behind") {
            int v = 0;
            ok = readInt(value, &v);
            s.behind = v != 0;
        } else if (key == "opacity") {
            ok = readFloat(value, &s.opacity);
        } else if (key == "rotation") {
            ok = readInt(value, &s.rotation);
        } else if (key == "scale") {
            ok = readFloat(value, &s.scale);
        } else if (key == "position") {
            ok = readInt(a, &s.unit) && readInt(b, &s.vAlign) && readInt(c, &s.hAlign) && readFloat(d, &s.vDist) &&
                 readFloat(e, &s.hDist);
        } else if (key == "options") {
            ok = readInt(a, &s.optionA) && readInt(b, &s.optionB);
        } // unknown keys come from later versions: skipped
        if (!ok)
            return false;
    }
    // Out-of-range numbers do not fail the parse; they are corrected here.
    sanitise(&s);
    *values = s;
    return true;
}

float pointsPerUnit(int unit)
{
    switch (unit) {
    case 1: return 72.f;
    case 3: return 72.f / 2.54f;
    case 4: return 72.f / 25.4f;
    case 5: return 12.f;
    case 6: return 1.f;
    default: return 0.f;
    }
}

// Returns the matrix from form space to the page. Take a 400 x 100 form turned by 90 on a 600 x
// 800 page with scale 0: the turned box is 100 x 400, the factor 0.5 * min(6, 2) = 1, and centred
// without distances it lands at (250, 200).
fz_matrix placeWatermark(const WatermarkValues& values, float width, float height, float pageWidth, float pageHeight)
{
    // Turned about the form's centre; fitz space is y down, so a counter-clockwise turn is negative.
    const fz_matrix turn = fz_concat(fz_translate(-width / 2, -height / 2), fz_rotate(-float(values.rotation)));
    const fz_rect turned = fz_transform_rect(fz_make_rect(0, 0, width, height), turn);
    const float tw = turned.x1 - turned.x0;
    const float th = turned.y1 - turned.y0;
    float factor = 1;
    if (values.scale > 0) {
        factor = values.scale;
    } else {
        // The smaller ratio is used so that the turned box fits both ways. An empty box keeps
        // factor 1, which avoids a division by zero.
        const float share = values.scale < 0 ? -values.scale : 0.5f;
        if (tw > 0 && th > 0)
            factor = share * std::min(pageWidth / tw, pageHeight / th);
    }
    const float bw = tw * factor;
    const float bh = th * factor;
    const float perUnit = pointsPerUnit(values.unit);
    // Percent distances are taken of the page height for dy and of the width for dx.
    const float dy = perUnit > 0 ? values.vDist * perUnit : values.vDist * pageHeight / 100;
    const float dx = perUnit > 0 ? values.hDist * perUnit : values.hDist * pageWidth / 100;
    float left = 0;
    // The distance runs inward from the aligned edge: right-aligned, a box 100 wide with dx 36 on
    // a 600 page starts at 464. Centred boxes shift by dx to the right.
    switch (values.hAlign) {
    case 0: left = dx; break;
    case 2: left = pageWidth - bw - dx; break;
    default: left = (pageWidth - bw) / 2 + dx; break;
    }
    float top = 0;
    switch (values.vAlign) {
    case 3: top = dy; break;
    case 4: top = pageHeight - bh - dy; break;
    default: top = (pageHeight - bh) / 2 + dy; break;
    }
    // Form → turned about the origin → scaled → its box's corner onto (left, top).
    fz_matrix m = fz_concat(turn, fz_scale(factor, factor));
    // After the turn about its centre the box starts at a negative corner, which has to be taken
    // off: with left 250 and turned.x0 -50 the shift is 300, the page's middle.
    m = fz_concat(m, fz_translate(left - turned.x0 * factor, top - turned.y0 * factor));
    return m;
}

} // namespace kestrum
