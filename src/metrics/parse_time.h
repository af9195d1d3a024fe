#pragma once
// The local date-time of a client statistics file's "Updated" line.

#include <cstdint>
#include <string_view>

#include "utils/error.h"

namespace tunnelgauge::metrics {

// Parses "Thu Jun 18 08:12:15 2015": English weekday and month abbreviations in any letter case,
// day in one or two digits, hour in one or two, minutes and seconds in two, a four-digit year,
// parts separated by one or more spaces and nothing around them. The weekday must be a valid
// name but is not checked against the date; the day must exist in its month. The date-time is
// taken in the process's local time zone; the result is seconds since the Unix epoch.
utils::Result<std::int64_t> ParseLocalDateTime(std::string_view text);

}  // namespace tunnelgauge::metrics
