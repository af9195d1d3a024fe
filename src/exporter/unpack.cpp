// Decoding of the common configuration, and the third read of the configuration file.

#include <fmt/format.h>

#include "exporter/config.h"
#include "logger/logger.h"
#include "platform/flags/flags.h"
#include "platform/yaml/file.h"
#include "platform/yaml/yaml.h"
#include "utils/file.h"

namespace tunnelgauge::exporter {

// The fields point into target, so a key absent from the text leaves its member as it was; the log
// keys sit under a nested log mapping, and max_age goes through the flag duration parser.
utils::Result<bool> DecodeConfig(std::string_view text, Config* target) {
  platform::yaml::Fields log;
  log.Text("level", &target->Logging.Level)
      .Text("log_path", &target->Logging.LogPath)
      .Text("max_size", &target->Logging.MaxSize)
      .Duration("max_age", &target->Logging.MaxAge, platform::flags::ParseDuration);
  platform::yaml::Fields fields;
  fields.Mapping("log", std::move(log))
      .Text("address", &target->Address)
      .Int("port", &target->Port)
      .Text("metricsPath", &target->MetricsPath);
  return platform::yaml::Decode(text, fields);
}

utils::Status Unpack(config::Settings* target) {
  const std::string& path = configPath;
  // A missing file is only logged: the call succeeds and target keeps its values.
  if (!utils::FileExists(path)) {
    logger::Error(fmt::format("{} file not found", path));
    return {};
  }
  auto file = platform::yaml::File::Open(path);
  if (!file) {
    logger::Error("Failed to open config file: " + file.error().Text());
    return utils::Fail(std::move(file.error()));
  }
  auto text = file->ReadAll();
  // A read failure is returned without logging, unlike the open failure above.
  if (!text) return utils::Fail(std::move(text.error()));
  // The target changes only when the whole document decodes.
  config::Settings decoded = *target;
  auto found = config::DecodeSettings(*text, &decoded);
  if (!found) return utils::Fail(std::move(found.error()));
  // Text holding no YAML document is reported as an EOF failure, and target is left untouched.
  if (!*found) return utils::Fail("EOF");
  *target = decoded;
  return {};
}

}  // namespace tunnelgauge::exporter
