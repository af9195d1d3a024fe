#pragma once
// Numbers of the status files, read as 64-bit floats.

#include <string_view>

#include "utils/error.h"

namespace tunnelgauge::metrics {

// Accepts decimal notation with optional sign, fraction and exponent; "inf", "infinity" (with
// optional sign) and "nan" in any letter case; hexadecimal floats ("0x1.8p3", exponent required).
// Anything else, surrounding blanks included, and magnitudes beyond the 64-bit range fail with a
// text naming the input and the reason. Values too small to represent become zero.
utils::Result<double> ParseFloat(std::string_view text);

}  // namespace tunnelgauge::metrics
