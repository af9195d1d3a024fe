/*
 * Registers collectors after checking their announced descriptors against earlier ones, and
 * gathers by collecting every registered collector into one GatherSink. Register checks and
 * updates the descriptor maps under mu_, and merges a collector's names and ids only after all of
 * its descriptors pass, so a refused collector leaves the registry unchanged.
 */
#include "platform/prom/registry.h"

#include <fmt/format.h>

#include "utils/format.h"

namespace tunnelgauge::platform::prom {
namespace {

std::string DescText(const Desc& d) {
  return fmt::format("Desc{{fqName: {}, help: {}, variableLabels: {}}}", utils::Quote(d.name),
                     utils::Quote(d.help), utils::ListText(d.labelNames));
}

// A descriptor's identity: its name and label names.
std::string DescId(const Desc& d) {
  std::string id = d.name;
  for (const auto& l : d.labelNames) {
    // The separator keeps name "ab" with label "c" ("ab\xffc") apart from name "a" with label "bc"
    // ("a\xffbc").
    id += '\xff';
    id += l;
  }
  return id;
}

}  // namespace

utils::Status Registry::Register(std::shared_ptr<Collector> collector) {
  if (collector == nullptr) return utils::Fail("cannot register a null collector");
  std::vector<const Desc*> announced;
  // Describe runs before the lock is taken.
  collector->Describe([&announced](const Desc* d) { announced.push_back(d); });

  std::lock_guard lock(mu_);
  std::map<std::string, Desc, std::less<>> byName;
  std::set<std::string, std::less<>> ids;
  for (const Desc* d : announced) {
    if (d == nullptr) return utils::Fail("collector announced a null descriptor");
    const std::string id = DescId(*d);
    const Desc* earlier = nullptr;
    // A name seen before, whether in the registry or earlier in this collector, must keep the same
    // help and label names.
    if (auto it = describedByName_.find(d->name); it != describedByName_.end()) {
      earlier = &it->second;
    } else if (auto own = byName.find(d->name); own != byName.end()) {
      earlier = &own->second;
    }
    if (earlier != nullptr && (earlier->help != d->help || DescId(*earlier) != id)) {
      return utils::Fail(fmt::format(
          "a previously registered descriptor with the same fully-qualified name as {} has "
          "different label names or a different help string",
          DescText(*d)));
    }
    // Only ids of earlier collectors are checked here.
    if (describedIds_.contains(id)) {
      return utils::Fail(fmt::format(
          "descriptor {} already exists with the same fully-qualified name and label names",
          DescText(*d)));
    }
    byName.try_emplace(d->name, *d);
    ids.insert(id);
  }
  describedByName_.merge(byName);
  describedIds_.merge(ids);
  collectors_.push_back(std::move(collector));
  return {};
}

GatherResult Registry::Gather() const {
  std::vector<std::shared_ptr<Collector>> collectors;
  {
    std::lock_guard lock(mu_);
    // The list is copied so that Collect runs with the lock released.
    collectors = collectors_;
  }
  // The last gather's size is only a reservation hint, so relaxed ordering is enough.
  GatherSink sink(lastSampleCount_.load(std::memory_order_relaxed));
  for (const auto& c : collectors) c->Collect(sink);
  lastSampleCount_.store(sink.Size(), std::memory_order_relaxed);
  return sink.Build();
}

}  // namespace tunnelgauge::platform::prom
