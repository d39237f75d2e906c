// An ICC (version 2) display profile of the sRGB colour space, for PDF/A output intents.
#pragma once

#include <string>

namespace kestrum::exporting {

// The profile's bytes: sRGB primaries adapted to D50 and the sRGB tone curve.
std::string srgbProfile();

} // namespace kestrum::exporting
