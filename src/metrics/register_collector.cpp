// Set-up's side of the collector: built once from the resolved settings, then registered.

#include <fmt/format.h>

#include "config/config.h"
#include "exporter/registry.h"
#include "logger/logger.h"
#include "metrics/openvpn_collector.h"
#include "utils/format.h"

namespace tunnelgauge::metrics {

// Logs the resolved settings before building, so the log shows which paths the collector will
// scrape.
std::shared_ptr<OpenVPNCollector> NewOpenVPNCollector() {
  std::vector<std::string> statusPaths = config::GetStatusPaths();
  const bool ignoreIndividuals = config::GetIgnoreIndividuals();
  logger::Info(fmt::format("OpenVPN status paths: {}", utils::ListText(statusPaths)));
  logger::Info(fmt::format("Ignore individuals: {}", utils::BoolText(ignoreIndividuals)));
  return std::make_shared<OpenVPNCollector>(std::move(statusPaths), ignoreIndividuals);
}

// Each call builds a fresh collector and registers it with the default registry.
void RegisterOpenVPNCollector() {
  exporter::DefaultRegistry->Register(NewOpenVPNCollector());
  logger::Info("OpenVPN collector registered successfully");
}

}  // namespace tunnelgauge::metrics
