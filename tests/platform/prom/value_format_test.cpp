/*
 * Tests number formatting for exposition output. AppendSampleValue writes the text exposition
 * form, AppendProtoDouble the protobuf text form, and AppendShortest the general shortest
 * round-trip form. The tests compare fixed expected strings, read values back with std::stod, and
 * check that whole numbers come out the same whether or not they go through the general
 * conversion.
 */
#include "platform/prom/value_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tunnelgauge::platform::prom {
namespace {

// Expected spellings of one double; in these cases the two forms differ only for negative zero,
// NaN and the infinities.
struct ValueCase {
  double value;
  const char* text;   // text exposition
  const char* proto;  // protobuf text forms
};

// Plain notation holds up to 999999 and down to 0.0001, so 1e6 becomes "1e+06" and 0.00001 becomes
// "1e-05". The value 2^53 + 1 cannot be stored exactly and rounds to 2^53, so it prints as ...992.
TEST(ValueFormatTest, WritesShortestRoundTripForms) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const ValueCase cases[] = {
      {1, "1", "1"},
      {0, "0", "0"},
      {-1, "-1", "-1"},
      {-0.0, "0", "-0"},
      {std::nan(""), "NaN", "nan"},
      {inf, "+Inf", "inf"},
      {-inf, "-Inf", "-inf"},
      {1714557600, "1.7145576e+09", "1.7145576e+09"},
      {2500000, "2.5e+06", "2.5e+06"},
      {123456, "123456", "123456"},
      {999999, "999999", "999999"},
      {1e6, "1e+06", "1e+06"},
      {-999999, "-999999", "-999999"},
      {-1e6, "-1e+06", "-1e+06"},
      {999999.5, "999999.5", "999999.5"},
      {-1714557600, "-1.7145576e+09", "-1.7145576e+09"},
      {1234567, "1.234567e+06", "1.234567e+06"},
      {1e10, "1e+10", "1e+10"},
      {100000, "100000", "100000"},
      {9007199254740991.0, "9.007199254740991e+15", "9.007199254740991e+15"},  // 2^53 - 1
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "1e-05"},
      {0.1, "0.1", "0.1"},
      {-2.5, "-2.5", "-2.5"},
      {1234567.5, "1.2345675e+06", "1.2345675e+06"},
      {5e-324, "5e-324", "5e-324"},
      {1.7976931348623157e+308, "1.7976931348623157e+308", "1.7976931348623157e+308"},
      {9007199254740993.0, "9.007199254740992e+15", "9.007199254740992e+15"},  // 2^53 + 1
      {18446744073709551615.0, "1.8446744073709552e+19", "1.8446744073709552e+19"},
  };
  for (const auto& c : cases) {
    std::string text;
    std::string proto;
    // Each writer appends to its own empty string, so each result can be compared whole.
    AppendSampleValue(text, c.value);
    AppendProtoDouble(proto, c.value);
    EXPECT_EQ(text, c.text) << c.text;
    EXPECT_EQ(proto, c.proto) << c.proto;
  }
}

TEST(ValueFormatTest, ReadsBackToTheSameDouble) {
  // These values have no short exact decimal form, so only a shortest round-trip writer makes
  // std::stod return the identical double.
  for (double v : {0.1 + 0.2, 1.0 / 3, 123456.789, 6.02214076e23, 2.2250738585072014e-308}) {
    std::string s;
    AppendShortest(s, v);
    EXPECT_EQ(std::stod(s), v) << s;
  }
}

TEST(ValueFormatTest, WholeNumbersTakeTheShortestForm) {
  // Sample values that are whole numbers are written without the general conversion; they must
  // come out the same as through it.
  std::vector<double> values = {2, 10, 999999, 1000001, 1714557600, 9007199254740991.0};
  // Every integer below 2^53 is exact in a double, so each cast below loses nothing.
  constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;
  // The sequence 7, 22, 67, 202, and so on gives whole numbers with varied digits across the whole
  // exact range.
  for (std::int64_t v = 7; v < kExactLimit; v = v * 3 + 1) values.push_back(static_cast<double>(v));
  // Powers of ten from 10 to 10^15 cross the point where output switches from plain notation to
  // exponent notation.
  for (std::int64_t p = 10; p < kExactLimit; p *= 10) values.push_back(static_cast<double>(p));
  for (const double v : values) {
    // Checks negatives as well, since the sign must match on both paths.
    for (const double value : {v, -v}) {
      std::string fast;
      std::string general;
      AppendSampleValue(fast, value);
      AppendShortest(general, value);
      EXPECT_EQ(fast, general);
    }
  }
}

}  // namespace
}  // namespace tunnelgauge::platform::prom
