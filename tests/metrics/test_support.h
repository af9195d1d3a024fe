#pragma once
// Shared pieces of the collector tests: a sink that keeps what it receives, a log capture, a
// readable form of samples for comparisons, and a guard for the process's time zone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "logger/logger.h"
#include "metrics/openvpn_collector.h"
#include "metrics/reader.h"
#include "platform/prom/sample.h"

namespace tunnelgauge::metrics::testing {

// Sets the process's zone for one test and puts the old one back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

// A sample reduced to what the exposition shows.
struct Got {
  std::string name;
  prom::ValueType type;
  double value;
  std::vector<std::string> labels;
  bool operator==(const Got&) const = default;
};

inline void PrintTo(const Got& g, std::ostream* os) {
  *os << g.name << (g.type == prom::ValueType::Counter ? " counter" : " gauge") << " {";
  for (std::size_t i = 0; i < g.labels.size(); ++i) *os << (i ? "," : "") << g.labels[i];
  *os << "} " << g.value;
}

inline constexpr auto kCounter = prom::ValueType::Counter;
inline constexpr auto kGauge = prom::ValueType::Gauge;

class VectorSink final : public prom::Sink {
 public:
  void Send(prom::Sample sample) override {
    // Every sample must carry one value per label name.
    EXPECT_EQ(sample.labelValues.size(), sample.desc->labelNames.size()) << sample.desc->name;
    got.push_back({sample.desc->name, sample.type, sample.value, std::move(sample.labelValues)});
  }
  std::vector<Got> got;
};

// The process-wide logger writes into this once a test asks for it.
class LogCapture final : public logger::Writer {
 public:
  utils::Result<std::size_t> Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    text_.append(bytes);
    return bytes.size();
  }
  // Everything logged since the last call.
  std::string Take() {
    std::lock_guard lock(mu_);
    return std::exchange(text_, {});
  }

 private:
  std::mutex mu_;
  std::string text_;
};

inline LogCapture& Logs() {
  static const std::shared_ptr<LogCapture> capture = [] {
    auto c = std::make_shared<LogCapture>();
    logger::Init(c, "debug");
    return c;
  }();
  return *capture;
}

inline std::string Fixture(const std::string& name) {
  return std::string(TG_FIXTURES) + "/" + name;
}

// Runs kind detection and the matching parser over `content`, as a scrape does over a file.
struct Parsed {
  std::vector<Got> got;
  std::string error;  // empty on success
};
inline Parsed ParseText(const OpenVPNCollector& collector, std::string_view content,
                        const std::string& path = "/s") {
  VectorSink sink;
  StringReader reader(content);
  auto status = collector.collectStatusFromReader(path, reader, sink);
  return {std::move(sink.got), status ? std::string() : status.error().Text()};
}

}  // namespace tunnelgauge::metrics::testing
