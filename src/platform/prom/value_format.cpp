#include "platform/prom/value_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tunnelgauge::platform::prom {

void AppendShortest(std::string& out, double value) {
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', res.ptr - buf));
  int exponent = 0;
  if (e != nullptr) {
    for (const char* p = e + 2; p < res.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (e[1] == '-') exponent = -exponent;
  }
  if (exponent >= -4 && exponent < 6) {
    // Same shortest digits, written out positionally.
    res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  }
  out.append(buf, res.ptr);
}

void AppendSampleValue(std::string& out, double value) {
  // -0 compares equal to 0 and is written as such.
  if (value == 1) {
    out += '1';
  } else if (value == 0) {
    out += '0';
  } else if (value == -1) {
    out += "-1";
  } else if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else {
    AppendShortest(out, value);
  }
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
