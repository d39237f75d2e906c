/*
 * Converts dates between PDF date strings, XML Schema style dates and a slash-separated display
 * form, with DateParts as the common middle. Each parser fills a local DateParts, checks the
 * ranges and writes the result out only on success, so a failed parse leaves the caller's value
 * untouched. Text without an offset is given the one the machine's time zone has on that date. The
 * formatters print the fields as they stand; shifting a date to local time is left to toLocalTime.
 */
#include "dates.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace kestrum {

namespace {

// Needs exactly count digits. On failure neither pos nor value changes, so a caller may try an
// optional field and go on from the same place.
bool readDigits(const std::string& s, size_t& pos, int count, int* value)
{
    if (pos + count > s.size())
        return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    pos += count;
    return true;
}

// Second 60 is accepted as a leap second, though parseDisplayDate narrows this to 59. The year is
// not looked at here.
bool validParts(const DateParts& d)
{
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 && d.hour >= 0 && d.hour <= 23
        && d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 60;
}

// The C library counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. The -1
// lets mktime work out whether summer time applies. The offset has no place here, so callers deal
// with it themselves.
std::tm toTm(const DateParts& d)
{
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    tm.tm_isdst = -1;
    return tm;
}

// Reads the fields as local time, so the answer follows the date: a zone with summer time gives
// different offsets in January and July. The seconds east of UTC become minutes, 28800 giving 480.
// A time mktime cannot represent yields 0.
int localOffsetMinutes(const DateParts& d)
{
    std::tm tm = toTm(d);
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return 0;
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

} // namespace

bool parsePdfDate(const std::string& text, DateParts* out)
{
    std::string s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t pos = 0;
    if (s.compare(0, 2, "D:") == 0)
        pos = 2;
    DateParts d;
    if (!readDigits(s, pos, 4, &d.year))
        return false;
    int* fields[] = {&d.month, &d.day, &d.hour, &d.minute, &d.second};
    // Fields may stop after any whole pair, and those left out keep the defaults of DateParts.
    // "D:202403" sets year and month, while "D:20240" fails because its last digit has no partner.
    for (int* field : fields) {
        if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos])))
            break;
        if (!readDigits(s, pos, 2, field))
            return false;
    }
    // Kept apart from the offset's value, because a stated offset of zero must not be replaced by
    // the local one.
    bool offsetGiven = false;
    if (pos < s.size()) {
        const char sign = s[pos++];
        if (sign == 'Z' || sign == 'z') {
            offsetGiven = true;
            d.offsetMinutes = 0;
            // "Z00'00'" also occurs
            int ignored = 0;
            if (pos < s.size() && readDigits(s, pos, 2, &ignored)) {
                if (pos < s.size() && s[pos] == '\'')
                    ++pos;
                // The result is not needed: the digits after Z are ignored, and text that could
                // not be read stays in place for the end-of-text check below to refuse.
                readDigits(s, pos, 2, &ignored);
                if (pos < s.size() && s[pos] == '\'')
                    ++pos;
            }
        } else if (sign == '+' || sign == '-') {
            int hours = 0, minutes = 0;
            if (!readDigits(s, pos, 2, &hours))
                return false;
            if (pos < s.size() && s[pos] == '\'')
                ++pos;
            if (pos < s.size() && !readDigits(s, pos, 2, &minutes))
                return false;
            if (pos < s.size() && s[pos] == '\'')
                ++pos;
            if (hours > 23 || minutes > 59)
                return false;
            // The sign covers hours and minutes together: -05'30' gives -(5 * 60 + 30) = -330.
            d.offsetMinutes = (hours * 60 + minutes) * (sign == '-' ? -1 : 1);
            offsetGiven = true;
        } else {
            return false;
        }
        if (pos != s.size())
            return false;
    }
    if (!validParts(d))
        return false;
    // Done after the range check, so mktime gets fields within their ranges.
    if (!offsetGiven)
        d.offsetMinutes = localOffsetMinutes(d);
    *out = d;
    return true;
}

