#include "platform/prom/value_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tunnelgauge::platform::prom {
namespace {

struct ValueCase {
  double value;
  const char* text;   // text exposition
  const char* proto;  // protobuf text forms
};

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
    AppendSampleValue(text, c.value);
    AppendProtoDouble(proto, c.value);
    EXPECT_EQ(text, c.text) << c.text;
    EXPECT_EQ(proto, c.proto) << c.proto;
  }
}

TEST(ValueFormatTest, ReadsBackToTheSameDouble) {
  for (double v : {0.1 + 0.2, 1.0 / 3, 123456.789, 6.02214076e23, 2.2250738585072014e-308}) {
    std::string s;
    AppendShortest(s, v);
    EXPECT_EQ(std::stod(s), v) << s;
  }
}

}  // namespace
}  // namespace tunnelgauge::platform::prom
