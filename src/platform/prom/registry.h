#pragma once
// The metrics registry behind the exposition: it knows collectors, gathers their samples into
// sorted families and refuses inconsistent or repeated samples.

#include <memory>
#include <mutex>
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
  struct Metric {
    std::vector<std::pair<std::string, std::string>> labels;  // sorted by name
    double value = 0;
  };
  std::vector<Metric> metrics;
};

struct GatherResult {
  std::vector<Family> families;  // sorted by name, byte order
  std::vector<utils::Error> errors;  // in the order met
  // No error, the only error's text, or "%d error(s) occurred:" followed by "\n* %s" for each.
  std::string ErrorText() const;
};

class Registry {
 public:
  // Refuses a collector only when its announced descriptors are inconsistent; a collector that
  // announces none is always accepted.
  utils::Status Register(std::shared_ptr<Collector> collector);
  GatherResult Gather() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Collector>> collectors_;
};

}  // namespace tunnelgauge::platform::prom
