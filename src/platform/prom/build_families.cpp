#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "platform/prom/label_arena.h"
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
std::string MetricText(const std::vector<std::string>& names,
                       std::span<const std::string_view> values, ValueType type, double value) {
  std::string out;
  AppendCompactMetric(out, names, values, type, value);
  return out;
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

SortKey KeyOf(std::span<const std::string_view> values, std::uint32_t index) {
  SortKey key;
  key.index = index;
  if (values.empty()) return key;
  unsigned char bytes[16] = {};
  std::copy_n(values[0].data(), std::min<std::size_t>(16, values[0].size()), bytes);
  for (int i = 0; i < 8; ++i) key.hi = key.hi << 8 | bytes[i];
  for (int i = 8; i < 16; ++i) key.lo = key.lo << 8 | bytes[i];
  return key;
}

struct FamilyBuild {
  Family family;
  std::vector<std::uint32_t> arrival;  // arrival number of each metric, parallel to metrics
  std::vector<SortKey> keys;           // parallel to metrics
  // Set when metrics differ in their number of labels; the keys then do not follow the order.
  bool mixedLabelCounts = false;
};

}  // namespace

class GatherSink::Builder {
 public:
  explicit Builder(const std::vector<DescEntry>& descs) : descs_(descs), infos_(descs.size()) {}

