#pragma once
// Shared pieces of the fuzz targets: a logger that formats every entry and drops it, a sink that
// keeps samples, and a check that aborts so libFuzzer records the input.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "logger/logger.h"
#include "platform/prom/sample.h"

namespace tunnelgauge::fuzz {

// Entries are still formatted in full (fuzzed texts reach the line form), then dropped.
class DiscardWriter final : public logger::Writer {
 public:
  utils::Result<std::size_t> Write(std::string_view bytes) override { return bytes.size(); }
};

// The file state at the lowest threshold the system logs at, so no log call is skipped.
inline void InitDiscardingLogger() { logger::Init(std::make_shared<DiscardWriter>(), "debug"); }

class VectorSink final : public platform::prom::Sink {
 public:
  void Send(platform::prom::Sample sample) override { samples.push_back(std::move(sample)); }
  std::vector<platform::prom::Sample> samples;
};

// A property of the code under test that the input broke.
[[noreturn]] inline void Violated(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Violated(what);
}

}  // namespace tunnelgauge::fuzz
