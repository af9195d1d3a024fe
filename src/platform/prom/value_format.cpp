#include "platform/prom/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tunnelgauge::platform::prom {

namespace {

// The shortest decimal of a finite `value` into `at`; returns the end. The longest form, such as
// -2.2250738585072014e-308, has 24 bytes, but to_chars is given all the room there is.
char* WriteShortest(char* at, double value) {
  constexpr std::size_t kRoom = kMaxSampleValue;
  auto res = std::to_chars(at, at + kRoom, value, std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(at, 'e', res.ptr - at));
  int exponent = 0;
  if (e != nullptr) {
    for (const char* p = e + 2; p < res.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (e[1] == '-') exponent = -exponent;
  }
  if (exponent >= -4 && exponent < 6) {
    // Same shortest digits, written out positionally.
    res = std::to_chars(at, at + kRoom, value, std::chars_format::fixed);
  }
  return res.ptr;
}

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A whole number of magnitude below 2^53, as counters and times are. Such a double is exact and
// its neighbours are at most 1 away, so its shortest form is its own digits, written out or, from
// a million on, in exponent form without trailing zeros.
char* WriteWhole(char* at, std::int64_t whole) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
  const char* first = digits;
  if (whole < 0) *at++ = *first++;  // the sign to_chars wrote
  const auto exponent = static_cast<int>(end - first) - 1;
  if (exponent < 6) return Put(at, std::string_view(first, end - first));
  while (end[-1] == '0') --end;  // the first digit is not 0
  *at++ = *first++;
  if (first != end) {
    *at++ = '.';
    at = Put(at, std::string_view(first, end - first));
  }
  at = Put(at, "e+");
  *at++ = static_cast<char>('0' + exponent / 10);
  *at++ = static_cast<char>('0' + exponent % 10);
  return at;
}

}  // namespace

void AppendShortest(std::string& out, double value) {
  char buf[kMaxSampleValue];
  out.append(buf, WriteShortest(buf, value));
}

char* WriteSampleValue(char* at, double value) {
  // -0 compares equal to 0 and is written as such.
  if (value == 1) return Put(at, "1");
  if (value == 0) return Put(at, "0");
  if (value == -1) return Put(at, "-1");
  if (std::isnan(value)) return Put(at, "NaN");
  if (std::isinf(value)) return Put(at, value > 0 ? "+Inf" : "-Inf");
  if (std::abs(value) < 0x1p53 && value == std::trunc(value)) {
    return WriteWhole(at, static_cast<std::int64_t>(value));
  }
  return WriteShortest(at, value);
}

void AppendSampleValue(std::string& out, double value) {
  char buf[kMaxSampleValue];
  out.append(buf, WriteSampleValue(buf, value));
}

void AppendProtoDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
  } else {
    AppendShortest(out, value);
  }
}

}  // namespace tunnelgauge::platform::prom
