/*
 * Tests the line scanner and the buffered reader against a reader that hands out text in
 * fixed-size chunks. Each case builds a ChunkReader over fixed text, and scanAll pulls lines
 * through LineScanner until Scan returns false, then records the Err text. The cases compare the
 * collected lines and error with the expected ones. Further tests check that Peek on a
 * BufferedReader leaves its bytes for a later scan, and that SplitFields keeps empty and
 * space-padded fields.
 */
#include "metrics/line_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "metrics/reader.h"

namespace tunnelgauge::metrics {
namespace {

using ::testing::ElementsAre;

// Hands out at most `chunk` bytes per read, then fails with `error` if one is given.
class ChunkReader final : public Reader {
 public:
  ChunkReader(std::string text, std::size_t chunk, std::string error = "")
      : text_(std::move(text)), chunk_(chunk), error_(std::move(error)) {}
  // Once all text is handed out, this returns the stored error if there is one, and otherwise
  // returns 0 because take becomes 0. For example, "abcde" with chunk 2 and n 10 gives reads of 2,
  // 2, 1 and then 0.
  utils::Result<std::size_t> Read(char* dst, std::size_t n) override {
    if (pos_ == text_.size() && !error_.empty()) return utils::Fail(error_);
    // Takes the smallest of the caller's request, the chunk size and the bytes left, so no read
    // crosses a chunk or the end of the text.
    const std::size_t take = std::min({n, chunk_, text_.size() - pos_});
    std::memcpy(dst, text_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  std::string text_;
  std::size_t chunk_;
  std::string error_;
  std::size_t pos_ = 0;
};

struct Scanned {
  std::vector<std::string> lines;
  std::string error;
};

// Stops at the first false Scan. The error stays an empty string unless Err reports one, so the
// cases can compare it with "".
Scanned scanAll(Reader& reader) {
  Scanned out;
  LineScanner scanner(reader);
  while (scanner.Scan()) out.lines.emplace_back(scanner.Line());
  if (scanner.Err()) out.error = scanner.Err()->Text();
  return out;
}

TEST(LineScannerTest, LineEndings) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // The cases show that a carriage return is dropped only when it ends a line or the input. One
  // inside a line, as in "a\rb", stays part of it.
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\r", {"a", "b"}},
      {"a\r\r\n", {"a\r"}},  // only the carriage return next to the line feed goes
      {"a\rb\n", {"a\rb"}},
      {"\n\r\n", {"", ""}},
      {"\r", {""}},
  };
  for (const auto& c : cases) {
    // Byte-by-byte reads must give the same lines as one big read.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
      ChunkReader reader(c.input, chunk);
      const Scanned got = scanAll(reader);
      EXPECT_EQ(got.lines, c.lines) << testing::PrintToString(c.input) << " chunk " << chunk;
      EXPECT_EQ(got.error, "");
    }
  }
}

TEST(LineScannerTest, LineLengthLimit) {
  // The cases show that a carriage return before the line feed counts toward the limit. kMaxLine-1
  // x's plus "\r" pass, but kMaxLine x's plus "\r" fail after the one earlier line "a".
  const std::string longest(LineScanner::kMaxLine, 'x');
  struct Case {
    std::string name;
    std::string input;
    std::size_t lines;  // lines returned before the end
    bool tooLong;
  };
  const Case cases[] = {
      {"longest line with line feed", "a\n" + longest + "\nb\n", 3, false},
      {"longest line as last line", "a\n" + longest, 2, false},
      {"carriage return counts", longest.substr(1) + "\r\nb\n", 2, false},
      {"one byte over", "a\n" + longest + "x\nb\n", 1, true},
      {"carriage return over", "a\n" + longest + "\r\nb\n", 1, true},
      {"one byte over as last line", "a\n" + longest + "x", 1, true},
      {"far over", std::string(200000, 'y'), 0, true},
  };
  for (const auto& c : cases) {
    // Reads of 1000 bytes make the long line span many reads.
    ChunkReader reader(c.input, 1000);
    const Scanned got = scanAll(reader);
    EXPECT_EQ(got.lines.size(), c.lines) << c.name;
    EXPECT_EQ(got.error, c.tooLong ? "line too long" : "") << c.name;
  }
  // Reads of 7 bytes do not line up with the line boundaries, yet the longest line must still come
  // out whole.
  ChunkReader reader("a\n" + longest + "\n", 7);
  EXPECT_THAT(scanAll(reader).lines, ElementsAre("a", longest));
}

TEST(LineScannerTest, ReadErrorEndsScanAfterCompleteLines) {
  // With reads of 3 bytes, the error comes only after "partial" has been handed out. The
  // unterminated "partial" is still not returned as a line.
  ChunkReader reader("a\nb\npartial", 3, "read /x: input/output error");
  const Scanned got = scanAll(reader);
  EXPECT_THAT(got.lines, ElementsAre("a", "b"));
  EXPECT_EQ(got.error, "read /x: input/output error");
}

TEST(BufferedReaderTest, PeekLeavesBytesUnread) {
  StringReader source("OpenVPN STATISTICS\nEND\n");
  BufferedReader reader(source);
  // 18 is the length of "OpenVPN STATISTICS". The scan afterwards still returns that line first,
  // so peeking consumes nothing.
  auto head = reader.Peek(18);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, "OpenVPN STATISTICS");
  EXPECT_THAT(scanAll(reader).lines, ElementsAre("OpenVPN STATISTICS", "END"));
}

TEST(BufferedReaderTest, PeekShortInput) {
  struct Case {
    std::string input;
    std::string error;
  };
  // Inputs that are empty or one byte short of 18 fail with "EOF".
  const Case cases[] = {{"", "EOF"}, {std::string(17, 'x'), "EOF"}};
  for (const auto& c : cases) {
    // Small reads must be gathered up to the peeked length first.
    ChunkReader source(c.input, 5);
    BufferedReader reader(source);
    auto head = reader.Peek(18);
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().Text(), c.error);
  }
  // When the source fails before 18 bytes arrive, the source's own error text comes back instead
  // of "EOF".
  ChunkReader failing("TITLE", 2, "read /d: is a directory");
  BufferedReader reader(failing);
  auto head = reader.Peek(18);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error().Text(), "read /d: is a directory");

  // 18 bytes gathered over reads of 5, 5, 5 and 3 are enough for the peek to succeed.
  ChunkReader exact(std::string(18, 'z'), 5);
  BufferedReader reader18(exact);
  EXPECT_EQ(reader18.Peek(18).value_or("?"), std::string(18, 'z'));
}

TEST(SplitFieldsTest, KeepsEveryField) {
  std::vector<std::string_view> fields;
  // The same vector is reused and each expectation holds only the new fields, so every call
  // replaces the earlier contents. Empty input gives one empty field, and a trailing separator
  // gives a trailing empty field.
  SplitFields("", ',', fields);
  EXPECT_THAT(fields, ElementsAre(""));
  SplitFields("a,, b ,", ',', fields);
  EXPECT_THAT(fields, ElementsAre("a", "", " b ", ""));
  SplitFields("a,b\tc", '\t', fields);
  EXPECT_THAT(fields, ElementsAre("a,b", "c"));
}

}  // namespace
}  // namespace tunnelgauge::metrics
