// The integer and duration converters.

#include <fmt/format.h>

#include <cstdint>
#include <limits>

#include "platform/flags/flags.h"
#include "utils/format.h"

namespace tunnelgauge::platform::flags {
namespace {

// Bit 63 equals the magnitude of INT64_MIN, one more than INT64_MAX; magnitudes are accumulated
// unsigned and compared against it.
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 exceeds every base used here, so any non-digit fails the d >= base test below.
  return 99;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

utils::Result<std::int64_t> ParseInt(std::string_view text) {
  const auto invalid = [&] {
    return utils::Fail(fmt::format("invalid integer {}", utils::Quote(text)));
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return invalid();

  int base = 10;
  bool prefixed = false;
  // The leading "0" of an octal number is a digit of its own; "0x", "0o" and "0b" are not.
  bool prefixIsDigit = false;
  // A lone "0" keeps base 10 and is read as the digit zero. "0x" alone takes the octal branch,
  // where "x" then fails as a digit.
  if (s[0] == '0' && s.size() >= 2) {
    prefixed = true;
    const char p = lower(s[1]);
    // For example, "0x1F" gives base 16 and the value 31, while "017" gives base 8 with the 0
    // counted as a digit, so 15.
    if (s.size() >= 3 && (p == 'x' || p == 'o' || p == 'b')) {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      prefixIsDigit = true;
      s.remove_prefix(1);
    }
  }

  // Underscores separate digits, and only in a number with a base prefix.
  std::uint64_t value = 0;
  bool overflow = false;
  // For octal the leading zero counts as the digit before an underscore, so "0_7" passes while
  // "0x_1" fails.
  bool lastWasDigit = prefixIsDigit;
  bool sawDigit = prefixIsDigit;
  for (const char c : s) {
    if (c == '_') {
      if (!prefixed || !lastWasDigit) return invalid();
      lastWasDigit = false;
      continue;
    }
    const int d = digitValue(c);
    if (d >= base) return invalid();
    lastWasDigit = sawDigit = true;
    // value * base + d fits only if value <= (max - d) / base. After an overflow, later characters
    // are still checked, so a bad character still reports invalid rather than out of range.
    if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) /
                    static_cast<unsigned>(base)) {
      overflow = true;
    } else {
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
  }
  // Rejects a trailing underscore such as "0x1_".
  if (!sawDigit || !lastWasDigit) return invalid();

  // A negative number may reach 2^63 exactly, a positive one only 2^63-1: "-9223372036854775808"
  // parses, while "9223372036854775808" is out of range.
  if (overflow || value > (negative ? kSignBit : kSignBit - 1)) {
    return utils::Fail(fmt::format("integer {} out of range", utils::Quote(text)));
  }
  // 2^63 cannot be negated as an int64, so it maps straight to the minimum.
  if (negative)
    return value == kSignBit ? std::numeric_limits<std::int64_t>::min()
                             : -static_cast<std::int64_t>(value);
  return static_cast<std::int64_t>(value);
}

utils::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  const auto invalid = [&] {
    return utils::Fail(fmt::format("invalid duration {}", utils::Quote(text)));
  };
  const auto outOfRange = [&] {
    return utils::Fail(fmt::format("duration {} out of range", utils::Quote(text)));
  };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0", signed or not, is the only form accepted without a unit.
  if (s == "0") return std::chrono::nanoseconds{0};
  if (s.empty()) return invalid();

  std::uint64_t total = 0;
  // Each pass consumes one number-and-unit pair: "1h30m" adds 1h and then 30m into total.
  while (!s.empty()) {
    if (s[0] != '.' && !isDigit(s[0])) return invalid();

    // The whole part.
    std::uint64_t whole = 0;
    bool wholeOverflow = false;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      const auto d = static_cast<std::uint64_t>(s[i] - '0');
      // Overflow past 2^63 is only noted here, and the digits are still consumed; the range error
      // waits until the unit has been validated.
      if (whole > (kSignBit - d) / 10) wholeOverflow = true;
      if (!wholeOverflow) whole = whole * 10 + d;
    }
    const bool hasWhole = i > 0;
    s.remove_prefix(i);

    // The fraction: digits beyond what 64 bits hold add nothing measurable and are skipped.
    std::uint64_t fraction = 0;
    double scale = 1;
    bool hasFraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool saturated = false;
      for (i = 0; i < s.size() && isDigit(s[i]); ++i) {
        if (saturated) continue;
        // Digit collection stops once another digit could pass 2^63-1. The rest are consumed but
        // ignored, and scale keeps counting only the kept digits.
        if (fraction > (kSignBit - 1) / 10) {
          saturated = true;
          continue;
        }
        fraction = fraction * 10 + static_cast<std::uint64_t>(s[i] - '0');
        scale *= 10;
      }
      hasFraction = i > 0;
      s.remove_prefix(i);
    }
    if (!hasWhole && !hasFraction) return invalid();

    // The unit: everything up to the next number.
    for (i = 0; i < s.size() && s[i] != '.' && !isDigit(s[i]); ++i) {
    }
    if (i == 0) {
      return utils::Fail(fmt::format("missing unit in duration {}", utils::Quote(text)));
    }
    const std::string_view unitText = s.substr(0, i);
    s.remove_prefix(i);
    std::uint64_t unit = 0;
    if (unitText == "ns") {
      unit = 1;
    } else if (unitText == "us" || unitText == "\u00b5s") {
      unit = 1'000;
    } else if (unitText == "ms") {
      unit = 1'000'000;
    } else if (unitText == "s") {
      unit = 1'000'000'000;
    } else if (unitText == "m") {
      unit = 60'000'000'000;
    } else if (unitText == "h") {
      unit = 3'600'000'000'000;
    } else {
      return utils::Fail(fmt::format("unknown unit {} in duration {}", utils::Quote(unitText),
                                     utils::Quote(text)));
    }

    // For hours, whole may be at most 2562047, since 2^63 / 3.6e12 is about 2562047.79; "2562048h"
    // is out of range.
    if (wholeOverflow || whole > kSignBit / unit) return outOfRange();
    // For "1.5h", whole 1 gives 3,600,000,000,000 ns, and the fraction 5 over scale 10 adds
    // 1,800,000,000,000.
    std::uint64_t value = whole * unit;
    if (fraction > 0) {
      // At most one unit, so the product stays well inside 64 bits.
      value += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                          (static_cast<double>(unit) / scale));
      if (value > kSignBit) return outOfRange();
    }
    // Compared as value > kSignBit - total so the sum itself cannot wrap.
    if (value > kSignBit - total) return outOfRange();
    total += value;
  }

  // The total may reach 2^63 so that the most negative duration parses; a positive total is
  // checked against 2^63-1 below.
  if (negative) {
    return std::chrono::nanoseconds{total == kSignBit ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(total)};
  }
  if (total > kSignBit - 1) return outOfRange();
  return std::chrono::nanoseconds{static_cast<std::int64_t>(total)};
}

}  // namespace tunnelgauge::platform::flags
