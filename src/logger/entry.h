#pragma once
// One log entry as the line forms receive it, and the interface of a line form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logger/logger.h"
#include "logger/time_text.h"

namespace tunnelgauge::logger {

// Where the entry was logged: an absolute source path and a line.
struct Caller {
  std::string file;
  std::uint32_t line = 0;
};

struct Entry {
  TimePoint time;
  Level level = Level::Info;
  std::string_view message;  // valid while the entry is formatted
  Fields fields;
  std::optional<Caller> caller;  // only when caller reporting was on
};

// A line form: turns an entry into the bytes of one write.
class EntryFormatter {
 public:
  virtual ~EntryFormatter() = default;
  virtual std::string Format(const Entry& entry) = 0;
};

// The lower-case level name, "unknown" for a number outside the table.
std::string_view LevelName(Level level);

// The default text form of a field value; times use `zone`.
std::string ValueText(const FieldValue& value, const ZoneLookup& zone);

}  // namespace tunnelgauge::logger
