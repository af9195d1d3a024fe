#pragma once
// A collector that sends a fixed list of samples at every gather.

#include <string>
#include <vector>

#include "platform/prom/sample.h"

namespace tunnelgauge::platform::prom::testing {

class FakeCollector final : public Collector {
 public:
  FakeCollector() = default;
  explicit FakeCollector(std::vector<Sample> samples) : samples(std::move(samples)) {}
  void Describe(const DescSink& out) override {
    for (const Desc* d : announced) out(d);
  }
  void Collect(Sink& sink) override {
    ++collects;
    for (const Sample& s : samples) sink.Send(s);
  }

  std::vector<Sample> samples;
  std::vector<const Desc*> announced;
  int collects = 0;
};

inline Sample Gauge(const Desc& d, double v, std::vector<std::string> labels) {
  return Sample{&d, ValueType::Gauge, v, std::move(labels)};
}
inline Sample Counter(const Desc& d, double v, std::vector<std::string> labels) {
  return Sample{&d, ValueType::Counter, v, std::move(labels)};
}

// `n` gauges told apart by their one label value.
inline std::vector<Sample> ManyGauges(const Desc& d, int n) {
  std::vector<Sample> samples;
  samples.reserve(n);
  for (int i = 0; i < n; ++i) samples.push_back(Gauge(d, i, {"/path/" + std::to_string(i)}));
  return samples;
}

}  // namespace tunnelgauge::platform::prom::testing
