// The collection settings from the configuration file, and the resolution of status paths and
// label mode from command line, file and defaults.

#include <fmt/format.h>

#include "config/config.h"
#include "logger/logger.h"
#include "platform/yaml/file.h"
#include "platform/yaml/yaml.h"
#include "utils/file.h"
#include "utils/format.h"

namespace tunnelgauge::config {

// StatusPaths must keep the same text as the --openvpn.status_paths default, since both getters
// below compare against these values.
const Settings DefaultSettings = {
    .ScrapeUri = "",
    .Insecure = false,
    .StatusPaths = "/var/run/openvpn/status",
    .IgnoreIndividuals = false,
};

Settings settings;

namespace {

// Cuts at every comma and trims nothing: "a,,b " gives "a", "", "b ".
std::vector<std::string> splitPaths(const std::string& text) {
  // A text with no comma gives one entry; an empty text gives one empty path.
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      paths.push_back(text.substr(start));
      return paths;
    }
    paths.push_back(text.substr(start, comma - start));
    // Skips past the comma, so a trailing comma yields a final empty path: "a," gives "a" and "".
    start = comma + 1;
  }
}

}  // namespace

utils::Result<bool> DecodeSettings(std::string_view text, Settings* target) {
  // Each key is bound to a member of `target`; keys absent from the text leave that member
  // unchanged.
  platform::yaml::Fields fields;
  fields.Text("scrape_uri", &target->ScrapeUri)
      .Bool("insecure", &target->Insecure)
      .Text("status_paths", &target->StatusPaths)
      .Bool("ignore_individuals", &target->IgnoreIndividuals);
  return platform::yaml::Decode(text, fields);
}

utils::Status LoadConfigFile(const std::string& path) {
  // A missing file is not an error: defaults are used and the call succeeds.
  if (!utils::FileExists(path)) {
    logger::Warning(fmt::format("Config file {} not found, using defaults", path));
    settings = DefaultSettings;
    return {};
  }
  auto text = platform::yaml::ReadFile(path);
  // A read failure also resets to defaults, but returns the error.
  if (!text) {
    logger::Error(fmt::format("Failed to read config file {}: {}", path, text.error().Text()));
    settings = DefaultSettings;
    return utils::Fail(std::move(text.error()));
  }
  // Decoded apart, so that a failure leaves nothing of the file behind.
  Settings decoded = settings;
  // Decoding starts from the current settings, so absent keys keep their values; a parse failure
  // resets to defaults.
  if (auto found = DecodeSettings(*text, &decoded); !found) {
    logger::Error(fmt::format("Failed to parse config file {}: {}", path, found.error().Text()));
    settings = DefaultSettings;
    return utils::Fail(std::move(found.error()));
  }
  // Only a full success replaces `settings`.
  settings = decoded;
  logger::Info(fmt::format("Loaded config from file: {}", path));
  logger::Debug(fmt::format("Config: StatusPaths={}, IgnoreIndividuals={}", settings.StatusPaths,
                            utils::BoolText(settings.IgnoreIndividuals)));
  return {};
}

std::vector<std::string> GetStatusPaths() {
  // The command line wins only when it differs from the default, so passing the default path
  // explicitly falls through to the file.
  if (options.statusPaths != DefaultSettings.StatusPaths) {
    logger::Debug(fmt::format("Using status paths from command line: {}", options.statusPaths));
    return splitPaths(options.statusPaths);
  }
  // An empty status_paths in the file falls through to the default.
  if (!settings.StatusPaths.empty()) {
    logger::Debug(fmt::format("Using status paths from config file: {}", settings.StatusPaths));
    return splitPaths(settings.StatusPaths);
  }
  logger::Debug(fmt::format("Using default status paths: {}", DefaultSettings.StatusPaths));
  return splitPaths(DefaultSettings.StatusPaths);
}

bool GetIgnoreIndividuals() {
  // Only a true value on the command line is seen; a false one cannot be told from an absent one.
  if (options.ignoreIndividuals != DefaultSettings.IgnoreIndividuals) {
    logger::Debug(fmt::format("Using ignore_individuals from command line: {}",
                              utils::BoolText(options.ignoreIndividuals)));
    return options.ignoreIndividuals;
  }
  // The file's switch counts only together with its status paths.
  if (!settings.StatusPaths.empty()) {
    logger::Debug(fmt::format("Using ignore_individuals from config file: {}",
                              utils::BoolText(settings.IgnoreIndividuals)));
    return settings.IgnoreIndividuals;
  }
  // Reached with ignore_individuals: true in a file whose status_paths is empty; the result is
  // still false.
  logger::Debug(fmt::format("Using default ignore_individuals: {}",
                            utils::BoolText(DefaultSettings.IgnoreIndividuals)));
  return DefaultSettings.IgnoreIndividuals;
}

}  // namespace tunnelgauge::config
