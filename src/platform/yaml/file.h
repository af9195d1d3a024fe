#pragma once
// Reading a document file whole, with the system's error texts ("open PATH: ...",
// "read PATH: ..."), so that opening and reading can fail apart.

#include <cstddef>
#include <string>
#include <utility>

#include "platform/yaml/yaml.h"
#include "utils/error.h"

namespace tunnelgauge::platform::yaml {

// An open file, read-only, closed when destroyed.
class File {
 public:
  static utils::Result<File> Open(const std::string& path);

  // The rest of the file, but no more than kMaxDocumentSize + 1 bytes: enough for Decode to see
  // that a file is too large, without reading /dev/zero forever. A directory fails here
  // ("read PATH: is a directory").
  utils::Result<std::string> ReadAll();

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Open and ReadAll in one.
utils::Result<std::string> ReadFile(const std::string& path);

}  // namespace tunnelgauge::platform::yaml
