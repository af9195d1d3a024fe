// Numbers and dates as the status files write them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "metrics/parse_number.h"
#include "metrics/parse_time.h"
#include "test_support.h"

namespace tunnelgauge::metrics {
namespace {

TEST(ParseFloatTest, Accepted) {
  // The accepted forms include an optional sign, digits on either side of the point, e or E
  // exponents, inf and infinity in any case, nan, and hexadecimal with a p exponent.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    double want;
  };
  const Case cases[] = {
      {"0", 0},
      {"1500", 1500},
      {"-12", -12},
      {"+12", 12},
      {"1.5", 1.5},
      {"1.", 1},
      {".5", 0.5},
      {"007", 7},
      {"999999999999999", 999999999999999.0},    // the longest digits-only text read directly
      {"9007199254740993", 9007199254740992.0},  // 2^53 + 1 rounds to even
      {"1e3", 1000},
      {"1E+3", 1000},
      {"25e-1", 2.5},
      {"18446744073709551616", 18446744073709551616.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"5e-324", 5e-324},
      {"1e-400", 0},  // too small rounds to zero
      {"-1e-400", -0.0},
      {"inf", inf},
      {"+Inf", inf},
      {"-INFINITY", -inf},
      {"Infinity", inf},
      {"0x1p-2", 0.25},
      {"0X1.8P1", 3},
      {"-0x10p0", -16},
      {"0x.8p1", 1},
  };
  for (const auto& c : cases) {
    auto got = ParseFloat(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    // -0.0 compares equal to 0, so the sign bit is checked on the next line to tell "-1e-400"
    // apart.
    EXPECT_EQ(*got, c.want) << c.text;
    EXPECT_EQ(std::signbit(*got), std::signbit(c.want)) << c.text;
  }
  // NaN never compares equal to itself, so these are checked with isnan instead of the table.
  for (const char* nan : {"nan", "NaN", "NAN"}) {
    auto got = ParseFloat(nan);
    ASSERT_TRUE(got) << nan;
    EXPECT_TRUE(std::isnan(*got)) << nan;
  }
}

TEST(ParseFloatTest, RejectedWithTextAndReason) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Every error has the form parsing "<text>": followed by either invalid syntax or value out of
  // range. Surrounding spaces, a comma as the decimal point, underscores and a signed nan are all
  // refused.
  const Case cases[] = {
      {"", R"(parsing "": invalid syntax)"},
      {" 1", R"(parsing " 1": invalid syntax)"},
      {"1 ", R"(parsing "1 ": invalid syntax)"},
      {"abc", R"(parsing "abc": invalid syntax)"},
      {"1,5", R"(parsing "1,5": invalid syntax)"},
      {"1e", R"(parsing "1e": invalid syntax)"},
      {".", R"(parsing ".": invalid syntax)"},
      {"+", R"(parsing "+": invalid syntax)"},
      {"--1", R"(parsing "--1": invalid syntax)"},
      {"+-1", R"(parsing "+-1": invalid syntax)"},
      {"-nan", R"(parsing "-nan": invalid syntax)"},
      {"infin", R"(parsing "infin": invalid syntax)"},
      {"nan(1)", R"x(parsing "nan(1)": invalid syntax)x"},
      {"0x10", R"(parsing "0x10": invalid syntax)"},  // hexadecimal needs its exponent
      {"0x", R"(parsing "0x": invalid syntax)"},
      {"0xp1", R"(parsing "0xp1": invalid syntax)"},
      {"0x-1p0", R"(parsing "0x-1p0": invalid syntax)"},
      {"1p3", R"(parsing "1p3": invalid syntax)"},
      {"1_000", R"(parsing "1_000": invalid syntax)"},
      {"1e400", R"(parsing "1e400": value out of range)"},
      {"-1e400", R"(parsing "-1e400": value out of range)"},
      {"0x1p5000", R"(parsing "0x1p5000": value out of range)"},
  };
  for (const auto& c : cases) {
    auto got = ParseFloat(c.text);
    ASSERT_FALSE(got) << c.text << " gave " << *got;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

TEST(ParseLocalDateTimeTest, Accepted) {
  // The guard sets the zone to UTC for this scope, so the results are plain Unix seconds. For
  // example, "Wed Dec 31 23:59:59 1969" gives -1.
  testing::ZoneGuard utc("UTC");
  struct Case {
    std::string text;
    std::int64_t want;
  };
  // The format is weekday, month, day, H:MM:SS and a four-digit year. Names match in any case,
  // runs of spaces separate the parts, and the hour and day may have one digit.
  const Case cases[] = {
      {"Thu Jun 18 08:12:15 2015", 1434615135},
      {"thu jun 18 08:12:15 2015", 1434615135},
      {"THU JUN 18 8:12:15 2015", 1434615135},
      {"Mon Jun 18 08:12:15 2015", 1434615135},  // the weekday is not checked against the date
      {"Mon Jun  8 08:12:15 2015", 1433751135},
      {"Mon  Jun   08   08:12:15    2015", 1433751135},
      {"Thu Jan  1 00:00:00 1970", 0},
      {"Wed Dec 31 23:59:59 1969", -1},
      {"Thu Feb 29 23:59:59 2024", 1709251199},
      {"Sat Jan  1 00:00:00 2000", 946684800},
  };
  for (const auto& c : cases) {
    auto got = ParseLocalDateTime(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseLocalDateTimeTest, Rejected) {
  testing::ZoneGuard utc("UTC");
  // Tabs, leading or trailing spaces, fractional seconds, a trailing zone name and years that are
  // not four digits are refused. A day must exist in its month, so Feb 29 fails in 2015 but passes
  // in 2024.
  const char* cases[] = {
      "",
      "2015-06-18 08:12:15",
      "Thu Jun 18 08:12:15",
      "Xyz Jun 18 08:12:15 2015",
      "Thu Juni 18 08:12:15 2015",
      "Thursday Jun 18 08:12:15 2015",
      "Thu Jun 18 24:00:00 2015",
      "Thu Jun 18 08:60:00 2015",
      "Thu Jun 18 08:12:60 2015",
      "Thu Jun 18 08:2:15 2015",
      "Thu Jun 18 008:12:15 2015",
      "Thu Feb 30 10:00:00 2015",
      "Thu Feb 29 10:00:00 2015",
      "Thu Apr 31 10:00:00 2015",
      "Thu Jun 0 10:00:00 2015",
      "Thu Jun 123 10:00:00 2015",
      "Thu Jun 18 08:12:15 15",
      "Thu Jun 18 08:12:15 20155",
      " Thu Jun 18 08:12:15 2015",
      "Thu Jun 18 08:12:15 2015 ",
      "Thu Jun 18 08:12:15.5 2015",
      "Thu\tJun 18 08:12:15 2015",
      "Thu Jun 18 08:12:15 2015 UTC",
  };
  for (const char* text : cases) {
    auto got = ParseLocalDateTime(text);
    ASSERT_FALSE(got) << text << " gave " << *got;
    // Only the "parsing time " prefix is common to all errors; the exact reason is checked below
    // for one case.
    EXPECT_TRUE(got.error().Text().starts_with("parsing time ")) << got.error().Text();
  }
  EXPECT_EQ(ParseLocalDateTime("Thu Feb 30 10:00:00 2015").error().Text(),
            R"(parsing time "Thu Feb 30 10:00:00 2015": day out of range)");
}

TEST(ParseLocalDateTimeTest, TakenInLocalZone) {
  {
    testing::ZoneGuard east("UTC-2");  // two hours east of UTC
    // The POSIX zone "UTC-2" is two hours east, so 08:12:15 local is 06:12:15 UTC: 1434615135 -
    // 7200 = 1434607935.
    EXPECT_EQ(ParseLocalDateTime("Thu Jun 18 08:12:15 2015").value_or(0), 1434607935);
  }
  {
    // Summer time is chosen by the zone rules: 12:00 in July is 10:00 UTC in Berlin.
    testing::ZoneGuard berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(ParseLocalDateTime("Wed Jul  1 12:00:00 2020").value_or(0), 1593597600);
    // January falls in standard time, one hour east of UTC, so 12:00 local is 11:00 UTC:
    // 1577836800 + 39600 = 1577876400.
    EXPECT_EQ(ParseLocalDateTime("Wed Jan  1 12:00:00 2020").value_or(0), 1577876400);
  }
}

}  // namespace
}  // namespace tunnelgauge::metrics
