#pragma once
// Descriptors, samples and the sink through which producers hand samples to a gather.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tunnelgauge::platform::prom {

enum class ValueType { Counter, Gauge };

// A metric descriptor: fully-qualified name, help text and ordered variable label names.
// Built once at set-up and only read afterwards; samples refer to it by address.
struct Desc {
  std::string name;
  std::string help;
  std::vector<std::string> labelNames;
};

// One sample: exactly as many label values as the descriptor has label names, in that order.
struct Sample {
  const Desc* desc = nullptr;
  ValueType type = ValueType::Gauge;
  double value = 0;
  std::vector<std::string> labelValues;
};

// The collection channel: producers send samples into it during a gather.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Send(Sample sample) = 0;
  // The same without building a Sample: `labelValues` are read during the call only, so a
  // producer can pass views into its own buffers. Sinks that keep samples cheaply override it.
  virtual void SendView(const Desc* desc, ValueType type, double value,
                        std::span<const std::string_view> labelValues) {
    Send(Sample{desc, type, value,
                std::vector<std::string>(labelValues.begin(), labelValues.end())});
  }
};

// The descriptor channel.
using DescSink = std::function<void(const Desc*)>;

// Something a registry gathers from.
class Collector {
 public:
  virtual ~Collector() = default;
  virtual void Describe(const DescSink& out) = 0;
  virtual void Collect(Sink& sink) = 0;
};

}  // namespace tunnelgauge::platform::prom
