#pragma once
// Byte readers for status files: a file, an in-memory text, and a buffered reader that can look
// ahead without consuming.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace tunnelgauge::metrics {

// A source of bytes. Read returns how many bytes it put into `dst` (at most `n`); 0 means the end
// of the input.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual utils::Result<std::size_t> Read(char* dst, std::size_t n) = 0;
};

// A file opened read-only; closed when the reader goes away, whatever happened in between.
class FileReader final : public Reader {
 public:
  // Fails with "open PATH: reason".
  static utils::Result<std::unique_ptr<FileReader>> Open(const std::string& path);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Fails with "read PATH: reason".
  utils::Result<std::size_t> Read(char* dst, std::size_t n) override;

 private:
  FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// Reads from a text the caller keeps alive.
class StringReader final : public Reader {
 public:
  explicit StringReader(std::string_view text) : text_(text) {}
  utils::Result<std::size_t> Read(char* dst, std::size_t n) override;

 private:
  std::string_view text_;
};

// Buffers another reader and offers a look at the next bytes without consuming them.
class BufferedReader final : public Reader {
 public:
  static constexpr std::size_t kDefaultSize = 4096;

  explicit BufferedReader(Reader& source, std::size_t size = kDefaultSize);
  std::size_t Size() const { return size_; }

  // The next `n` bytes (at most Size()), left unread. When fewer can be had, the source's read
  // error, or "EOF" when the input ends first. The view lives until the next call.
  utils::Result<std::string_view> Peek(std::size_t n);

  // Hands out buffered bytes first; a request of at least a buffer's size on an empty buffer
  // goes straight to the source.
  utils::Result<std::size_t> Read(char* dst, std::size_t n) override;

 private:
  // Reads once from the source into the free end of the buffer.
  void fill();

  Reader& source_;
  std::size_t size_;
  std::unique_ptr<char[]> buf_;
  std::size_t r_ = 0;  // next unread byte
  std::size_t w_ = 0;  // end of buffered bytes
  bool eof_ = false;
  std::optional<utils::Error> err_;
};

}  // namespace tunnelgauge::metrics
