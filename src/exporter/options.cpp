// The --config option.

#include <mutex>

#include "exporter/config.h"

namespace tunnelgauge::exporter {

std::string configPath;

void RegisterOptions() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The help lists options in registration order: this package's after config's.
    config::RegisterOptions();
    config::CommandLine().String("config", 'c', "Configuration file", &configPath,
                                 "/etc/kelo-exporter/tunnelgauge.yaml");
  });
}

}  // namespace tunnelgauge::exporter
