#pragma once
// The collector registry: the single list of the system's metric producers, itself a collector
// of the process's metrics registry.

#include <memory>
#include <shared_mutex>
#include <vector>

#include "platform/prom/registry.h"
#include "platform/prom/sample.h"

namespace tunnelgauge::exporter {

class Metric {
 public:
  virtual ~Metric() = default;
  virtual void Collect(platform::prom::Sink& sink) = 0;
};

class Registry final : public platform::prom::Collector {
 public:
  void Register(std::shared_ptr<Metric> metric);
  std::vector<std::shared_ptr<Metric>> GetMetrics() const;
  // Announces nothing, so the metrics registry accepts this collector unconditionally.
  void Describe(const platform::prom::DescSink& out) override;
  // Calls every registered producer in registration order; no lock is held while they run.
  void Collect(platform::prom::Sink& sink) override;

 private:
  std::vector<std::shared_ptr<Metric>> metrics;
  mutable std::shared_mutex mu;
};

extern const std::shared_ptr<Registry> DefaultRegistry;

// Registers DefaultRegistry with `promReg`; a refusal ends the process.
void RegisterPrometheus(platform::prom::Registry& promReg);

}  // namespace tunnelgauge::exporter
