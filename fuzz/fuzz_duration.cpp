// Duration texts as options and the configuration file give them. A minus sign in front of a
// valid text without a sign negates it; the negative range reaches one further than the positive.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/flags/flags.h"
#include "support.h"

using namespace tunnelgauge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = platform::flags::ParseDuration(text);
  if (!parsed || text.empty() || text[0] == '-' || text[0] == '+' || text == "0") {
    return 0;  // the bare "0" is a form of its own
  }

  const auto negated = platform::flags::ParseDuration("-" + std::string(text));
  fuzz::Check(negated.has_value(), "a valid duration with a minus sign in front is valid");
  fuzz::Check(*negated == -*parsed, "a minus sign in front negates the duration");
  return 0;
}
