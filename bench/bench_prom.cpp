// Gather and exposition of server-shaped samples: six labels each, as the per-connection
// counters of a busy OpenVPN server.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/prom/compress.h"
#include "platform/prom/encode.h"
#include "platform/prom/registry.h"

namespace prom = tunnelgauge::platform::prom;

// Heap accounting for one untimed round: bytes in use and their high-water mark. Off while timing.
// The replaced operators pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace heap {
bool on = false;
// Signed: memory allocated before counting began may be freed while counting.
std::ptrdiff_t inUse = 0;
std::ptrdiff_t peak = 0;

void Count(void* p) {
  if (!on || p == nullptr) return;
  inUse += static_cast<std::ptrdiff_t>(malloc_usable_size(p));
  peak = std::max(peak, inUse);
}
void Uncount(void* p) {
  if (on && p != nullptr) inUse -= static_cast<std::ptrdiff_t>(malloc_usable_size(p));
}
}  // namespace heap

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  heap::Count(p);
  return p;
}
void operator delete(void* p) noexcept {
  heap::Uncount(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

const prom::Desc kReceived{"openvpn_server_client_received_bytes_total",
                           "Amount of data received over a connection on the VPN server, in bytes.",
                           {"status_path", "common_name", "connection_time", "real_address",
                            "virtual_address", "username"}};
const prom::Desc kSent{"openvpn_server_client_sent_bytes_total",
                       "Amount of data sent over a connection on the VPN server, in bytes.",
                       kReceived.labelNames};

// Sends two counters per client, clients in connection order (not sorted by name), each with
// its own views of the label values, as a parser sends views into its line.
class ServerLikeCollector final : public prom::Collector {
 public:
  explicit ServerLikeCollector(int samples) {
    std::mt19937 rng(42);
    for (int i = 0; i < samples / 2; ++i) {
      const int a = i % 250 + 1, b = i / 250 % 250 + 1;
      clients_.push_back({"client-" + std::to_string(rng() % 10000000),
                          std::to_string(1714550000 + i),
                          "198.51." + std::to_string(a) + "." + std::to_string(b) + ":" +
                              std::to_string(1024 + i % 60000),
                          "10.8." + std::to_string(b) + "." + std::to_string(a),
                          "user" + std::to_string(i), 1000.0 * i + 17, 2000.0 * i + 1});
    }
  }
  void Describe(const prom::DescSink&) override {}
  void Collect(prom::Sink& sink) override {
    for (const auto& c : clients_) {
      sink.SendView(&kReceived, prom::ValueType::Counter, c.received, Labels(c));
      sink.SendView(&kSent, prom::ValueType::Counter, c.sent, Labels(c));
    }
  }

 private:
  struct Client {
    std::string name, since, real, virt, user;
    double received, sent;
  };
  std::array<std::string_view, 6> Labels(const Client& c) const {
    return {path_, c.name, c.since, c.real, c.virt, c.user};
  }
  std::string path_ = "/var/run/openvpn-server/status-server.log";
  std::vector<Client> clients_;
};

// Counts what it is given, like a socket that takes everything at once.
class CountingSink final : public prom::ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    size += bytes.size();
    return true;
  }
  std::size_t size = 0;
};

// One scrape's work: gather, encode, compress. Returns the body size.
std::size_t Scrape(const prom::Registry& registry, prom::Format format, prom::Encoding encoding) {
  const auto gathered = registry.Gather();
  CountingSink body;
  auto compressor = prom::NewCompressor(encoding, body);
  prom::ByteSink& sink = compressor ? static_cast<prom::ByteSink&>(*compressor) : body;
  prom::Encode(format, gathered.families, sink);
  if (compressor) compressor->Finish();
  return body.size;
}

void Run(benchmark::State& state, prom::Format format, prom::Encoding encoding) {
  prom::Registry registry;
  (void)registry.Register(std::make_shared<ServerLikeCollector>(static_cast<int>(state.range(0))));
  std::size_t bodySize = 0;
  for ([[maybe_unused]] auto _ : state) bodySize = Scrape(registry, format, encoding);

  // Heap used by one more round on top of what was in use before it (the collector's own
  // data). The sample vector is pre-sized from the earlier rounds by then. zlib and zstd
  // allocate with malloc and are not counted.
  heap::on = true;
  heap::inUse = heap::peak = 0;
  Scrape(registry, format, encoding);
  heap::on = false;
  state.counters["body_MiB"] = static_cast<double>(bodySize) / (1 << 20);
  state.counters["extra_peak_MiB"] = static_cast<double>(heap::peak) / (1 << 20);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The collection alone: what producing and keeping the samples costs before the families are
// built.
void BM_CollectOnly(benchmark::State& state) {
  ServerLikeCollector collector(static_cast<int>(state.range(0)));
  for ([[maybe_unused]] auto _ : state) {
    prom::GatherSink sink(static_cast<std::size_t>(state.range(0)));
    collector.Collect(sink);
    benchmark::DoNotOptimize(sink.Size());
  }
}

void BM_GatherText(benchmark::State& s) { Run(s, prom::Format::Text, prom::Encoding::Identity); }
void BM_GatherTextGzip(benchmark::State& s) { Run(s, prom::Format::Text, prom::Encoding::Gzip); }
void BM_GatherTextZstd(benchmark::State& s) { Run(s, prom::Format::Text, prom::Encoding::Zstd); }
void BM_GatherProto(benchmark::State& s) {
  Run(s, prom::Format::ProtoDelimited, prom::Encoding::Identity);
}
void BM_GatherProtoGzip(benchmark::State& s) {
  Run(s, prom::Format::ProtoDelimited, prom::Encoding::Gzip);
}

}  // namespace

#define SIZES Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_CollectOnly)->SIZES;
BENCHMARK(BM_GatherText)->SIZES;
BENCHMARK(BM_GatherTextGzip)->SIZES;
BENCHMARK(BM_GatherTextZstd)->SIZES;
BENCHMARK(BM_GatherProto)->SIZES;
BENCHMARK(BM_GatherProtoGzip)->SIZES;

BENCHMARK_MAIN();
