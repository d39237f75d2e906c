// Date texts: PDF dates ("D:yyyyMMddhhmmss+HH'mm'") and XML schema dates.
#pragma once

#include <string>

namespace kestrum {

struct DateParts {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int offsetMinutes = 0; // east of UTC
};

// Reads "D:YYYY[MM[DD[HH[mm[SS]]]]][Z|+HH'mm'|-HH'mm']" (the "D:" optional). A missing offset is
// the local offset at that time.
bool parsePdfDate(const std::string& text, DateParts* out);
std::string formatPdfDate(const DateParts& date);
// The 23-character form; text that is not a date comes back unchanged.
std::string normalizePdfDate(const std::string& text);

// xs:date / xs:dateTime ("2020-01-31", "2020-01-31T10:20:30", with optional "Z" or "+08:00").
bool parseXsDate(const std::string& text, DateParts* out);
std::string formatXsDate(const DateParts& date);     // yyyy-MM-dd
std::string formatXsDateTime(const DateParts& date); // yyyy-MM-ddThh:mm:ss

// "yyyy/MM/dd hh:mm:ss" in local time, as dates are shown and exchanged with the program.
std::string formatDisplayDate(const DateParts& localDate);
bool parseDisplayDate(const std::string& text, DateParts* localDate);
// The same moment in the local time zone.
DateParts toLocalTime(const DateParts& date);

} // namespace kestrum
