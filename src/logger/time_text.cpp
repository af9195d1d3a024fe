/*
 * Formats time points as RFC 3339 or as blank-separated text in a given zone. Both forms split the
 * time into whole seconds and nanoseconds. The seconds are shifted by the zone offset and broken
 * down as UTC, and the trimmed fraction and the offset are appended after them. The process's own
 * zone is read only by LocalZone.
 */
#include "logger/time_text.h"

#include <fmt/format.h>

#include <ctime>

namespace tunnelgauge::logger {
namespace {

struct Split {
  std::time_t seconds;  // floor of the Unix time
  long nanos;           // 0 to 999999999
};

Split SplitTime(TimePoint t) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Division truncates towards zero, so a negative remainder is moved into range: -1.5 s becomes
  // -2 s and 500000000 ns.
  std::time_t s = ns / 1'000'000'000;
  long n = static_cast<long>(ns % 1'000'000'000);
  if (n < 0) {
    n += 1'000'000'000;
    --s;
  }
  return {s, n};
}

// Broken-down wall-clock time in `zone`.
std::tm WallClock(std::time_t seconds, const Zone& zone) {
  // Adding the offset and breaking the result down as UTC gives the wall clock without consulting
  // the process's time zone.
  const std::time_t shifted = seconds + zone.offset;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  return tm;
}

void AppendFraction(std::string& out, long nanos) {
  if (nanos == 0) return;
  // The fraction is written as nine zero-padded digits with the trailing zeros dropped, so
  // 500000000 becomes ".5"; a zero fraction adds nothing, not even the point.
  std::string digits = fmt::format("{:09d}", nanos);
  while (digits.back() == '0') digits.pop_back();
  out += '.';
  out += digits;
}

void AppendDateTime(std::string& out, const std::tm& tm, char separator) {
  fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d}{}{:02d}:{:02d}:{:02d}",
                 tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, separator, tm.tm_hour, tm.tm_min,
                 tm.tm_sec);
}

void AppendOffset(std::string& out, int offset, bool colon) {
  // The offset is shown in whole minutes, sign first, then absolute hours and minutes: 19800 s
  // gives +05:30 or +0530.
  int minutes = offset / 60;
  out += minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  if (colon) {
    fmt::format_to(std::back_inserter(out), "{:02d}:{:02d}", minutes / 60, minutes % 60);
  } else {
    fmt::format_to(std::back_inserter(out), "{:02d}{:02d}", minutes / 60, minutes % 60);
  }
}

}  // namespace

Zone LocalZone(TimePoint t) {
  const std::time_t seconds = SplitTime(t).seconds;
  std::tm tm{};
  // If localtime_r fails, the zone is UTC with no abbreviation.
  if (localtime_r(&seconds, &tm) == nullptr) return {};
  return {static_cast<int>(tm.tm_gmtoff), tm.tm_zone != nullptr ? tm.tm_zone : ""};
}

std::string RFC3339Nano(TimePoint t, const Zone& zone) {
  const Split split = SplitTime(t);
  std::string out;
  AppendDateTime(out, WallClock(split.seconds, zone), 'T');
  AppendFraction(out, split.nanos);
  if (zone.offset == 0) {
    out += 'Z';
  } else {
    AppendOffset(out, zone.offset, true);
  }
  return out;
}

std::string TimeText(TimePoint t, const Zone& zone) {
  const Split split = SplitTime(t);
  std::string out;
  AppendDateTime(out, WallClock(split.seconds, zone), ' ');
  AppendFraction(out, split.nanos);
  out += ' ';
  AppendOffset(out, zone.offset, false);
  out += ' ';
  // Without an abbreviation the numeric offset is written a second time, so the text always has
  // four blank-separated parts.
  if (zone.abbreviation.empty()) {
    AppendOffset(out, zone.offset, false);
  } else {
    out += zone.abbreviation;
  }
  return out;
}

}  // namespace tunnelgauge::logger
