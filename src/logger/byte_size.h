#pragma once
// Byte-size texts such as "10MB", "1,000kB" or "1.5 KiB".

#include <cstdint>
#include <string_view>

#include "utils/error.h"

namespace tunnelgauge::logger {

// A number (digits, "." and "," as thousands separators) followed by an optional unit: b, k/kb
// (1000) and ki/kib (1024) up to e/eb and ei/eib, case-insensitive. Fractions are truncated.
utils::Result<std::uint64_t> ParseBytes(std::string_view text);

}  // namespace tunnelgauge::logger
