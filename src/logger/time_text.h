#pragma once
// Text forms of points in time in a given zone.

#include <functional>
#include <string>

#include "logger/logger.h"

namespace tunnelgauge::logger {

struct Zone {
  int offset = 0;            // seconds east of UTC
  std::string abbreviation;  // e.g. "CET"; may be empty
};

// The zone in effect at a point in time; replaceable so tests can pin one.
using ZoneLookup = std::function<Zone(TimePoint)>;

// The process's local zone (TZ, /etc/localtime).
Zone LocalZone(TimePoint t);

// RFC 3339 with up to nine fractional digits, trailing zeros (and a bare point) dropped, and
// "Z" or a signed hh:mm offset: 2025-01-02T03:04:05.5+08:00.
std::string RFC3339Nano(TimePoint t, const Zone& zone);

// Date, time with trimmed fraction, numeric offset and abbreviation, separated by blanks:
// 2025-01-02 03:04:05.5 +0800 CST.
std::string TimeText(TimePoint t, const Zone& zone);

}  // namespace tunnelgauge::logger
