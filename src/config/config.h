#pragma once
// Collection settings: the command-line options of this package, the settings read from the
// configuration file, and the resolution of status paths and label mode.

#include <string>
#include <string_view>
#include <vector>

#include "platform/flags/flags.h"
#include "utils/error.h"

namespace tunnelgauge::config {

struct Settings {
  std::string ScrapeUri;
  bool Insecure = false;
  std::string StatusPaths;
  bool IgnoreIndividuals = false;
  bool operator==(const Settings&) const = default;
};

extern const Settings DefaultSettings;
// The process-wide settings, written once by LoadConfigFile.
extern Settings settings;

// The one process-wide option parser ("tunnelgauge", "Tunnelgauge for Prometheus").
platform::flags::Parser& CommandLine();

// Option value cells owned by this package, read-only after the parse.
struct Options {
  std::string scrapeUri;
  bool insecure = false;
  std::string statusPaths;
  bool ignoreIndividuals = false;
};
extern Options options;

// Registers --scrape_uri, --insecure, --openvpn.status_paths, --ignore.individuals (once).
void RegisterOptions();

// Checks the scrape URI and reports the insecure switch; never fails.
void ValidateConfig();

// Read 2 of the configuration file: fills `settings`.
utils::Status LoadConfigFile(const std::string& path);

// Decodes the collection keys of the first YAML document in `text` into `target` (reads 2 and 3);
// absent keys keep their values. False when the text holds no document.
utils::Result<bool> DecodeSettings(std::string_view text, Settings* target);

std::vector<std::string> GetStatusPaths();
bool GetIgnoreIndividuals();

}  // namespace tunnelgauge::config
