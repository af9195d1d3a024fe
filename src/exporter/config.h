#pragma once
// The common configuration, the --config option and the third read of the configuration file.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config.h"
#include "logger/logger.h"
#include "utils/error.h"

namespace tunnelgauge::exporter {

struct Config {
  logger::Config Logging;
  std::string Address;
  std::int64_t Port = 0;
  std::string MetricsPath;
  bool operator==(const Config&) const = default;
};

// The value cell of --config.
extern std::string configPath;
// Registers --config (once).
void RegisterOptions();

// Read 3: decodes the configuration file at --config into `target`.
utils::Status Unpack(config::Settings* target);

// Decodes the common keys of the first YAML document in `text` into `target` (read 1); absent keys
// keep their values. False when the text holds no document.
utils::Result<bool> DecodeConfig(std::string_view text, Config* target);

}  // namespace tunnelgauge::exporter
