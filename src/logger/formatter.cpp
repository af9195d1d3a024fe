/*
 * Renders an entry in the file line form by filling the template's placeholders in a fixed order:
 * time, message, level, caller, then one key=value pair per written field.
 */
#include "logger/formatter.h"

#include <array>
#include <ctime>
#include <optional>
#include <type_traits>
#include <variant>

namespace tunnelgauge::logger {
namespace {

// Replaces only the first occurrence, so that text already inserted after it (the message
// comes before most placeholders are filled) is never rewritten.
void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view value) {
  if (const auto pos = text.find(placeholder); pos != std::string::npos) {
    text.replace(pos, placeholder.size(), value);
  }
}

std::string UpperName(Level level) {
  std::string name(LevelName(level));
  // LevelName returns only lower-case letters, so shifting each letter gives the upper-case name;
  // for example, warning becomes WARNING.
  for (char& c : name) c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// Shifts the Unix seconds by the zone's offset and breaks them down as UTC, so strftime prints
// wall time in that zone. Sub-second parts are dropped, and a result that does not fit in 255
// characters comes back empty.
std::string CustomTime(TimePoint t, const Zone& zone, const std::string& layout) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  const std::time_t shifted = static_cast<std::time_t>(seconds) + zone.offset;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  std::array<char, 256> buf{};
  const std::size_t n = std::strftime(buf.data(), buf.size(), layout.c_str(), &tm);
  return std::string(buf.data(), n);
}

// The field's text when the file form writes its kind, otherwise nothing.
std::optional<std::string> FileFieldText(const FieldValue& value, const ZoneLookup& zone) {
  return std::visit(
      [&](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, TimePoint> ||
                      std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t>) {
          return ValueText(value, zone);
        } else {
          return std::nullopt;
        }
      },
      value);
}

}  // namespace

std::string Formatter::Format(const Entry& entry) {
  std::string line = LogFormat.empty() ? std::string(kDefaultLogFormat) : LogFormat;
  const Zone z = zone(entry.time);
  ReplaceFirst(line, "%time%",
               TimestampFormat.empty() ? RFC3339Nano(entry.time, z)
                                       : CustomTime(entry.time, z, TimestampFormat));
  ReplaceFirst(line, "%message%", entry.message);
  ReplaceFirst(line, "%levelname%", UpperName(entry.level));
  if (entry.caller) {
    ReplaceFirst(line, "%lineno%", std::to_string(entry.caller->line));
    ReplaceFirst(line, "%filename%", entry.caller->file);
  } else {
    // Without caller data the whole bracketed group is removed; this matches only templates that
    // spell the group exactly as the default does.
    ReplaceFirst(line, "[%filename%:%lineno%]", "");
  }
  for (const auto& [key, value] : entry.fields) {
    if (auto text = FileFieldText(value, zone)) {
      // Each field puts the placeholder back after itself, so fields a and b yield "a=1 b=true
      // %extends%". The final replace below drops the trailing placeholder and leaves a space.
      ReplaceFirst(line, "%extends%", key + "=" + *text + " %extends%");
    }
  }
  ReplaceFirst(line, "%extends%", "");
  return line;
}

}  // namespace tunnelgauge::logger
