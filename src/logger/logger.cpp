/*
 * Holds the logger's single shared state and routes every entry through it. The level check reads
 * the atomic threshold without locking, and caller data is captured outside the lock. Formatting
 * and writing happen under the mutex, so each line reaches the writer in one call. The start-up
 * form is created lazily at the first entry, and Init with a writer later swaps in the file form
 * and output.
 */
#include "logger/logger.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "logger/entry.h"
#include "logger/formatter.h"
#include "logger/startup_formatter.h"

#ifndef TG_SOURCE_DIR
#define TG_SOURCE_DIR ""
#endif

namespace tunnelgauge::logger {
namespace {

// Loops until every byte is written, retrying when a signal interrupts the write.
utils::Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::Fail(utils::SystemError("write", "/dev/stderr", errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

class StderrWriter : public Writer {
 public:
  utils::Result<std::size_t> Write(std::string_view bytes) override {
    if (auto status = WriteAll(STDERR_FILENO, bytes); !status) return utils::Fail(status.error());
    return bytes.size();
  }
};

struct State {
  std::mutex mu;
  std::shared_ptr<Writer> output = std::make_shared<StderrWriter>();
  bool outputIsStderr = true;
  std::unique_ptr<EntryFormatter> formatter;
  std::atomic<int> threshold{static_cast<int>(Level::Info)};
  std::atomic<bool> reportCaller{false};
};

// Never destroyed: tasks may still log while the process ends.
State& state() {
  static State* s = new State;
  return *s;
}

// Asked once, under the lock, by the start-up form at its first entry.
bool OutputIsTerminal() { return state().outputIsStderr && ::isatty(STDERR_FILENO) == 1; }

std::unique_ptr<EntryFormatter> NewStartupForm() {
  return std::make_unique<StartupFormatter>(OutputIsTerminal);
}

// The compiler records source paths as it was given them; make relative ones absolute against
// the source tree so that log lines always name a file that can be found.
std::string AbsoluteSource(const char* file) {
  // With no source directory compiled in, relative paths are kept as given.
  if (file[0] == '/' || TG_SOURCE_DIR[0] == '\0') return file;
  return (std::filesystem::path(TG_SOURCE_DIR) / file).lexically_normal().string();
}

}  // namespace

bool Enabled(Level level) {
  // With the threshold at Info (4), Warning (3) passes and Debug (5) is dropped.
  return static_cast<int>(level) <= state().threshold.load(std::memory_order_relaxed);
}

void Log(Level level, std::string_view message, std::source_location location) {
  LogWithFields(level, {}, message, location);
}

void LogWithFields(Level level, Fields fields, std::string_view message,
                   std::source_location location) {
  // Checked first, so a disabled entry costs no clock read and no copying.
  if (!Enabled(level)) return;
  State& s = state();
  Entry entry{std::chrono::system_clock::now(), level, message, std::move(fields), std::nullopt};
  if (s.reportCaller.load(std::memory_order_relaxed)) {
    entry.caller = Caller{AbsoluteSource(location.file_name()), location.line()};
  }

  std::lock_guard lock(s.mu);
  if (!s.formatter) s.formatter = NewStartupForm();
  const std::string line = s.formatter->Format(entry);
  // A write failure is reported straight to standard error rather than through the output that
  // just failed.
  if (auto written = s.output->Write(line); !written) {
    // The entry is dropped; the next one tries again.
    (void)WriteAll(STDERR_FILENO,
                   fmt::format("Failed to write to log, {}\n", written.error().Text()));
  }
}

void Init(std::shared_ptr<Writer> writer, std::string_view level) {
  State& s = state();
  if (writer) {
    {
      std::lock_guard lock(s.mu);
      s.reportCaller = true;
    }
    {
      std::lock_guard lock(s.mu);
      s.formatter = std::make_unique<Formatter>();
    }
    std::lock_guard lock(s.mu);
    s.output = std::move(writer);
    s.outputIsStderr = false;
  }

  // Matching ignores case but is otherwise exact: "WARN" selects warning, while "warning", "error"
  // or "trace" fall to the default branch.
  std::string name(level);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "info") {
    s.threshold = static_cast<int>(Level::Info);
  } else if (name == "warn") {
    s.threshold = static_cast<int>(Level::Warning);
  } else if (name == "debug") {
    s.threshold = static_cast<int>(Level::Debug);
  } else {
    s.threshold = static_cast<int>(Level::Warning);
    // These warnings are logged after the threshold is set to warning, so they pass the level
    // check.
    Warning(fmt::format("unknown log level: {}, use default level: warn", name));
    Warning("support level is [debug,info,warn]");
  }
}

void InitDefaultLog() {
  Init(nullptr, "info");
  State& s = state();
  std::lock_guard lock(s.mu);
  // Replaces whatever form was installed, so the next entry gets a fresh start-up form; the output
  // and caller reporting are left as they were.
  s.formatter = NewStartupForm();
}

}  // namespace tunnelgauge::logger
