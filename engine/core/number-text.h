// Numbers written into document content.
#pragma once

#include <string>

namespace kestrum {

// Fixed-point text with at most four decimals and no trailing zeros ("-12.5", "3"), the same
// under every C locale.
std::string fixedText(double value);

} // namespace kestrum
