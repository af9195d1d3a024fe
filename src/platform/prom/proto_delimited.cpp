#include "platform/prom/proto_delimited.h"

#include <bit>
#include <cstdint>
#include <string_view>

#include "platform/prom/prefetch.h"

namespace tunnelgauge::platform::prom {
namespace {

// The wire format is written by hand, field by field in field-number order as libprotobuf does,
// so a family streams out without building a message tree of every sample first.

// Tags (field number << 3 | wire type) of metrics.proto.
constexpr char kFamilyName = 0x0A;     // MetricFamily.name, length-delimited
constexpr char kFamilyHelp = 0x12;     // MetricFamily.help
constexpr char kFamilyType = 0x18;     // MetricFamily.type, varint
constexpr char kFamilyMetric = 0x22;   // MetricFamily.metric
constexpr char kMetricLabel = 0x0A;    // Metric.label
constexpr char kMetricGauge = 0x12;    // Metric.gauge
constexpr char kMetricCounter = 0x1A;  // Metric.counter
constexpr char kLabelName = 0x0A;      // LabelPair.name
constexpr char kLabelValue = 0x12;     // LabelPair.value
constexpr char kValue = 0x09;          // Gauge.value / Counter.value, 64-bit

// Type values of the MetricType enum.
constexpr char kCounterType = 0;
constexpr char kGaugeType = 1;

// Size of a value message: tag and eight bytes.
constexpr std::size_t kValueMessageSize = 9;

std::size_t VarintSize(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Size of a length-delimited field with a payload of `n` bytes.
std::size_t FieldSize(std::size_t n) { return 1 + VarintSize(n) + n; }

void AppendVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void AppendField(std::string& out, char tag, std::string_view bytes) {
  out += tag;
  AppendVarint(out, bytes.size());
  out.append(bytes);
}

std::size_t LabelPairSize(std::string_view name, std::string_view value) {
  return FieldSize(name.size()) + FieldSize(value.size());
}

std::size_t MetricSize(const Family& f, const Family::Metric& m) {
  const auto& names = f.LabelNames(m);
  std::size_t n = FieldSize(kValueMessageSize);
  for (std::size_t i = 0; i < names.size(); ++i) {
    n += FieldSize(LabelPairSize(names[i], m.labelValues[i]));
  }
  return n;
}

void AppendMetric(std::string& out, const Family& f, const Family::Metric& m, ValueType type) {
  const auto& names = f.LabelNames(m);
  out += kFamilyMetric;
  AppendVarint(out, MetricSize(f, m));
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += kMetricLabel;
    AppendVarint(out, LabelPairSize(names[i], m.labelValues[i]));
    AppendField(out, kLabelName, names[i]);
    AppendField(out, kLabelValue, m.labelValues[i]);
  }
  out += type == ValueType::Counter ? kMetricCounter : kMetricGauge;
  out += static_cast<char>(kValueMessageSize);
  out += kValue;
  auto bits = std::bit_cast<std::uint64_t>(m.value);
  for (int i = 0; i < 8; ++i, bits >>= 8) out += static_cast<char>(bits & 0xFF);
}

}  // namespace

bool EncodeProtoDelimited(const std::vector<Family>& families, ByteSink& sink) {
  Output output(sink);
  std::string& out = output.Buffer();
  for (const Family& f : families) {
    std::size_t size = FieldSize(f.name.size()) + FieldSize(f.help.size()) + 2;
    for (std::size_t k = 0; k < f.metrics.size(); ++k) {
      PrefetchAhead(f.metrics, k);
      size += FieldSize(MetricSize(f, f.metrics[k]));
    }
    AppendVarint(out, size);
    AppendField(out, kFamilyName, f.name);
    AppendField(out, kFamilyHelp, f.help);
    out += kFamilyType;
    out += f.type == ValueType::Counter ? kCounterType : kGaugeType;
    for (std::size_t k = 0; k < f.metrics.size(); ++k) {
      PrefetchAhead(f.metrics, k);
      AppendMetric(out, f, f.metrics[k], f.type);
      if (!output.Spill()) return false;
    }
  }
  return output.Flush();
}

}  // namespace tunnelgauge::platform::prom
