#pragma once
// Splits a reader's bytes into lines, and lines into fields, without copying them.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "metrics/reader.h"
#include "utils/error.h"

namespace tunnelgauge::metrics {

// A line ends at a line feed, and one carriage return right before it is dropped; the last line
// may lack the line feed. A line may hold at most kMaxLine bytes before its line feed.
class LineScanner {
 public:
  static constexpr std::size_t kMaxLine = 65535;

  explicit LineScanner(Reader& source);

  // Moves to the next line; false at the end of the input or after a reading error.
  bool Scan();
  // The current line, valid until the next Scan.
  std::string_view Line() const { return line_; }
  // The error that ended scanning, if any: the source's, or a line over the limit.
  const std::optional<utils::Error>& Err() const { return err_; }

 private:
  // Room for the longest line and its line feed. Allocated whole: reads this large cost far
  // fewer system calls on a big file than growing from a small buffer would save.
  static constexpr std::size_t kBuffer = kMaxLine + 1;

  Reader& source_;
  std::unique_ptr<char[]> buf_;
  std::size_t start_ = 0;     // first byte of the next line
  std::size_t searched_ = 0;  // bytes from start_ on up to here hold no line feed
  std::size_t end_ = 0;       // end of buffered bytes
  bool eof_ = false;
  bool done_ = false;
  std::string_view line_;
  std::optional<utils::Error> err_;
};

// Splits `line` at every `separator` into `fields` (cleared first). Nothing is trimmed; an empty
// line gives one empty field.
inline void SplitFields(std::string_view line, char separator,
                        std::vector<std::string_view>& fields) {
  fields.clear();
  for (;;) {
    const std::size_t at = line.find(separator);
    if (at == std::string_view::npos) break;
    fields.push_back(line.substr(0, at));
    line.remove_prefix(at + 1);
  }
  fields.push_back(line);
}

}  // namespace tunnelgauge::metrics
