#pragma once
// The writer behind the log file: opens the file lazily and, before a write, rotates it when it is
// over its size or age limit. Predecessors are "<path>.1" (newest) to "<path>.4"; five files at
// most. Not thread-safe: the logger calls it under its own lock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logger/logger.h"
#include "utils/error.h"

namespace tunnelgauge::logger {

// Files kept, the active one included.
inline constexpr int kKeepFiles = 5;

class FileRotator : public Writer {
 public:
  using Clock = std::function<TimePoint()>;

  // Creates the missing log directory (with its parents, 0755); opens no file and never fails.
  FileRotator(std::string path, std::int64_t maxSize, std::chrono::nanoseconds maxAge,
              Clock clock = std::chrono::system_clock::now);
  ~FileRotator() override;
  FileRotator(const FileRotator&) = delete;
  FileRotator& operator=(const FileRotator&) = delete;

  utils::Result<std::size_t> Write(std::string_view bytes) override;
  // Closes the active file; the next write opens it again.
  utils::Status Close();

 private:
  utils::Status setupCurrent();
  bool shouldRotate() const;
  utils::Status rotate();
  std::string getLogPath(int n) const;

  std::string basePath;
  std::int64_t maxSize;
  std::chrono::nanoseconds maxAge;
  int current = -1;  // descriptor of the active file, -1 when none is open
  std::int64_t size = 0;
  TimePoint startTime;
  int keepFiles = kKeepFiles;
  // Set while a rotation has failed before the active file was moved aside, so that the write
  // after it retries the rotation instead of appending to the file that was due.
  bool rotationDue = false;
  Clock now;
};

std::shared_ptr<FileRotator> NewFileRotator(std::string path, std::int64_t maxSize,
                                            std::chrono::nanoseconds maxAge);

}  // namespace tunnelgauge::logger
