/*
 * Implements the log file writer. Each Write first makes sure a descriptor is open, then rotates
 * when a rotation is pending or the size or age limit is passed, then writes every byte and adds
 * the count to the running size. Rotation shifts the numbered predecessors up by one, moves the
 * active file to .1 and creates a fresh one. The size and startTime fields describe the active
 * file and are reset whenever a new file is created.
 */
#include "logger/file_rotator.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <utility>

namespace tunnelgauge::logger {
namespace {

// The directory part of `path`, cleaned; "." for a bare file name.
std::string DirectoryOf(const std::string& path) {
  // Examples: "app.log" gives ".", "/app.log" gives "/", and "logs//x/../app.log" gives "logs".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  std::string dir = std::filesystem::path(path.substr(0, slash)).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir.empty() ? "." : dir;
}

// mkdir -p with mode 0755; failures are left for the first write to report.
void MakeDirectories(const std::string& dir) {
  // Creates each prefix that ends before a slash or at the end, so "/var/log/tg" tries /var,
  // /var/log, then /var/log/tg; starting at 1 skips the root.
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') {
      const std::string prefix = dir.substr(0, pos);
      if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return;
    }
  }
}

TimePoint ModificationTime(const struct stat& st) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  // Keep far-off timestamps inside the nanosecond clock's range.
  constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  std::int64_t s = st.st_mtim.tv_sec;
  // kMaxSeconds is about 9.2e9 seconds; clamping there leaves room for the added nanoseconds
  // before the duration cast.
  if (s > kMaxSeconds) s = kMaxSeconds;
  if (s < -kMaxSeconds) s = -kMaxSeconds;
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
      seconds(s) + nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

FileRotator::FileRotator(std::string path, std::int64_t maxSize, std::chrono::nanoseconds maxAge,
                         Clock clock)
    : basePath(std::move(path)), maxSize(maxSize), maxAge(maxAge), now(std::move(clock)) {
  const std::string dir = DirectoryOf(basePath);
  struct stat st {};
  // Only a directory that does not exist is created; any other stat error is ignored here.
  if (::stat(dir.c_str(), &st) != 0 && errno == ENOENT) MakeDirectories(dir);
}

FileRotator::~FileRotator() {
  if (current >= 0) ::close(current);
}

std::shared_ptr<FileRotator> NewFileRotator(std::string path, std::int64_t maxSize,
                                            std::chrono::nanoseconds maxAge) {
  return std::make_shared<FileRotator>(std::move(path), maxSize, maxAge);
}

utils::Result<std::size_t> FileRotator::Write(std::string_view bytes) {
  // The file is opened before the rotation check, since size and startTime are read from it.
  if (auto status = setupCurrent(); !status) return utils::Fail(status.error());
  if (rotationDue || shouldRotate()) {
    if (auto status = rotate(); !status) return utils::Fail(status.error());
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(current, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      // A write interrupted by a signal is retried, and a short write continues from where it
      // stopped.
      if (errno == EINTR) continue;
      return utils::Fail(utils::SystemError("write", basePath, errno));
    }
    written += static_cast<std::size_t>(n);
  }
  size += static_cast<std::int64_t>(written);
  return written;
}

utils::Status FileRotator::Close() {
  if (current < 0) return {};
  const int fd = std::exchange(current, -1);
  if (::close(fd) != 0) return utils::Fail(utils::SystemError("close", basePath, errno));
  return {};
}

utils::Status FileRotator::setupCurrent() {
  if (current >= 0) return {};
  struct stat st {};
  if (::stat(basePath.c_str(), &st) != 0) {
    if (errno != ENOENT) return utils::Fail(utils::SystemError("stat", basePath, errno));
    const int fd = ::open(basePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return utils::Fail(utils::SystemError("open", basePath, errno));
    current = fd;
    startTime = now();
    // A new file is empty: a count left from a file that vanished must not rotate it at once.
    size = 0;
    rotationDue = false;
    return {};
  }
  // An existing file is appended to: its current size counts toward the limit, and its
  // modification time stands in as the start, so its age runs from its last write.
  const int fd = ::open(basePath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return utils::Fail(utils::SystemError("open", basePath, errno));
  current = fd;
  size = st.st_size;
  startTime = ModificationTime(st);
  return {};
}

bool FileRotator::shouldRotate() const {
  // The test is strictly greater and runs before the write. With a limit of 100 and 90 bytes
  // written, a 50-byte entry still goes in (140), and the next write rotates.
  if (size > maxSize) return true;
  const std::int64_t t = std::chrono::nanoseconds(now().time_since_epoch()).count();
  const std::int64_t start = std::chrono::nanoseconds(startTime.time_since_epoch()).count();
  std::int64_t age = 0;
  // Only a start time in the far past or future overflows; such a file is old or new either way.
  if (__builtin_sub_overflow(t, start, &age)) return t > start;
  return std::chrono::nanoseconds(age) > maxAge;
}

utils::Status FileRotator::rotate() {
  rotationDue = true;
  // Drop the descriptor before closing: a closed descriptor must never be written again, even
  // when close reports an error (the descriptor is released regardless).
  if (auto status = Close(); !status) return status;
  // With five kept files: remove .4, then rename .3 to .4, .2 to .3 and .1 to .2; a predecessor
  // that does not exist is skipped.
  for (int n = keepFiles - 1; n >= 1; --n) {
    const std::string from = getLogPath(n);
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) continue;
    if (n == keepFiles - 1) {
      if (std::remove(from.c_str()) != 0) {
        return utils::Fail(utils::SystemError("remove", from, errno));
      }
    } else {
      const std::string to = getLogPath(n + 1);
      if (std::rename(from.c_str(), to.c_str()) != 0) {
        return utils::Fail(utils::SystemError("rename", fmt::format("{} {}", from, to), errno));
      }
    }
  }
  const std::string first = getLogPath(1);
  if (std::rename(basePath.c_str(), first.c_str()) != 0) {
    return utils::Fail(utils::SystemError("rename", basePath + " " + first, errno));
  }
  // Cleared once the active file is moved aside: if the open below fails, the next write creates
  // the file in setupCurrent instead of rotating again.
  rotationDue = false;
  const int fd = ::open(basePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return utils::Fail(utils::SystemError("open", basePath, errno));
  current = fd;
  size = 0;
  startTime = now();
  return {};
}

// For example, "/var/log/tg.log" and 2 give "/var/log/tg.log.2".
std::string FileRotator::getLogPath(int n) const { return fmt::format("{}.{}", basePath, n); }

}  // namespace tunnelgauge::logger
