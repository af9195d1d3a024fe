#include "logger/logger.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tunnelgauge::logger {
namespace {

std::atomic<int> threshold{static_cast<int>(Level::Info)};
std::mutex mu;
std::shared_ptr<Writer> output;  // nullptr: standard error

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Panic: return "panic";
    case Level::Fatal: return "fatal";
    case Level::Error: return "error";
    case Level::Warning: return "warning";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
  }
  return "unknown";
}

void WriteStderr(std::string_view line) { (void)!::write(2, line.data(), line.size()); }

}  // namespace

bool Enabled(Level level) {
  return static_cast<int>(level) <= threshold.load(std::memory_order_relaxed);
}

void Log(Level level, std::string_view message, std::source_location location) {
  LogWithFields(level, {}, message, location);
}

void LogWithFields(Level level, Fields /*fields*/, std::string_view message,
                   std::source_location /*location*/) {
  if (!Enabled(level)) return;
  std::string line = "level=";
  line += LevelName(level);
  line += " msg=\"";
  line += message;
  line += "\"\n";
  std::lock_guard lock(mu);
  if (output) {
    if (auto r = output->Write(line); !r) {
      WriteStderr("Failed to write to log, " + r.error().Text() + "\n");
    }
  } else {
    WriteStderr(line);
  }
}

void InitDefaultLog() { Init(nullptr, "info"); }

void Init(std::shared_ptr<Writer> writer, std::string_view level) {
  if (writer) {
    std::lock_guard lock(mu);
    output = std::move(writer);
  }
  if (level == "info") {
    threshold = static_cast<int>(Level::Info);
  } else if (level == "debug") {
    threshold = static_cast<int>(Level::Debug);
  } else {
    threshold = static_cast<int>(Level::Warning);
  }
}

void LogOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  Info(text);
}

}  // namespace tunnelgauge::logger
