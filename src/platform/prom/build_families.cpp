#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "platform/prom/proto_text.h"
#include "platform/prom/registry.h"
#include "utils/format.h"

namespace tunnelgauge::platform::prom {
namespace {

// What the gather works out once per descriptor.
struct DescInfo {
  bool ready = false;
  std::uint32_t family = 0;
  std::uint32_t labelSet = 0;
  // byName[k] is the descriptor position of the k-th label in name order; empty when the
  // descriptor already lists its labels by name.
  std::vector<std::uint32_t> byName;
  // The first position of each cycle of that permutation that moves anything.
  std::vector<std::uint32_t> cycles;
  bool helpDiffers = false;
};

struct PendingError {
  std::uint32_t arrival;
  utils::Error error;
};

std::string_view TypeText(ValueType type) {
  return type == ValueType::Counter ? "counter" : "gauge";
}

// The metric as it appears inside error texts.
std::string MetricText(const std::vector<std::string>& names, std::span<const std::string> values,
                       ValueType type, double value) {
  std::string out;
  AppendCompactMetric(out, names, values, type, value);
  return out;
}

// Label values are nearly always ASCII: check eight bytes at a time before decoding.
bool ValidText(std::string_view v) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= v.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, v.data() + i, 8);
    high |= word;
  }
  for (; i < v.size(); ++i) high |= static_cast<unsigned char>(v[i]);
  return (high & 0x8080808080808080ULL) == 0 || utils::ValidUTF8(v);
}

// Label-value order: fewer labels first, then values compared label by label in byte order.
int CompareValues(const Family::Metric& x, const Family::Metric& y) {
  if (x.labelValues.size() != y.labelValues.size()) {
    return x.labelValues.size() < y.labelValues.size() ? -1 : 1;
  }
  for (std::size_t i = 0; i < x.labelValues.size(); ++i) {
    if (int c = x.labelValues[i].compare(y.labelValues[i]); c != 0) return c;
  }
  return 0;
}

// A sort key that decides most comparisons without touching the label values again: the first
// sixteen bytes of the first label value, zero-padded, as two big-endian words. Made while the
// sample is still in cache.
struct SortKey {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  std::uint32_t index = 0;

  bool operator<(const SortKey& o) const { return hi != o.hi ? hi < o.hi : lo < o.lo; }
  bool SamePrefix(const SortKey& o) const { return hi == o.hi && lo == o.lo; }
};

SortKey KeyOf(std::span<const std::string> values, std::uint32_t index) {
  SortKey key;
  key.index = index;
  if (values.empty()) return key;
  unsigned char bytes[16] = {};
  std::copy_n(values[0].data(), std::min<std::size_t>(16, values[0].size()), bytes);
  for (int i = 0; i < 8; ++i) key.hi = key.hi << 8 | bytes[i];
  for (int i = 8; i < 16; ++i) key.lo = key.lo << 8 | bytes[i];
  return key;
}

// Numbers descriptors in order of first use: a scan over the first few, which is all a usual
// gather has, and a hash map beyond them.
class DescIndex {
 public:
  std::uint32_t Number(const Desc* d) {
    for (std::uint32_t i = 0; i < small_.size(); ++i) {
      if (small_[i] == d) return i;
    }
    if (small_.size() < kSmall) {
      small_.push_back(d);
      return static_cast<std::uint32_t>(small_.size() - 1);
    }
    return more_.try_emplace(d, kSmall + more_.size()).first->second;
  }
  std::size_t Size() const { return small_.size() + more_.size(); }

 private:
  static constexpr std::size_t kSmall = 16;
  std::vector<const Desc*> small_;
  std::unordered_map<const Desc*, std::uint32_t> more_;
};

struct FamilyBuild {
  Family family;
  std::vector<std::uint32_t> arrival;  // arrival number of each metric, parallel to metrics
  std::vector<SortKey> keys;           // parallel to metrics
  // Set when metrics differ in their number of labels; the keys then do not follow the order.
  bool mixedLabelCounts = false;
};

