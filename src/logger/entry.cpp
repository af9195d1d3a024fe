/*
 * Supplies the text the line forms use: the lower-case name of a level and the default rendering
 * of each kind of field value.
 */
#include "logger/entry.h"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

namespace tunnelgauge::logger {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Panic:
      return "panic";
    case Level::Fatal:
      return "fatal";
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
    case Level::Trace:
      return "trace";
  }
  return "unknown";
}

// Dispatches on the held alternative: no value prints as <nil>, text as it is, a time through
// TimeText in the zone looked up for that instant, an error as its text, and the remaining numbers
// (64-bit, 32-bit, double) in fmt's default form.
std::string ValueText(const FieldValue& value, const ZoneLookup& zone) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "<nil>";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, TimePoint>) {
          return TimeText(v, zone(v));
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, utils::Error>) {
          return v.Text();
        } else {
          return fmt::format("{}", v);
        }
      },
      value);
}

}  // namespace tunnelgauge::logger
