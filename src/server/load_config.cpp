// The first read of the configuration file: the common configuration.

#include <fmt/format.h>

#include "exporter/config.h"
#include "logger/logger.h"
#include "platform/yaml/file.h"
#include "server/server.h"

namespace tunnelgauge::server {

utils::Status Server::loadConfig() {
  const std::string& path = exporter::configPath;
  auto text = platform::yaml::ReadFile(path);
  if (!text) {
    logger::Error(fmt::format("Failed to read config file: {}", text.error().Text()));
    logger::Info("Use default config");
    return {};
  }
  // Decoded apart: a file that fails leaves exactly the defaults, none of its well-formed keys.
  exporter::Config decoded = CommonConfig;
  if (auto found = exporter::DecodeConfig(*text, &decoded); !found) {
    logger::Error(fmt::format("Failed to parse config file: {}", found.error().Text()));
    logger::Info("Use default config");
    CommonConfig = DefaultConfig;
    return {};
  }
  CommonConfig = decoded;
  logger::Info(fmt::format("Loaded config file from: {}", path));
  logger::Info("CommonConfig file loaded");
  return {};
}

}  // namespace tunnelgauge::server
