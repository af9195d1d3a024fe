#pragma once
// The metrics registry behind the exposition: it knows collectors, gathers their samples into
// sorted families and refuses inconsistent or repeated samples.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/prom/sample.h"
#include "utils/error.h"

namespace tunnelgauge::platform::prom {

// One metric family of a gather: samples sorted by label values, label pairs sorted by name.
struct Family {
  std::string name;
  std::string help;
  ValueType type = ValueType::Gauge;
  // The distinct label name lists of the family's samples, each sorted by name. A family whose
  // samples share one descriptor has exactly one.
  std::vector<std::vector<std::string>> labelSets;
  struct Metric {
    std::uint32_t labelSet = 0;                // index into labelSets
    std::span<const std::string> labelValues;  // in the order of labelSets[labelSet]
    double value = 0;
  };
  std::vector<Metric> metrics;
  // Holds the label values that `metrics` refer to, shared by the families of one gather. They
  // stay in arrival order, so freeing them walks memory in the order it was allocated.
  std::shared_ptr<const std::vector<Sample>> samples;

  const std::vector<std::string>& LabelNames(const Metric& m) const {
    return labelSets[m.labelSet];
  }
};

struct GatherResult {
  std::vector<Family> families;      // sorted by name, byte order
  std::vector<utils::Error> errors;  // in the order met
  // No error, the only error's text, or "%d error(s) occurred:" followed by "\n* %s" for each.
  std::string ErrorText() const;
};

// Turns the samples of one gather, in arrival order, into sorted families and the errors met.
// Descriptors must stay alive for the duration of the call only.
GatherResult BuildFamilies(std::vector<Sample> samples);

class Registry {
 public:
  // Refuses a collector only when its announced descriptors are inconsistent; a collector that
  // announces none is always accepted.
  utils::Status Register(std::shared_ptr<Collector> collector);
  // Collects every registered collector on the calling thread, then builds the families.
  GatherResult Gather() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Collector>> collectors_;
  // Samples of the last gather: the next one reserves room for as many.
  mutable std::atomic<std::size_t> lastSampleCount_ = 0;
  // Announced descriptors so far: name -> the first one of that name, and every name + label
  // names combination.
  std::map<std::string, Desc, std::less<>> describedByName_;
  std::set<std::string, std::less<>> describedIds_;
};

}  // namespace tunnelgauge::platform::prom
