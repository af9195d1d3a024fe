/*
 * Reads a source in chunks into one fixed buffer and hands out lines as views into that buffer.
 * Between reads, the bytes of an unfinished line are kept at the front. Scan searches only bytes
 * it has not searched before and refills when it finds no line feed. It stops for good at the end
 * of input, on a read error, or on a line that fills the whole buffer.
 */
#include "metrics/line_scanner.h"

#include <cstring>

namespace tunnelgauge::metrics {
namespace {

std::string_view dropCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

LineScanner::LineScanner(Reader& source) : source_(source), buf_(new char[kBuffer]) {}

bool LineScanner::Scan() {
  if (done_) return false;
  for (;;) {
    if (searched_ < end_) {
      const char* base = buf_.get();
      const auto* nl =
          static_cast<const char*>(std::memchr(base + searched_, '\n', end_ - searched_));
      if (nl != nullptr) {
        const std::size_t at = static_cast<std::size_t>(nl - base);
        line_ = dropCarriageReturn(std::string_view(base + start_, at - start_));
        start_ = searched_ = at + 1;
        return true;
      }
      searched_ = end_;
    }
    if (eof_) {
      done_ = true;
      // When the input ends with a line feed, nothing follows it, so no empty final line is
      // returned.
      if (start_ == end_) return false;
      line_ = dropCarriageReturn(std::string_view(buf_.get() + start_, end_ - start_));
      start_ = searched_ = end_;
      return true;
    }
    // Need more bytes: move the unfinished line to the front to make room at the end.
    if (start_ > 0) {
      std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
      end_ -= start_;
      searched_ -= start_;
      start_ = 0;
    }
    // After compaction, a full buffer holds a single line with no line feed, which is longer than
    // kMaxLine.
    if (end_ == kBuffer) {
      done_ = true;
      err_ = utils::Error("line too long");
      return false;
    }
    auto got = source_.Read(buf_.get() + end_, kBuffer - end_);
    if (!got) {
      done_ = true;
      err_ = std::move(got.error());
      return false;
    }
    // A zero-byte read marks the end of input; the next pass returns the final unterminated line,
    // if there is one.
    if (*got == 0) {
      eof_ = true;
    } else {
      end_ += *got;
    }
  }
}

}  // namespace tunnelgauge::metrics
