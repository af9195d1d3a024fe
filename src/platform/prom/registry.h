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
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/prom/sample.h"
#include "utils/error.h"

namespace tunnelgauge::platform::prom {

class LabelArena;

// One metric family of a gather: samples sorted by label values, label pairs sorted by name.
struct Family {
  std::string name;
  std::string help;
  ValueType type = ValueType::Gauge;
  // The distinct label name lists of the family's samples, each sorted by name. A family whose
  // samples share one descriptor has exactly one.
  std::vector<std::vector<std::string>> labelSets;
  struct Metric {
    std::uint32_t labelSet = 0;                     // index into labelSets
    std::span<const std::string_view> labelValues;  // in the order of labelSets[labelSet]
    double value = 0;
  };
  std::vector<Metric> metrics;
  // Holds the label values that `metrics` refer to, shared by the families of one gather.
  std::shared_ptr<const LabelArena> labels;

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

// The sink of one gather. It keeps each sample as a small record, its label values copied into
// a LabelArena, and builds the families once collection is over.
class GatherSink final : public Sink {
 public:
  // `expected`: the number of samples to make room for.
  explicit GatherSink(std::size_t expected = 0);
  ~GatherSink() override;

  void Send(Sample sample) override;
  void SendView(const Desc* desc, ValueType type, double value,
                std::span<const std::string_view> labelValues) override;

  std::size_t Size() const { return records_.size(); }
  // Turns the samples, in arrival order, into sorted families and the errors met. Descriptors
  // must stay alive until it returns. Call once.
  GatherResult Build();

 private:
  static constexpr std::uint32_t kNoDesc = UINT32_MAX;

  struct Record {
    // In label-name order when there are as many as the descriptor has label names.
    const std::string_view* values = nullptr;
    std::uint32_t count = 0;
    std::uint32_t desc = kNoDesc;  // index into descs_
    ValueType type = ValueType::Gauge;
    double value = 0;
  };
  struct DescEntry {
    const Desc* desc = nullptr;
    // byName[k] is the position in the descriptor of the k-th label in name order; empty when
    // the descriptor lists its labels in name order already.
    std::vector<std::uint32_t> byName;
    std::uint32_t samples = 0;
  };
  class Builder;

  std::uint32_t Number(const Desc* desc);
  const std::string_view* Store(std::span<const std::string_view> values,
                                const std::vector<std::uint32_t>* order);

  std::shared_ptr<LabelArena> arena_;
  std::vector<Record> records_;
  // Descriptors in order of first use; a scan finds the few of a usual gather, a map the rest.
  std::vector<DescEntry> descs_;
  std::unordered_map<const Desc*, std::uint32_t> descNumbers_;
  std::vector<std::string_view> scratch_;  // Send's views of a Sample's values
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
