/*
 * Parses human byte sizes. The leading run of digits, dots and commas becomes a decimal number
 * with every comma dropped. The remainder is trimmed and lower-cased and selects a multiplier from
 * the unit table. The product is truncated to an unsigned 64-bit count. Numbers too large for a
 * double, unknown units and products of 2^64 or more are rejected.
 */
#include "logger/byte_size.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "utils/format.h"

namespace tunnelgauge::logger {
namespace {

constexpr double kKilo = 1000.0;
constexpr double kKibi = 1024.0;

// Decimal and binary prefixes up to exa; the empty unit and b both mean bytes, so "10" and "10B"
// both give 10.
constexpr std::array<std::pair<std::string_view, double>, 26> kUnits{{
    {"", 1},
    {"b", 1},
    {"k", kKilo},
    {"kb", kKilo},
    {"ki", kKibi},
    {"kib", kKibi},
    {"m", kKilo* kKilo},
    {"mb", kKilo* kKilo},
    {"mi", kKibi* kKibi},
    {"mib", kKibi* kKibi},
    {"g", kKilo* kKilo* kKilo},
    {"gb", kKilo* kKilo* kKilo},
    {"gi", kKibi* kKibi* kKibi},
    {"gib", kKibi* kKibi* kKibi},
    {"t", kKilo* kKilo* kKilo* kKilo},
    {"tb", kKilo* kKilo* kKilo* kKilo},
    {"ti", kKibi* kKibi* kKibi* kKibi},
    {"tib", kKibi* kKibi* kKibi* kKibi},
    {"p", kKilo* kKilo* kKilo* kKilo* kKilo},
    {"pb", kKilo* kKilo* kKilo* kKilo* kKilo},
    {"pi", kKibi* kKibi* kKibi* kKibi* kKibi},
    {"pib", kKibi* kKibi* kKibi* kKibi* kKibi},
    {"e", kKilo* kKilo* kKilo* kKilo* kKilo* kKilo},
    {"eb", kKilo* kKilo* kKilo* kKilo* kKilo* kKilo},
    {"ei", kKibi* kKibi* kKibi* kKibi* kKibi* kKibi},
    {"eib", kKibi* kKibi* kKibi* kKibi* kKibi* kKibi},
}};

// 2^64: the first value a uint64 cannot hold.
constexpr double kLimit = 18446744073709551616.0;

// Space plus the control range tab, newline, vertical tab, form feed and carriage return.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

utils::Result<double> ParseNumber(const std::string& number) {
  double value = 0;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, value, std::chars_format::fixed);
  // An empty number, text that from_chars stops early on (such as "1.2.3"), or any error other
  // than out-of-range fails here; out-of-range is sorted out below.
  if (number.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return utils::Fail(fmt::format("invalid size number {}: invalid syntax", utils::Quote(number)));
  }
  if (ec == std::errc::result_out_of_range) {
    // Overflow needs a non-zero integer part; anything else is an underflow to zero.
    const std::string_view integer(number.data(), std::min(number.find('.'), number.size()));
    if (integer.find_first_not_of('0') != std::string_view::npos) {
      return utils::Fail(
          fmt::format("invalid size number {}: value out of range", utils::Quote(number)));
    }
    value = 0;
  }
  return value;
}

}  // namespace

utils::Result<std::uint64_t> ParseBytes(std::string_view text) {
  // Example: "1,000kB" splits before k, the number becomes "1000" and the unit "kb", giving 1000 *
  // 1000 = 1000000; "1.5 KiB" gives 1.5 * 1024 = 1536. Commas are dropped wherever they stand, so
  // "1,2" reads as 12.
  const std::size_t split = std::min(text.find_first_not_of("0123456789.,"), text.size());
  std::string number;
  for (char c : text.substr(0, split)) {
    if (c != ',') number += c;
  }
  auto value = ParseNumber(number);
  if (!value) return utils::Fail(value.error());

  std::string_view rest = text.substr(split);
  while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsSpace(rest.back())) rest.remove_suffix(1);
  std::string unit(rest);
  for (char& c : unit) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto found = std::find_if(kUnits.begin(), kUnits.end(),
                                  [&](const auto& entry) { return entry.first == unit; });
  if (found == kUnits.end()) return utils::Fail(fmt::format("unhandled size name: {}", unit));

  const double bytes = *value * found->second;
  if (bytes >= kLimit) return utils::Fail(fmt::format("too large: {}", text));
  // The cast drops any fraction, so "1.5b" yields 1.
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace tunnelgauge::logger
