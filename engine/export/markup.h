// Text escaping for the XML and RTF the own writers produce.
#pragma once

#include <string>

namespace kestrum::exporting {

// UTF-8 text escaped for XML content and attribute values; characters XML does not allow are
// left out.
std::string xmlEscape(const std::string& utf8);
// UTF-8 text as RTF: control characters escaped, everything past ASCII as \uN? (UTF-16 units).
std::string rtfEscape(const std::string& utf8);
// Bytes as lower-case hex digits, a line break every 64 bytes.
std::string hexLines(const std::string& bytes);

} // namespace kestrum::exporting
