#pragma once
// Sorted metrics lie all over the heap, in arrival order: encoders fetch a metric's label strings
// a few metrics ahead of use.

#include <cstddef>
#include <vector>

#include "platform/prom/registry.h"

namespace tunnelgauge::platform::prom {

inline constexpr std::size_t kPrefetchAhead = 8;

inline void PrefetchAhead(const std::vector<Family::Metric>& metrics, std::size_t k) {
  if (k + kPrefetchAhead >= metrics.size()) return;
  const auto labels = metrics[k + kPrefetchAhead].labelValues;
  const auto* p = reinterpret_cast<const char*>(labels.data());
  for (const auto* end = p + labels.size_bytes(); p < end; p += 64) __builtin_prefetch(p);
}

}  // namespace tunnelgauge::platform::prom
