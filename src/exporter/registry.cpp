/*
 * Keeps metric producers in one list behind a reader-writer lock and presents them to the metrics
 * registry as one collector that gathers every producer's samples on each collection.
 */
#include "exporter/registry.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tunnelgauge::exporter {

const std::shared_ptr<Registry> DefaultRegistry = std::make_shared<Registry>();

void Registry::Register(std::shared_ptr<Metric> metric) {
  std::unique_lock lock(mu);
  metrics.push_back(std::move(metric));
}

std::vector<std::shared_ptr<Metric>> Registry::GetMetrics() const {
  std::shared_lock lock(mu);
  return metrics;
}

void Registry::Describe(const platform::prom::DescSink& /*out*/) {}

void Registry::Collect(platform::prom::Sink& sink) {
  // Iterates over a copy, so a producer registered during a collection is seen only from the next
  // collection on.
  for (const auto& metric : GetMetrics()) metric->Collect(sink);
}

void RegisterPrometheus(platform::prom::Registry& promReg) {
  if (auto status = promReg.Register(DefaultRegistry); !status) {
    std::fprintf(stderr, "%s\n", status.error().Text().c_str());
    std::abort();
  }
}

}  // namespace tunnelgauge::exporter