std::string formatPdfDate(const DateParts& d)
{
    // The sign is printed separately, since dividing a negative offset would put a minus into both
    // parts. -330 prints as -05'30'.
    const int offset = d.offsetMinutes < 0 ? -d.offsetMinutes : d.offsetMinutes;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", d.year, d.month, d.day, d.hour,
                  d.minute, d.second, d.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buffer;
}

// Rewrites a readable date in full, with missing fields and the offset filled in. Text that does
// not parse comes back unchanged, so the result is not guaranteed to be a PDF date.
std::string normalizePdfDate(const std::string& text)
{
    DateParts d;
    if (!parsePdfDate(text, &d))
        return text;
    return formatPdfDate(d);
}

bool parseXsDate(const std::string& text, DateParts* out)
{
    std::string s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start])))
        ++start;
    s = s.substr(start);
    size_t pos = 0;
    DateParts d;
    // The order of the tests matters: each length check comes just before the character it
    // protects, and s[pos++] steps over the separator as it compares it.
    if (!readDigits(s, pos, 4, &d.year) || pos >= s.size() || s[pos++] != '-' || !readDigits(s, pos, 2, &d.month)
        || pos >= s.size() || s[pos++] != '-' || !readDigits(s, pos, 2, &d.day))
        return false;
    if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
        ++pos;
        if (!readDigits(s, pos, 2, &d.hour) || pos >= s.size() || s[pos++] != ':' || !readDigits(s, pos, 2, &d.minute))
            return false;
        if (pos < s.size() && s[pos] == ':') {
            ++pos;
            if (!readDigits(s, pos, 2, &d.second))
                return false;
            // Fractions of a second are read past and dropped, since DateParts holds whole
            // seconds; 12.75 becomes 12.
            if (pos < s.size() && s[pos] == '.') {
                ++pos;
                while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])))
                    ++pos;
            }
        }
    }
    bool offsetGiven = false;
    if (pos < s.size()) {
        const char sign = s[pos++];
        if (sign == 'Z') {
            offsetGiven = true;
        } else if (sign == '+' || sign == '-') {
            int hours = 0, minutes = 0;
            if (!readDigits(s, pos, 2, &hours) || pos >= s.size() || s[pos++] != ':' || !readDigits(s, pos, 2, &minutes))
                return false;
            d.offsetMinutes = (hours * 60 + minutes) * (sign == '-' ? -1 : 1);
            offsetGiven = true;
        } else {
            return false;
        }
        if (pos != s.size())
            return false;
    }
    if (!validParts(d))
        return false;
    if (!offsetGiven)
        d.offsetMinutes = localOffsetMinutes(d);
    *out = d;
    return true;
}

std::string formatXsDate(const DateParts& d)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buffer;
}

// The offset is not written. parseXsDate reading this text back assumes the local offset, so
// fields from another zone should go through toLocalTime first if the instant matters.
std::string formatXsDateTime(const DateParts& d)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    return buffer;
}

std::string formatDisplayDate(const DateParts& d)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    return buffer;
}

bool parseDisplayDate(const std::string& text, DateParts* out)
{
    DateParts d;
    char tail;
    // The extra %c detects trailing text: exactly six conversions means the string ended after the
    // seconds, and a seventh means something follows, even a space.
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d%c", &d.year, &d.month, &d.day, &d.hour, &d.minute, &d.second,
                    &tail) != 6)
        return false;
    // %d accepts any number of digits and a sign, and validParts does not check the year, so it is
    // limited here to what four digits can print.
    if (d.year < 1 || d.year > 9999 || !validParts(d) || d.second > 59)
        return false;
    d.offsetMinutes = localOffsetMinutes(d);
    *out = d;
    return true;
}

DateParts toLocalTime(const DateParts& d)
{
    std::tm tm = toTm(d);
    // timegm reads the fields as UTC, and taking off the offset gives the true instant. 14:30 at
    // +480 minutes is 06:30 UTC, which a machine at UTC+1 shows as 07:30 with an offset of 60.
    const std::time_t utc = timegm(&tm) - std::time_t(d.offsetMinutes) * 60;
    std::tm local{};
    localtime_r(&utc, &local);
    DateParts out;
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    out.offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    return out;
}

} // namespace kestrum
