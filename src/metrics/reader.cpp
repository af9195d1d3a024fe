/*
 * Implements three byte sources: a POSIX file descriptor, an in-memory view, and a buffered
 * wrapper around either. BufferedReader keeps the unread bytes in the window [r_, w_) of a fixed
 * buffer. Peek fills that window until it holds the requested count. Read drains the window first
 * and refills only when it is empty. Source errors are parked in err_ and reported only once the
 * buffered bytes are gone, so data read before a failure is still delivered.
 */
#include "metrics/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tunnelgauge::metrics {

utils::Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path) {
  int fd;
  do {
    // The open is retried while a signal interrupts it; O_CLOEXEC keeps the descriptor out of
    // child processes.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return utils::Fail(utils::SystemError("open", path, errno));
  return std::unique_ptr<FileReader>(new FileReader(fd, path));
}

FileReader::~FileReader() { ::close(fd_); }

utils::Result<std::size_t> FileReader::Read(char* dst, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, dst, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    // EINTR loops back to read again; any other error ends the call with the path in the message.
    if (errno != EINTR) return utils::Fail(utils::SystemError("read", path_, errno));
  }
}

utils::Result<std::size_t> StringReader::Read(char* dst, std::size_t n) {
  const std::size_t take = std::min(n, text_.size());
  if (take > 0) std::memcpy(dst, text_.data(), take);
  text_.remove_prefix(take);
  return take;
}

BufferedReader::BufferedReader(Reader& source, std::size_t size)
    : source_(source), size_(size), buf_(new char[size]) {}

void BufferedReader::fill() {
  if (r_ > 0) {
    // The unread bytes are moved to the front so the whole free tail is usable: with r_ = 3000 and
    // w_ = 4000, 1000 bytes move to 0 and 3096 bytes of room are left.
    std::memmove(buf_.get(), buf_.get() + r_, w_ - r_);
    w_ -= r_;
    r_ = 0;
  }
  auto got = source_.Read(buf_.get() + w_, size_ - w_);
  if (!got) {
    err_ = std::move(got.error());
  } else if (*got == 0) {
    eof_ = true;
  } else {
    w_ += *got;
  }
}

utils::Result<std::string_view> BufferedReader::Peek(std::size_t n) {
  if (n > size_) return utils::Fail("peek larger than the read buffer");
  while (w_ - r_ < n && !eof_ && !err_) fill();
  if (w_ - r_ < n) {
    if (err_) return utils::Fail(*err_);
    return utils::Fail("EOF");
  }
  return std::string_view(buf_.get() + r_, n);
}

utils::Result<std::size_t> BufferedReader::Read(char* dst, std::size_t n) {
  if (n == 0) return 0;
  if (r_ == w_) {
    // exchange clears the error, so it is reported once and a later call goes back to the source.
    if (err_) return utils::Fail(*std::exchange(err_, std::nullopt));
    if (eof_) return 0;
    // Large reads bypass the buffer and skip a copy.
    if (n >= size_) return source_.Read(dst, n);
    r_ = w_ = 0;
    fill();
    if (r_ == w_) {
      if (err_) return utils::Fail(*std::exchange(err_, std::nullopt));
      return 0;
    }
  }
  const std::size_t take = std::min(n, w_ - r_);
  std::memcpy(dst, buf_.get() + r_, take);
  r_ += take;
  return take;
}

}  // namespace tunnelgauge::metrics
