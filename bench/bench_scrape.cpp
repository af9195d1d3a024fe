// A scrape of a busy OpenVPN server without the HTTP part: parse a version-2 status file with
// one route per client, gather the samples and encode them as text.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exporter/registry.h"
#include "metrics/openvpn_collector.h"
#include "platform/prom/byte_sink.h"
#include "platform/prom/registry.h"
#include "platform/prom/text_format.h"

namespace metrics = tunnelgauge::metrics;
namespace prom = tunnelgauge::platform::prom;

namespace {

// Writes a status file as OpenVPN 2.6 does for `clients` connections; returns its path.
std::string writeStatusFile(int clients) {
  // mkstemp replaces the trailing six X's in place with a unique suffix, so the template has to be
  // a writable array rather than a pointer to a literal.
  char path[] = "/tmp/tg-bench-scrape-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) std::abort();
  ::close(fd);
  // The descriptor is closed and the same name is reopened through stdio for formatted writes; "w"
  // truncates the empty file that mkstemp created.
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) std::abort();
  std::fputs(
      "TITLE,OpenVPN 2.6.9 x86_64-pc-linux-gnu [SSL (OpenSSL)] [LZO] [LZ4] [EPOLL] [DCO]\n"
      "TIME,2024-05-01 10:00:00,1714557600\n"
      "HEADER,CLIENT_LIST,Common Name,Real Address,Virtual Address,Virtual IPv6 Address,Bytes "
      "Received,Bytes Sent,Connected Since,Connected Since (time_t),Username,Client ID,Peer "
      "ID,Data Channel Cipher\n",
      f);
  for (int i = 0; i < clients; ++i) {
    const int a = i / 65536 % 256, b = i / 256 % 256, c = i % 256;
    // The IPv6 column stays empty (",,"), the byte counts grow linearly with i, the connection
    // times cycle within one hour, and Client ID and Peer ID both equal i.
    std::fprintf(f,
                 "CLIENT_LIST,client-%07d,198.%d.%d.%d:%d,10.%d.%d.%d,,%d,%d,2024-05-01 "
                 "09:%02d:%02d,%d,user%d,%d,%d,AES-256-GCM\n",
                 i, 18 + a, b, c, 1024 + i % 60000, 8 + a, b, c, 1000 + 37 * i, 5000 + 91 * i,
                 i / 60 % 60, i % 60, 1714554000 + i % 3600, i, i, i);
  }
  std::fputs(
      "HEADER,ROUTING_TABLE,Virtual Address,Common Name,Real Address,Last Ref,Last Ref "
      "(time_t)\n",
      f);
  // There is one route per client, built from the same a, b and c, so each route's virtual
  // address, common name and real address match its CLIENT_LIST row; Last Ref cycles through the
  // last minute.
  for (int i = 0; i < clients; ++i) {
    const int a = i / 65536 % 256, b = i / 256 % 256, c = i % 256;
    std::fprintf(f,
                 "ROUTING_TABLE,10.%d.%d.%d,client-%07d,198.%d.%d.%d:%d,2024-05-01 09:59:%02d,%d\n",
                 8 + a, b, c, i, 18 + a, b, c, 1024 + i % 60000, i % 60, 1714557540 + i % 60);
  }
  std::fputs("GLOBAL_STATS,Max bcast/mcast queue length,0\nGLOBAL_STATS,dco_enabled,0\nEND\n", f);
  std::fclose(f);
  // This returns the name as mkstemp filled it in, not the template.
  return path;
}

// One generated file per size, removed at exit.
const std::string& statusFile(int clients) {
  // Removes its file when destroyed; since the static vector below owns it, that happens at
  // program exit.
  struct File {
    std::string path;
    ~File() { std::remove(path.c_str()); }
  };
  // The cache is keyed by client count and searched linearly. The benchmarks below register two
  // sizes, so it holds at most two entries.
  static std::vector<std::pair<int, std::unique_ptr<File>>> files;
  for (const auto& [n, file] : files) {
    // The reference stays valid when the vector grows, because the vector moves only the
    // unique_ptr and never the File or its string.
    if (n == clients) return file->path;
  }
  files.emplace_back(clients, std::make_unique<File>(writeStatusFile(clients)));
  return files.back().second->path;
}

// Counts samples from both Sink entry points; DoNotOptimize keeps the value from being discarded
// unused.
class CountingSink final : public prom::Sink {
 public:
  void Send(prom::Sample sample) override {
    benchmark::DoNotOptimize(sample.value);
    ++count;
  }
  void SendView(const prom::Desc*, prom::ValueType, double value,
                std::span<const std::string_view>) override {
    benchmark::DoNotOptimize(value);
    ++count;
  }
  std::size_t count = 0;
};

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB. It is the process's
// high-water mark since start, so it includes every benchmark run before this one.
double peakResidentMiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Parsing alone: every sample is handed over, then dropped.
void BM_Parse(benchmark::State& state) {
  // The file is generated, or reused, before the timed loop, so writing it is never measured.
  const std::string& path = statusFile(static_cast<int>(state.range(0)));
  metrics::OpenVPNCollector collector({path}, false);
  std::size_t samples = 0;
  for ([[maybe_unused]] auto _ : state) {
    // A fresh sink in each round makes the count per scrape; `samples` keeps the last round's
    // count.
    CountingSink sink;
    collector.Collect(sink);
    samples = sink.count;
  }
  state.counters["samples"] = static_cast<double>(samples);
  // Items are samples per scrape times the number of rounds.
  state.SetItemsProcessed(static_cast<std::int64_t>(samples * state.iterations()));
}

// Counts the encoded bytes and drops them, as the streamed response body leaves the process.
class CountingByteSink final : public prom::ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    size += bytes.size();
    return true;
  }
  std::size_t size = 0;
};

// What the metrics endpoint does before compression: gather through both registries, then
// encode the sorted families as text.
void BM_ParseGatherEncodeText(benchmark::State& state) {
  const std::string& path = statusFile(static_cast<int>(state.range(0)));
  // The collector sits in the exporter registry, and that registry is registered as one producer
  // of the prom registry, so a gather passes through both.
  auto producers = std::make_shared<tunnelgauge::exporter::Registry>();
  producers->Register(
      std::make_shared<metrics::OpenVPNCollector>(std::vector<std::string>{path}, false));
  prom::Registry registry;
  if (!registry.Register(producers)) std::abort();
  std::size_t bytes = 0;
  for ([[maybe_unused]] auto _ : state) {
    prom::GatherResult result = registry.Gather();
    // Gather errors are reported through SkipWithError with the gathered error text.
    if (!result.errors.empty()) state.SkipWithError(result.ErrorText().c_str());
    CountingByteSink out;
    // Only the last round's exposition size is kept in `bytes`.
    prom::EncodeText(result.families, out);
    bytes = out.size;
  }
  state.counters["exposition_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  // Read after the loop, so it covers the largest round.
  state.counters["peak_rss_MiB"] = peakResidentMiB();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

BENCHMARK(BM_Parse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseGatherEncodeText)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
