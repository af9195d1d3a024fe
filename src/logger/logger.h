#pragma once
// The process-wide leveled logger: a start-up state (standard error, key=value form) and a file
// state (the rotating log file, the file form), switched once by Init with a writer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "utils/error.h"

namespace tunnelgauge::logger {

// Numbered from most to least severe; an entry is written when its number is at most the
// threshold.
enum class Level : int {
  Panic = 0,
  Fatal = 1,
  Error = 2,
  Warning = 3,
  Info = 4,
  Debug = 5,
  Trace = 6
};

using TimePoint = std::chrono::system_clock::time_point;
// Field values of any kind; the file form writes text, time, boolean and 64-bit integers only.
using FieldValue = std::variant<std::monostate, std::string, TimePoint, bool, std::int64_t,
                                utils::Error, double, std::int32_t>;
using Fields = std::vector<std::pair<std::string, FieldValue>>;

// A writer that receives each formatted entry in exactly one call.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual utils::Result<std::size_t> Write(std::string_view bytes) = 0;
};

// The logging part of the common configuration.
struct Config {
  std::string Level;
  std::string LogPath;
  std::string MaxSize;
  std::chrono::nanoseconds MaxAge{0};
  bool operator==(const Config&) const = default;
};

// True when an entry at `level` would be written (an atomic read of the threshold).
bool Enabled(Level level);

void Log(Level level, std::string_view message,
         std::source_location location = std::source_location::current());
void LogWithFields(Level level, Fields fields, std::string_view message,
                   std::source_location location = std::source_location::current());

inline void Error(std::string_view message,
                  std::source_location location = std::source_location::current()) {
  Log(Level::Error, message, location);
}
inline void Warning(std::string_view message,
                    std::source_location location = std::source_location::current()) {
  Log(Level::Warning, message, location);
}
inline void Info(std::string_view message,
                 std::source_location location = std::source_location::current()) {
  Log(Level::Info, message, location);
}
inline void Debug(std::string_view message,
                  std::source_location location = std::source_location::current()) {
  Log(Level::Debug, message, location);
}

// Installs the start-up state: standard error, threshold info, the start-up form.
void InitDefaultLog();
// With a writer: caller reporting on, the file form, output to the writer. Then sets the
// threshold from the level name ("info", "warn", "debug"; anything else means warning).
void Init(std::shared_ptr<Writer> writer, std::string_view level);
// Prints `text` to standard output exactly (no newline added) and logs it at info.
void LogOutput(std::string_view text);

}  // namespace tunnelgauge::logger