  void Add(const Record& r, std::uint32_t arrival) {
    if (r.desc == kNoDesc) {
      Refuse(arrival, "collected metric without a descriptor");
      return;
    }
    const Desc& desc = *descs_[r.desc].desc;
    if (r.count != desc.labelNames.size()) {
      Refuse(arrival, fmt::format("collected metric {} has {} label values but {} label names",
                                  utils::Quote(desc.name), r.count, desc.labelNames.size()));
      return;
    }
    const DescInfo& info = Info(r.desc, r.type);
    FamilyBuild& fb = families_[info.family];
    Family& f = fb.family;
    const auto& names = f.labelSets[info.labelSet];
    const std::span<const std::string_view> values(r.values, r.count);

    if (info.helpDiffers) {
      Refuse(arrival,
             fmt::format("collected metric {} {{ {}}} has help {} but should have {}",
                         utils::Quote(desc.name), MetricText(names, values, r.type, r.value),
                         utils::Quote(desc.help), utils::Quote(f.help)));
      return;
    }
    if (r.type != f.type) {
      Refuse(arrival, fmt::format("collected metric {} {{ {}}} is not a {}", utils::Quote(f.name),
                                  MetricText(names, values, r.type, r.value), TypeText(f.type)));
      return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!utils::ValidUTF8(values[i])) {
        Refuse(arrival,
               fmt::format("collected metric {} {{ {}}} has a label named {} whose value is not "
                           "valid UTF-8",
                           utils::Quote(f.name), MetricText(names, values, r.type, r.value),
                           utils::Quote(names[i])));
        return;
      }
    }
    if (!f.metrics.empty() && f.metrics.front().labelValues.size() != values.size()) {
      fb.mixedLabelCounts = true;
    }
    fb.keys.push_back(KeyOf(values, static_cast<std::uint32_t>(f.metrics.size())));
    f.metrics.push_back({info.labelSet, values, r.value});
    fb.arrival.push_back(arrival);
  }

  void Finish(GatherResult& result, const std::shared_ptr<const LabelArena>& labels) {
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
      fb.family.labels = labels;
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
  const DescInfo& Info(std::uint32_t number, ValueType type) {
    DescInfo& info = infos_[number];
    if (info.ready) return info;
    info.ready = true;
    const DescEntry& entry = descs_[number];
    const Desc& desc = *entry.desc;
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
    const std::size_t room = f.metrics.size() + entry.samples;
    f.metrics.reserve(room);
    fb.keys.reserve(room);
    fb.arrival.reserve(room);

    std::vector<std::string> names = desc.labelNames;
    if (!entry.byName.empty()) {
      for (std::size_t k = 0; k < names.size(); ++k) names[k] = desc.labelNames[entry.byName[k]];
    }
    auto set = std::find(f.labelSets.begin(), f.labelSets.end(), names);
    info.labelSet = static_cast<std::uint32_t>(set - f.labelSets.begin());
    if (set == f.labelSets.end()) f.labelSets.push_back(std::move(names));
    return info;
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

  const std::vector<DescEntry>& descs_;
  std::vector<DescInfo> infos_;  // per descriptor number
  std::vector<FamilyBuild> families_;
  std::unordered_map<std::string, std::uint32_t> byName_;
  std::vector<PendingError> errors_;
};

GatherSink::GatherSink(std::size_t expected) : arena_(std::make_shared<LabelArena>()) {
  records_.reserve(expected);
}

GatherSink::~GatherSink() = default;

void GatherSink::Send(Sample sample) {
  scratch_.assign(sample.labelValues.begin(), sample.labelValues.end());
  SendView(sample.desc, sample.type, sample.value, scratch_);
}

void GatherSink::SendView(const Desc* desc, ValueType type, double value,
                          std::span<const std::string_view> labelValues) {
  Record r{nullptr, static_cast<std::uint32_t>(labelValues.size()), kNoDesc, type, value};
  const std::vector<std::uint32_t>* order = nullptr;
  if (desc != nullptr) {
    r.desc = Number(desc);
    DescEntry& entry = descs_[r.desc];
    ++entry.samples;
    if (labelValues.size() == desc->labelNames.size() && !entry.byName.empty()) {
      order = &entry.byName;
    }
  }
  r.values = Store(labelValues, order);
  records_.push_back(r);
}

std::uint32_t GatherSink::Number(const Desc* desc) {
  constexpr std::size_t kScanned = 16;
  const std::size_t scanned = std::min(descs_.size(), kScanned);
  for (std::size_t i = 0; i < scanned; ++i) {
    if (descs_[i].desc == desc) return static_cast<std::uint32_t>(i);
  }
  if (descs_.size() > kScanned) {
    if (auto it = descNumbers_.find(desc); it != descNumbers_.end()) return it->second;
  }
  const auto number = static_cast<std::uint32_t>(descs_.size());
  if (descs_.size() >= kScanned) descNumbers_.emplace(desc, number);
  DescEntry& entry = descs_.emplace_back();
  entry.desc = desc;
  std::vector<std::uint32_t> byName(desc->labelNames.size());
  std::iota(byName.begin(), byName.end(), 0);
  std::stable_sort(byName.begin(), byName.end(), [desc](std::uint32_t a, std::uint32_t b) {
    return desc->labelNames[a] < desc->labelNames[b];
  });
  if (!std::is_sorted(byName.begin(), byName.end())) entry.byName = std::move(byName);
  return number;
}

// Copies the values into the arena, in label-name order when `order` is given. A value equal to
// the one in the same place of the previous sample shares its bytes, and a sample whose values
// are the previous one's first values shares its list: the counters of one connection carry the
// same labels, and every sample of a file its path.
const std::string_view* GatherSink::Store(std::span<const std::string_view> values,
                                          const std::vector<std::uint32_t>* order) {
  const auto valueAt = [&](std::size_t k) { return values[order != nullptr ? (*order)[k] : k]; };
  const Record* previous = records_.empty() ? nullptr : &records_.back();
  const std::size_t n = values.size();
  const std::size_t comparable =
      previous == nullptr ? 0 : std::min<std::size_t>(previous->count, n);
  std::size_t same = 0;
  while (same < comparable && previous->values[same] == valueAt(same)) ++same;
  if (same == n && previous != nullptr) return previous->values;

  std::string_view* out = arena_->NewViews(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string_view v = valueAt(k);
    out[k] = k < comparable && previous->values[k] == v ? previous->values[k] : arena_->Copy(v);
  }
  return out;
}

GatherResult GatherSink::Build() {
  Builder builder(descs_);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    builder.Add(records_[i], static_cast<std::uint32_t>(i));
  }
  // The records are done with; only the label values stay, with the result.
  std::vector<Record>().swap(records_);
  GatherResult result;
  builder.Finish(result, arena_);
  return result;
}

GatherResult BuildFamilies(std::vector<Sample> samples) {
  GatherSink sink(samples.size());
  for (Sample& s : samples) sink.Send(std::move(s));
  return sink.Build();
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
