// The process-wide option parser, this package's option cells and the check of their values.

#include <fmt/format.h>

#include <mutex>

#include "config/config.h"
#include "logger/logger.h"
#include "utils/uri.h"

namespace tunnelgauge::config {

// Filled by CommandLine().Parse through the pointers registered below.
Options options;

platform::flags::Parser& CommandLine() {
  // A function-local static, built on the first call and shared by every caller.
  static platform::flags::Parser parser("tunnelgauge", "Tunnelgauge for Prometheus");
  return parser;
}

void RegisterOptions() {
  // call_once keeps a second call from registering the same option names again.
  static std::once_flag once;
  std::call_once(once, [] {
    auto& parser = CommandLine();
    parser.String("scrape_uri", 's', "Scrape URI", &options.scrapeUri);
    parser.Bool("insecure", 0, "Ignore server certificate if using https, Default: false.",
                &options.insecure);
    // This default has the same text as DefaultSettings.StatusPaths; GetStatusPaths treats an
    // option equal to it as not given.
    parser.String("openvpn.status_paths", 0,
                  "Paths at which OpenVPN places its status files (comma separated)",
                  &options.statusPaths, "/var/run/openvpn/status");
    parser.Bool("ignore.individuals", 0, "If ignoring metrics for individuals",
                &options.ignoreIndividuals);
  });
}

void ValidateConfig() {
  if (!options.scrapeUri.empty()) {
    // An invalid URI is replaced by the default one after two warnings. An empty URI is not
    // checked.
    if (auto valid = utils::ValidateURI(options.scrapeUri); !valid) {
      logger::Warning(fmt::format("Invalid scrape uri: {}", valid.error().Text()));
      logger::Warning(fmt::format("Use default scrape uri: {}", DefaultSettings.ScrapeUri));
      options.scrapeUri = DefaultSettings.ScrapeUri;
    }
  }
  // Only warns; the option's value stays as parsed.
  if (options.insecure) {
    logger::Warning("Insecure mode enabled, this is not recommended for production use.");
  }
}

}  // namespace tunnelgauge::config
