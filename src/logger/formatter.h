#pragma once
// The log file's line form: a template whose placeholders are filled from the entry.

#include <string>
#include <string_view>

#include "logger/entry.h"
#include "logger/time_text.h"

namespace tunnelgauge::logger {

inline constexpr std::string_view kDefaultLogFormat =
    "[%levelname%] %time%  [%filename%:%lineno%]: %extends% %message%\n";

class Formatter : public EntryFormatter {
 public:
  // A strftime layout; empty selects RFC 3339 with trimmed nanoseconds.
  std::string TimestampFormat;
  // The line template; empty selects kDefaultLogFormat.
  std::string LogFormat;
  ZoneLookup zone = LocalZone;

  std::string Format(const Entry& entry) override;
};

}  // namespace tunnelgauge::logger
