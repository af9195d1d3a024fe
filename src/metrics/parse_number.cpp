#include "metrics/parse_number.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "utils/format.h"

namespace tunnelgauge::metrics {
namespace {

bool equalsIgnoreCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::unexpected<utils::Error> invalid(std::string_view text) {
  return utils::Fail(fmt::format("parsing {}: invalid syntax", utils::Quote(text)));
}

}  // namespace

utils::Result<double> ParseFloat(std::string_view text) {
  // Most values are byte counts and times: digits only, and short enough to be exact as a double.
  constexpr std::size_t kExactDigits = 15;
  if (!text.empty() && text.size() <= kExactDigits &&
      std::all_of(text.begin(), text.end(), isDigit)) {
    std::uint64_t whole = 0;
    for (const char c : text) whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    return static_cast<double>(whole);
  }

  if (equalsIgnoreCase(text, "nan")) return std::numeric_limits<double>::quiet_NaN();

  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (equalsIgnoreCase(rest, "inf") || equalsIgnoreCase(rest, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }

  // from_chars takes neither a sign of "+" nor the "0x" prefix, so both are handled here; what
  // follows must start like a number, or from_chars would take a second sign.
  auto format = std::chars_format::general;
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    rest.remove_prefix(2);
    if (rest.find_first_of("pP") == std::string_view::npos) return invalid(text);
    if (!isHexDigit(rest[0]) && rest[0] != '.') return invalid(text);
    format = std::chars_format::hex;
  } else if (rest.empty() || (!isDigit(rest[0]) && rest[0] != '.')) {
    return invalid(text);
  }

  double value = 0;
  const char* end = rest.data() + rest.size();
  const auto [ptr, ec] = std::from_chars(rest.data(), end, value, format);
  if (ec == std::errc::invalid_argument || ptr != end) return invalid(text);
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error; too small rounds towards zero, as strtod does (it sees the same,
    // already checked, syntax and the sign).
    const std::string copy(text);
    const double rounded = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(rounded)) {
      return utils::Fail(fmt::format("parsing {}: value out of range", utils::Quote(text)));
    }
    return rounded;
  }
  return negative ? -value : value;
}

}  // namespace tunnelgauge::metrics
