/*
 * Tests ParseBytes, which turns a size text into a byte count. The text is a decimal number with
 * optional commas and fraction, then an optional unit read without regard to case. Decimal units
 * are powers of 1000 and the i forms are powers of 1024.
 */
#include "logger/byte_size.h"

#include <gtest/gtest.h>

#include <string>

namespace tunnelgauge::logger {
namespace {

TEST(ParseBytesTest, AcceptedSizes) {
  const struct {
    std::string text;
    std::uint64_t bytes;
  } cases[] = {
      {"10MB", 10'000'000},
      {"10MiB", 10'485'760},
      {"10", 10},
      {"10 mb", 10'000'000},
      {"10mb\t", 10'000'000},
      {"1,000kB", 1'000'000},
      {"1,0,0b", 100},
      {"1.5KiB", 1536},
      {"1.9", 1},  // truncated toward zero
      {".5k", 500},
      {"2.", 2},
      {"1ei", 1'152'921'504'606'846'976},
      {"18EB", 18'000'000'000'000'000'000u},    // fits 64 bits unsigned
      {"0." + std::string(400, '0') + "1", 0},  // below the smallest double: zero, not an error
  };
  // The result is truncated toward zero, so "1.5KiB" is 1.5 × 1024 = 1536 and "1ei" is 2^60.
  for (const auto& c : cases) {
    auto got = ParseBytes(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.bytes) << c.text;
  }
}

TEST(ParseBytesTest, RejectedSizes) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"MB", R"(invalid size number "": invalid syntax)"},
      {"", R"(invalid size number "": invalid syntax)"},
      {" 10MB", R"(invalid size number "": invalid syntax)"},  // no blank is skipped up front
      {",", R"(invalid size number "": invalid syntax)"},
      {"1.2.3MB", R"(invalid size number "1.2.3": invalid syntax)"},
      {"1" + std::string(400, '0'),
       "invalid size number \"1" + std::string(400, '0') + "\": value out of range"},
      {"10XB", "unhandled size name: xb"},
      {"10 X b ", "unhandled size name: x b"},
      {"-10MB", R"(invalid size number "": invalid syntax)"},
      {"20EB", "too large: 20EB"},
      {"18446744073709551616", "too large: 18446744073709551616"},  // 2^64
      {"16EiB", "too large: 16EiB"},
  };
  // The number ends at the first character that is not a digit, comma or dot, so a leading blank
  // or '-' leaves it empty; results of 2^64 or more, such as "16EiB", are too large.
  for (const auto& c : cases) {
    auto got = ParseBytes(c.text);
    ASSERT_FALSE(got.has_value()) << c.text << " gave " << *got;
    EXPECT_EQ(got.error().Text(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tunnelgauge::logger
