// The log file's size limit text. Unit names are case-insensitive and digits have no case, so
// the upper-cased text must give the same result.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "logger/byte_size.h"
#include "support.h"

using namespace tunnelgauge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = logger::ParseBytes(text);

  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const auto parsedUpper = logger::ParseBytes(upper);
  fuzz::Check(parsed.has_value() == parsedUpper.has_value(), "case changes whether it parses");
  if (parsed) fuzz::Check(*parsed == *parsedUpper, "case changes the size");
  return 0;
}
