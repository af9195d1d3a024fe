#pragma once
// Sorted metrics keep their label values where they arrived, all over the gather's arena:
// encoders fetch a metric's label views, and the bytes stored right after them, a few metrics
// ahead of use.

#include <cstddef>
#include <vector>

#include "platform/prom/registry.h"

namespace tunnelgauge::platform::prom {

inline constexpr std::size_t kPrefetchAhead = 8;

inline void PrefetchAhead(const std::vector<Family::Metric>& metrics, std::size_t k) {
  if (k + kPrefetchAhead >= metrics.size()) return;
  const auto labels = metrics[k + kPrefetchAhead].labelValues;
  if (labels.empty()) return;
  const auto* p = reinterpret_cast<const char*>(labels.data());
  for (const auto* end = p + labels.size_bytes() + 64; p < end; p += 64) __builtin_prefetch(p);
}

}  // namespace tunnelgauge::platform::prom
