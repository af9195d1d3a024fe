// A configuration file's text through the decoding of all three reads: the common configuration
// (read 1) and the collection settings (reads 2 and 3), each starting from what set-up has in
// hand at that point. Reads 2 and 3 decode the same keys, so they must agree.

#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "exporter/config.h"
#include "logger/byte_size.h"
#include "server/server.h"
#include "support.h"

using namespace tunnelgauge;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitDiscardingLogger();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  exporter::Config common = server::DefaultConfig;
  if (auto decoded = exporter::DecodeConfig(text, &common); decoded && *decoded) {
    // What set-up does next with the decoded size limit.
    (void)logger::ParseBytes(common.Logging.MaxSize);
  }

  config::Settings first;
  config::Settings second;
  const auto a = config::DecodeSettings(text, &first);
  const auto b = config::DecodeSettings(text, &second);
  fuzz::Check(a.has_value() == b.has_value() && first == second,
              "decoding the same text twice gives the same settings");
  return 0;
}
