/*
 * Writes a number by rounding it to whole ten-thousandths and printing integers, so no locale's
 * decimal separator gets in.
 */
#include "number-text.h"

#include <cmath>

namespace kestrum {

std::string fixedText(double value)
{
    if (!std::isfinite(value))
        return "0";
    long long scaled = std::llround(value * 10000.0);
    std::string text;
    if (scaled < 0) {
        text += '-';
        scaled = -scaled;
    }
    text += std::to_string(scaled / 10000);
    const long long fraction = scaled % 10000;
    if (fraction) {
        std::string digits = std::to_string(fraction);
        // For 0.05 the fraction 500 is padded to "0500", then trimmed to "05", giving "0.05".
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        text += '.' + digits;
    }
    return text;
}

} // namespace kestrum
