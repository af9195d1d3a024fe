/*
 * Opens a file read-only and reads it whole, wrapping the descriptor in a move-only owner that
 * closes it exactly once. Both system calls are retried on EINTR, and any other failure becomes an
 * error naming the call and the path.
 */
#include "platform/yaml/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tunnelgauge::platform::yaml {

utils::Result<File> File::Open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // On failure `fd` is negative, so no owner is built and nothing needs closing.
  if (fd < 0) return utils::Fail(utils::SystemError("open", path, errno));
  return File(fd, path);
}

utils::Result<std::string> File::ReadAll() {
  constexpr std::size_t kLimit = kMaxDocumentSize + 1;
  std::string text;
  char buf[64 * 1024];
  while (text.size() < kLimit) {
    // Each read asks only for what is left of the limit, so the text stops at kMaxDocumentSize + 1
    // bytes; e.g. with 1,048,570 bytes read, the next request is 7 bytes.
    const ssize_t n = ::read(fd_, buf, std::min(sizeof buf, kLimit - text.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return utils::Fail(utils::SystemError("read", path_, errno));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Taking the descriptor leaves -1 behind, so the moved-from owner's destructor closes nothing.
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

utils::Result<std::string> ReadFile(const std::string& path) {
  auto file = File::Open(path);
  if (!file) return utils::Fail(std::move(file.error()));
  return file->ReadAll();
}

}  // namespace tunnelgauge::platform::yaml
