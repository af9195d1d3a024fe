// A status file through a whole scrape: kind detection, the server or client parser, the gather
// and every exposition format. The same bytes read in small pieces must give the same samples,
// since OpenVPN's in-place rewrites and short reads split lines anywhere.

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "metrics/openvpn_collector.h"
#include "metrics/reader.h"
#include "platform/prom/byte_sink.h"
#include "platform/prom/encode.h"
#include "platform/prom/registry.h"
#include "support.h"

namespace {

using namespace tunnelgauge;
namespace prom = platform::prom;

// Hands out at most three bytes per read, so lines and the kind bytes straddle reads.
class TrickleReader final : public metrics::Reader {
 public:
  explicit TrickleReader(std::string_view text) : text_(text) {}
  // Copies min(n, remaining, 3) bytes: seven bytes with n = 1024 arrive as 3, 3 and 1, after which
  // each call returns 0.
  utils::Result<std::size_t> Read(char* dst, std::size_t n) override {
    const std::size_t count = std::min({n, text_.size(), std::size_t{3}});
    std::memcpy(dst, text_.data(), count);
    text_.remove_prefix(count);
    return count;
  }

 private:
  // A view into the fuzz input, which must outlive the reader.
  std::string_view text_;
};

// Accepts and drops everything, so Encode's result depends only on the encoder.
class NullByteSink final : public prom::ByteSink {
 public:
  bool Write(std::string_view) override { return true; }
};

// Set once in LLVMFuzzerInitialize and shared by both collectors and every run.
std::string statusPath;

// NaN never compares equal to itself, so two NaNs count as the same value here.
bool sameValue(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool sameSamples(const std::vector<prom::Sample>& a, const std::vector<prom::Sample>& b,
                 std::size_t count) {
  // Only the first `count` samples are compared; either vector being shorter fails.
  if (a.size() < count || b.size() < count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Descriptors are compared by pointer; label values are compared element by element.
    if (a[i].desc != b[i].desc || a[i].type != b[i].type || !sameValue(a[i].value, b[i].value) ||
        a[i].labelValues != b[i].labelValues) {
      return false;
    }
  }
  return true;
}

void gatherAndEncode(std::vector<prom::Sample> samples) {
  // The samples are moved in. ErrorText is called only so that the error formatting runs too.
  const prom::GatherResult gathered = prom::BuildFamilies(std::move(samples));
  (void)gathered.ErrorText();
  for (prom::Format format : {prom::Format::Text, prom::Format::ProtoDelimited,
                              prom::Format::ProtoText, prom::Format::ProtoCompactText}) {
    NullByteSink sink;
    fuzz::Check(prom::Encode(format, gathered.families, sink), "encoding into a sink that accepts");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitDiscardingLogger();
  // Memory-backed when possible: every run rewrites the file.
  std::string path = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  path += "/tg-fuzz-status-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) std::abort();
  ::close(fd);
  statusPath = path;
  std::atexit([] { ::unlink(statusPath.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static metrics::OpenVPNCollector individuals({statusPath}, false);
  static metrics::OpenVPNCollector byCommonName({statusPath}, true);

  // The scrape as served: open, read, parse, log the failure, then openvpn_up.
  const int fd = ::open(statusPath.c_str(), O_WRONLY | O_TRUNC);
  // The file is truncated and rewritten on every run. A short write aborts, since the scrape would
  // then read different bytes.
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::abort();
  }
  ::close(fd);
  fuzz::VectorSink scraped;
  individuals.Collect(scraped);
  // Collect ends with openvpn_up, so an empty result breaks the property checked next.
  fuzz::Check(!scraped.samples.empty(), "every scrape sends openvpn_up");
  const prom::Sample& up = scraped.samples.back();
  fuzz::Check(up.labelValues.size() == 1 && up.labelValues[0] == statusPath &&
                  (up.value == 0 || up.value == 1),
              "openvpn_up comes last, with the path and 0 or 1");

  TrickleReader trickle(text);
  fuzz::VectorSink trickled;
  // The same bytes are parsed through the three-byte reader. Success must match up == 1.
  const utils::Status status = individuals.collectStatusFromReader(statusPath, trickle, trickled);
  fuzz::Check(status.has_value() == (up.value == 1), "short reads change the outcome");
  // This path adds no openvpn_up, hence exactly one sample fewer; the rest must match in order.
  fuzz::Check(trickled.samples.size() + 1 == scraped.samples.size() &&
                  sameSamples(trickled.samples, scraped.samples, trickled.samples.size()),
              "short reads change the samples");

  // The grouping collector reads the whole text in one piece; only label arity is checked for it.
  metrics::StringReader whole(text);
  fuzz::VectorSink grouped;
  (void)byCommonName.collectStatusFromReader(statusPath, whole, grouped);
  for (const prom::Sample& sample : grouped.samples) {
    fuzz::Check(
        sample.desc != nullptr && sample.labelValues.size() == sample.desc->labelNames.size(),
        "as many label values as label names");
  }

  // Both vectors are moved out here and are not used afterwards.
  gatherAndEncode(std::move(scraped.samples));
  gatherAndEncode(std::move(grouped.samples));
  return 0;
}