class Builder {
 public:
  // Numbers the samples' descriptors and counts their samples, so that every family's vectors
  // are sized once.
  explicit Builder(const std::vector<Sample>& samples) : descOf_(samples.size()) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i].desc == nullptr) continue;
      descOf_[i] = index_.Number(samples[i].desc);
      if (descOf_[i] >= counts_.size()) counts_.resize(descOf_[i] + 1);
      ++counts_[descOf_[i]];
    }
    infos_.resize(index_.Size());
  }

  void Add(Sample& s, std::uint32_t arrival) {
    if (s.desc == nullptr) {
      Refuse(arrival, "collected metric without a descriptor");
      return;
    }
    const Desc& desc = *s.desc;
    if (s.labelValues.size() != desc.labelNames.size()) {
      Refuse(arrival,
             fmt::format("collected metric {} has {} label values but {} label names",
                         utils::Quote(desc.name), s.labelValues.size(), desc.labelNames.size()));
      return;
    }
    const DescInfo& info = Info(desc, descOf_[arrival], s.type);
    FamilyBuild& fb = families_[info.family];
    Family& f = fb.family;
    SortByName(s.labelValues, info);
    const auto& names = f.labelSets[info.labelSet];

    if (info.helpDiffers) {
      Refuse(arrival,
             fmt::format("collected metric {} {{ {}}} has help {} but should have {}",
                         utils::Quote(desc.name), MetricText(names, s.labelValues, s.type, s.value),
                         utils::Quote(desc.help), utils::Quote(f.help)));
      return;
    }
    if (s.type != f.type) {
      Refuse(arrival,
             fmt::format("collected metric {} {{ {}}} is not a {}", utils::Quote(f.name),
                         MetricText(names, s.labelValues, s.type, s.value), TypeText(f.type)));
      return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!ValidText(s.labelValues[i])) {
        Refuse(arrival,
               fmt::format("collected metric {} {{ {}}} has a label named {} whose value is not "
                           "valid UTF-8",
                           utils::Quote(f.name), MetricText(names, s.labelValues, s.type, s.value),
                           utils::Quote(names[i])));
        return;
      }
    }
    if (!f.metrics.empty() && f.metrics.front().labelValues.size() != s.labelValues.size()) {
      fb.mixedLabelCounts = true;
    }
    fb.keys.push_back(KeyOf(s.labelValues, static_cast<std::uint32_t>(f.metrics.size())));
    f.metrics.push_back({info.labelSet, s.labelValues, s.value});
    fb.arrival.push_back(arrival);
  }

  void Finish(GatherResult& result, const std::shared_ptr<std::vector<Sample>>& store) {
    std::vector<std::uint32_t> order(families_.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
      return families_[a].family.name < families_[b].family.name;
    });
    result.families.reserve(families_.size());
    for (std::uint32_t i : order) {
      FamilyBuild& fb = families_[i];
      SortAndDedupe(fb);
      if (fb.family.metrics.empty()) continue;
      fb.family.samples = store;
      result.families.push_back(std::move(fb.family));
    }
    std::stable_sort(
        errors_.begin(), errors_.end(),
        [](const PendingError& a, const PendingError& b) { return a.arrival < b.arrival; });
    result.errors.reserve(errors_.size());
    for (auto& e : errors_) result.errors.push_back(std::move(e.error));
  }

 private:
  void Refuse(std::uint32_t arrival, std::string text) {
    errors_.push_back({arrival, utils::Error(std::move(text))});
  }

  // `type` is the type a family takes when this sample opens it.
  const DescInfo& Info(const Desc& desc, std::uint32_t number, ValueType type) {
    DescInfo& info = infos_[number];
    if (info.ready) return info;
    info.ready = true;
    auto [fam, opened] = byName_.try_emplace(desc.name, families_.size());
    info.family = fam->second;
    if (opened) {
      // The first sample of a name decides its family's help and type.
      Family f;
      f.name = desc.name;
      f.help = desc.help;
      f.type = type;
      families_.emplace_back().family = std::move(f);
    }
    FamilyBuild& fb = families_[info.family];
    Family& f = fb.family;
    info.helpDiffers = desc.help != f.help;
    const std::size_t room = f.metrics.size() + counts_[number];
    f.metrics.reserve(room);
    fb.keys.reserve(room);
    fb.arrival.reserve(room);

    std::vector<std::uint32_t> byName(desc.labelNames.size());
    std::iota(byName.begin(), byName.end(), 0);
    std::stable_sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
      return desc.labelNames[a] < desc.labelNames[b];
    });
    std::vector<std::string> names;
    names.reserve(byName.size());
    for (std::uint32_t k : byName) names.push_back(desc.labelNames[k]);
    if (!std::is_sorted(byName.begin(), byName.end())) {
      std::vector<bool> seen(byName.size());
      for (std::uint32_t k = 0; k < byName.size(); ++k) {
        if (seen[k] || byName[k] == k) continue;
        info.cycles.push_back(k);
        for (std::uint32_t j = k; !seen[j]; j = byName[j]) seen[j] = true;
      }
      info.byName = std::move(byName);
    }
    auto set = std::find(f.labelSets.begin(), f.labelSets.end(), names);
    info.labelSet = static_cast<std::uint32_t>(set - f.labelSets.begin());
    if (set == f.labelSets.end()) f.labelSets.push_back(std::move(names));
    return info;
  }

  // Puts the values in label-name order in place, one cycle of the permutation at a time.
  static void SortByName(std::vector<std::string>& values, const DescInfo& info) {
    for (std::uint32_t start : info.cycles) {
      std::string first = std::move(values[start]);
      std::uint32_t k = start;
      for (std::uint32_t from = info.byName[k]; from != start; from = info.byName[k]) {
        values[k] = std::move(values[from]);
        k = from;
      }
      values[k] = std::move(first);
    }
  }

  // Sorts by label values and refuses every repeat of a label set after its first arrival.
  void SortAndDedupe(FamilyBuild& fb) {
    auto& metrics = fb.family.metrics;
    auto& keys = fb.keys;
    if (fb.mixedLabelCounts) {
      for (auto& key : keys) key.hi = key.lo = 0;
    }
    // Metrics were appended in arrival order, so the index breaks ties by arrival.
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
      if (!a.SamePrefix(b)) return a < b;
      const auto& x = metrics[a.index];
      const auto& y = metrics[b.index];
      if (int c = CompareValues(x, y); c != 0) return c < 0;
      if (x.labelSet != y.labelSet) return x.labelSet < y.labelSet;
      return a.index < b.index;
    });

    std::vector<Family::Metric> sorted;
    sorted.reserve(metrics.size());
    const SortKey* kept = nullptr;
    for (const SortKey& key : keys) {
      const auto& m = metrics[key.index];
      // Equal label sets sort next to each other, the first arrival first.
      if (kept != nullptr && kept->SamePrefix(key) && sorted.back().labelSet == m.labelSet &&
          CompareValues(sorted.back(), m) == 0) {
        Refuse(fb.arrival[key.index],
               fmt::format(
                   "collected metric {} {{ {}}} was collected before with the same name "
                   "and label values",
                   utils::Quote(fb.family.name),
                   MetricText(fb.family.LabelNames(m), m.labelValues, fb.family.type, m.value)));
        continue;
      }
      sorted.push_back(m);
      kept = &key;
    }
    metrics = std::move(sorted);
  }

  std::vector<FamilyBuild> families_;
  std::unordered_map<std::string, std::uint32_t> byName_;
  DescIndex index_;
  std::vector<std::uint32_t> descOf_;  // descriptor number of each sample
  std::vector<std::uint32_t> counts_;  // samples per descriptor number
  std::vector<DescInfo> infos_;        // per descriptor number
  std::vector<PendingError> errors_;
};

}  // namespace

GatherResult BuildFamilies(std::vector<Sample> samples) {
  auto store = std::make_shared<std::vector<Sample>>(std::move(samples));
  Builder builder(*store);
  for (std::size_t i = 0; i < store->size(); ++i) {
    builder.Add((*store)[i], static_cast<std::uint32_t>(i));
  }
  GatherResult result;
  builder.Finish(result, store);
  return result;
}

std::string GatherResult::ErrorText() const {
  if (errors.empty()) return {};
  if (errors.size() == 1) return errors.front().Text();
  std::string out = fmt::format("{} error(s) occurred:", errors.size());
  for (const auto& e : errors) {
    out += "\n* ";
    out += e.Text();
  }
  return out;
}

}  // namespace tunnelgauge::platform::prom
