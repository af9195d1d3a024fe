#pragma once
// Number forms of the exposition.

#include <cstddef>
#include <string>

namespace tunnelgauge::platform::prom {

// The shortest decimal that reads back to `value`, in exponent form (mantissa, "e", sign, two or
// more digits) when the decimal exponent is below -4 or at least 6. Finite values only.
void AppendShortest(std::string& out, double value);

// A sample value of the text format: "1", "0", "-1", "NaN", "+Inf", "-Inf", else AppendShortest.
void AppendSampleValue(std::string& out, double value);

// The room WriteSampleValue needs.
inline constexpr std::size_t kMaxSampleValue = 40;
// AppendSampleValue into `at`, which has room for kMaxSampleValue bytes; returns the end.
char* WriteSampleValue(char* at, double value);

// A double of the protobuf text forms: "nan", "inf", "-inf", else AppendShortest.
void AppendProtoDouble(std::string& out, double value);

}  // namespace tunnelgauge::platform::prom
