// The catalogue, kind detection and the per-path loop of a scrape.

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "metrics/openvpn_collector.h"
#include "platform/prom/registry.h"
#include "test_support.h"

namespace tunnelgauge::metrics {
namespace {

using ::testing::ElementsAre;
using testing::Got;
using ::testing::HasSubstr;
using testing::kCounter;
using testing::kGauge;

// Per-connection label names when individuals are kept; kByName is the reduced set used when the
// collector's second argument is true.
const std::vector<std::string> kServerLabels = {
    "status_path", "common_name", "connection_time", "real_address", "virtual_address", "username"};
const std::vector<std::string> kRouteLabels = {"status_path", "common_name", "real_address",
                                               "virtual_address"};
const std::vector<std::string> kPathOnly = {"status_path"};
const std::vector<std::string> kByName = {"status_path", "common_name"};

// Keyed by name, so a duplicate name would leave fewer than 15 entries and fail the size check in
// the caller, while count still checks that Describe made 15 calls.
std::map<std::string, prom::Desc> describe(const OpenVPNCollector& collector) {
  std::map<std::string, prom::Desc> descs;
  int count = 0;
  collector.Describe([&](const prom::Desc* d) {
    ++count;
    descs.emplace(d->name, *d);
  });
  EXPECT_EQ(count, 15);
  return descs;
}

TEST(CatalogueTest, NamesHelpAndLabelsInBothModes) {
  struct Entry {
    std::string name;
    std::string help;
    std::vector<std::string> labels;
    std::vector<std::string> labelsIgnoringIndividuals;
  };
  const Entry entries[] = {
      {"openvpn_up", "Whether scraping OpenVPN's metrics was successful.", kPathOnly, kPathOnly},
      {"openvpn_status_update_time_seconds",
       "UNIX timestamp at which the OpenVPN statistics were updated.", kPathOnly, kPathOnly},
      {"openvpn_server_connected_clients", "Number Of Connected Clients", kPathOnly, kPathOnly},
      {"openvpn_server_client_received_bytes_total",
       "Amount of data received over a connection on the VPN server, in bytes.", kServerLabels,
       kByName},
      {"openvpn_server_client_sent_bytes_total",
       "Amount of data sent over a connection on the VPN server, in bytes.", kServerLabels,
       kByName},
      {"openvpn_server_route_last_reference_time_seconds",
       "Time at which a route was last referenced, in seconds.", kRouteLabels, kByName},
      {"openvpn_client_tun_tap_read_bytes_total", "Total amount of TUN/TAP traffic read, in bytes.",
       kPathOnly, kPathOnly},
      {"openvpn_client_tun_tap_write_bytes_total",
       "Total amount of TUN/TAP traffic written, in bytes.", kPathOnly, kPathOnly},
      {"openvpn_client_tcp_udp_read_bytes_total", "Total amount of TCP/UDP traffic read, in bytes.",
       kPathOnly, kPathOnly},
      {"openvpn_client_tcp_udp_write_bytes_total",
       "Total amount of TCP/UDP traffic written, in bytes.", kPathOnly, kPathOnly},
      {"openvpn_client_auth_read_bytes_total",
       "Total amount of authentication traffic read, in bytes.", kPathOnly, kPathOnly},
      {"openvpn_client_pre_compress_bytes_total",
       "Total amount of data before compression, in bytes.", kPathOnly, kPathOnly},
      {"openvpn_client_post_compress_bytes_total",
       "Total amount of data after compression, in bytes.", kPathOnly, kPathOnly},
      {"openvpn_client_pre_decompress_bytes_total",
       "Total amount of data before decompression, in bytes.", kPathOnly, kPathOnly},
      {"openvpn_client_post_decompress_bytes_total",
       "Total amount of data after decompression, in bytes.", kPathOnly, kPathOnly},
  };
  // The second constructor argument changes only the three per-connection server metrics, down to
  // status_path and common_name; names and help texts stay the same.
  for (bool ignore : {false, true}) {
    OpenVPNCollector collector({}, ignore);
    const auto descs = describe(collector);
    ASSERT_EQ(descs.size(), std::size(entries));
    for (const auto& e : entries) {
      auto it = descs.find(e.name);
      ASSERT_NE(it, descs.end()) << e.name;
      EXPECT_EQ(it->second.help, e.help) << e.name;
      EXPECT_EQ(it->second.labelNames, ignore ? e.labelsIgnoringIndividuals : e.labels)
          << e.name << " ignore=" << ignore;
    }
  }
}

TEST(CatalogueTest, ServerRecordDescriptions) {
  for (bool ignore : {false, true}) {
    OpenVPNCollector collector({}, ignore);
    // Maps each server record type to the status file columns that become labels and the columns
    // that become samples.
    const auto& headers = collector.ServerHeaders();
    ASSERT_EQ(headers.size(), 2u);
    const auto& clients = headers.at("CLIENT_LIST");
    const auto& routes = headers.at("ROUTING_TABLE");
    if (ignore) {
      EXPECT_THAT(clients.LabelColumns, ElementsAre("Common Name"));
      EXPECT_THAT(routes.LabelColumns, ElementsAre("Common Name"));
    } else {
      EXPECT_THAT(clients.LabelColumns, ElementsAre("Common Name", "Connected Since (time_t)",
                                                    "Real Address", "Virtual Address", "Username"));
      EXPECT_THAT(routes.LabelColumns,
                  ElementsAre("Common Name", "Real Address", "Virtual Address"));
    }
    ASSERT_EQ(clients.Metrics.size(), 2u);
    EXPECT_EQ(clients.Metrics[0].Column, "Bytes Received");
    EXPECT_EQ(clients.Metrics[0].Desc->name, "openvpn_server_client_received_bytes_total");
    EXPECT_EQ(clients.Metrics[0].ValueType, kCounter);
    EXPECT_EQ(clients.Metrics[1].Column, "Bytes Sent");
    EXPECT_EQ(clients.Metrics[1].Desc->name, "openvpn_server_client_sent_bytes_total");
    EXPECT_EQ(clients.Metrics[1].ValueType, kCounter);
    ASSERT_EQ(routes.Metrics.size(), 1u);
    EXPECT_EQ(routes.Metrics[0].Column, "Last Ref (time_t)");
    EXPECT_EQ(routes.Metrics[0].Desc->name, "openvpn_server_route_last_reference_time_seconds");
    EXPECT_EQ(routes.Metrics[0].ValueType, kGauge);
    // Equal fields need the same descriptor, not just an equal one.
    auto copy = clients.Metrics[0];
    EXPECT_EQ(copy, clients.Metrics[0]);
    // A fresh descriptor with equal content must compare unequal, so equality looks at which
    // descriptor a field points to.
    copy.Desc = std::make_shared<prom::Desc>(*copy.Desc);
    EXPECT_NE(copy, clients.Metrics[0]);
  }
}

// The kind is decided from the first 18 bytes, exactly the length of "OpenVPN STATISTICS". Fewer
// bytes fail with EOF even for a well-formed server file such as the 12-byte "TITLE,x\nEND\n". The
// client title must match case-sensitively, and a server file is recognised by TITLE followed by a
// comma or a tab. Otherwise the error quotes those 18 bytes, escaping control and non-ASCII bytes
// as in the last case.
TEST(KindDetectionTest, FirstEighteenBytes) {
  OpenVPNCollector collector({}, false);
  struct Case {
    std::string name;
    std::string content;
    std::string error;
    std::size_t samples;
  };
  const Case cases[] = {
      {"empty", "", "error peeking at OpenVPN status file: EOF", 0},
      {"17 bytes", "OpenVPN STATISTIC", "error peeking at OpenVPN status file: EOF", 0},
      {"short server file", "TITLE,x\nEND\n", "error peeking at OpenVPN status file: EOF", 0},
      {"exactly the client title", "OpenVPN STATISTICS", "", 0},
      {"comma server", "TITLE,OpenVPN 2.6.9 x\nEND\n", "", 1},
      {"tab server", "TITLE\tOpenVPN 2.6.9 x\nEND\n", "", 1},
      {"old server layout", "OpenVPN CLIENT LIST\nUpdated,x\n",
       R"(unexpected file contents: "OpenVPN CLIENT LIS")", 0},
      {"title with a space", "TITLE OpenVPN 2.6.9 x\n",
       R"(unexpected file contents: "TITLE OpenVPN 2.6.")", 0},
      {"lower-case client title", "openvpn statistics\n",
       R"(unexpected file contents: "openvpn statistics")", 0},
      {"control bytes", std::string("\x00\x01\tTITLE,\n\r\"\\\xff\xfe abcdefgh", 20),
       R"(unexpected file contents: "\x00\x01\tTITLE,\n\r\"\\\xff\xfe ab")", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = testing::ParseText(collector, c.content);
    EXPECT_EQ(parsed.error, c.error) << c.name;
    EXPECT_EQ(parsed.got.size(), c.samples) << c.name;
  }
}

TEST(KindDetectionTest, SmallBufferedReaderIsWrappedAgain) {
  OpenVPNCollector collector({}, false);
  StringReader source("OpenVPN STATISTICS\nTUN/TAP read bytes,7\n");
  // The collector must wrap this 16-byte reader in one able to peek 18 bytes rather than fail; the
  // single sample shows parsing then goes on.
  BufferedReader small(source, 16);  // too small to look at 18 bytes
  testing::VectorSink sink;
  ASSERT_TRUE(collector.collectStatusFromReader("/c", small, sink));
  EXPECT_THAT(sink.got,
              ElementsAre(Got{"openvpn_client_tun_tap_read_bytes_total", kCounter, 7, {"/c"}}));
}

class CollectTest : public ::testing::Test {
 protected:
  // The directory name holds the process id and test name so concurrent runs and tests do not
  // share files; Take clears log text left by earlier tests.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tg-collect-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    testing::Logs().Take();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes in binary so the content reaches disk byte for byte; returns the full path for use as a
  // status path.
  std::string write(const std::string& name, const std::string& content) {
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path dir_;
};

// Paths are scraped in list order, a repeated path each time. A file's samples come first, then
// openvpn_up: 1 when it parsed, 0 when opening or parsing failed. A failure is logged at ERROR
// with the "Failed to scrape OpenVPN status: " prefix, and the other paths are still scraped.
TEST_F(CollectTest, UpFollowsEachFileAndFailuresStayLocal) {
  const std::string missing = (dir_ / "missing").string();
  const std::string client = write("client", "OpenVPN STATISTICS\nAuth read bytes,5\nEND\n");
  const std::string broken = write("broken", "OpenVPN STATISTICS\nAuth read bytes,x\n");
  OpenVPNCollector collector({missing, client, broken, client}, false);
  testing::VectorSink sink;
  collector.Collect(sink);

  const Got auth{"openvpn_client_auth_read_bytes_total", kCounter, 5, {client}};
  EXPECT_THAT(sink.got, ElementsAre(Got{"openvpn_up", kGauge, 0, {missing}}, auth,
                                    Got{"openvpn_up", kGauge, 1, {client}},
                                    Got{"openvpn_up", kGauge, 0, {broken}}, auth,
                                    Got{"openvpn_up", kGauge, 1, {client}}));
  const std::string logs = testing::Logs().Take();
  EXPECT_THAT(logs, HasSubstr("Failed to scrape OpenVPN status: open " + missing +
                              ": no such file or directory"));
  EXPECT_THAT(logs, HasSubstr("Failed to scrape OpenVPN status: error parsing client metric "
                              "value: parsing \"x\": invalid syntax"));
  EXPECT_THAT(logs, HasSubstr("ERROR"));
}

// A directory opens but fails on the first read, so the error comes from the peek.
TEST_F(CollectTest, DirectoryFailsAtThePeek) {
  const std::string dir = dir_.string();
  OpenVPNCollector collector({dir}, false);
  testing::VectorSink sink;
  collector.Collect(sink);
  EXPECT_THAT(sink.got, ElementsAre(Got{"openvpn_up", kGauge, 0, {dir}}));
  EXPECT_THAT(testing::Logs().Take(),
              HasSubstr("Failed to scrape OpenVPN status: error peeking at OpenVPN status file: "
                        "read " +
                        dir + ": is a directory"));
}

// A status path that is not valid UTF-8 yields no sample at all, not even openvpn_up, since the
// path is itself a label. A bad Common Name costs only its file, which reports openvpn_up 0. Both
// are logged with the bad byte escaped.
TEST_F(CollectTest, LabelValuesThatAreNotUtf8CostOnlyTheirFile) {
  const std::string client = write("client", "OpenVPN STATISTICS\nAuth read bytes,5\nEND\n");
  const std::string badPath = write("client\xff", "OpenVPN STATISTICS\nAuth read bytes,6\n");
  const std::string badName = write("server",
                                    "TITLE,OpenVPN\nHEADER,CLIENT_LIST,Common Name,Bytes Received\n"
                                    "CLIENT_LIST,a\xff,1\n");
  OpenVPNCollector collector({badPath, badName, client}, false);
  testing::VectorSink sink;
  collector.Collect(sink);
  EXPECT_THAT(sink.got,
              ElementsAre(Got{"openvpn_up", kGauge, 0, {badName}},
                          Got{"openvpn_client_auth_read_bytes_total", kCounter, 5, {client}},
                          Got{"openvpn_up", kGauge, 1, {client}}));
  const std::string logs = testing::Logs().Take();
  EXPECT_THAT(logs, HasSubstr("Failed to scrape OpenVPN status: status path \"" + dir_.string() +
                              "/client\\xff\" is not valid UTF-8"));
  EXPECT_THAT(
      logs,
      HasSubstr("Failed to scrape OpenVPN status: Common Name \"a\\xff\" is not valid UTF-8"));

  // What is left passes the gather, so the scrape is answered.
  prom::GatherSink gather;
  // Only openvpn_up and the auth counter remain, two families, and building them reports no error.
  collector.Collect(gather);
  const prom::GatherResult result = gather.Build();
  EXPECT_EQ(result.ErrorText(), "");
  EXPECT_EQ(result.families.size(), 2u);
  testing::Logs().Take();
}

// Counts this process's open descriptors on Linux; the iterator's own descriptor is open in both
// counts, so it cancels out.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST_F(CollectTest, FilesAreClosedOnEveryWayOut) {
  // One path per way a scrape can end: success with trailing empty lines, an over-long line, a
  // parse error, a file too short to peek at, unknown contents, a directory and a missing file.
  const std::vector<std::string> paths = {
      write("ok", "TITLE,x\nTIME,t,1\nEND\n" + std::string(20, '\n')),
      write("read-error", "TITLE,x\n" + std::string(70000, 'a') + "\n"),
      write("parse-error", "TITLE,x\nBOGUS\n" + std::string(20, '\n')),
      write("short", "TITLE,x\n"),
      write("unknown", "not a status file at all\n"),
      dir_.string(),
      (dir_ / "missing").string(),
  };
  OpenVPNCollector collector(paths, false);
  const std::size_t before = openDescriptors();
  for (int i = 0; i < 3; ++i) {
    testing::VectorSink sink;
    collector.Collect(sink);
  }
  // Three rounds over every path leave the count unchanged, so each way out closes its file.
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(CollectTest, ConcurrentScrapesSeeTheSameSamples) {
  // Three fixtures with the second argument true; a single-thread scrape sets the expected 26
  // samples.
  OpenVPNCollector collector(
      {testing::Fixture("server-2.5-v2.status"), testing::Fixture("client.status"),
       testing::Fixture("server-2.6-v3.status")},
      true);
  testing::VectorSink once;
  collector.Collect(once);
  testing::Logs().Take();
  ASSERT_EQ(once.got.size(), 26u);

  std::vector<testing::VectorSink> sinks(4);
  std::vector<std::thread> threads;
  for (auto& sink : sinks) {
    threads.emplace_back([&collector, &sink] {
      for (int i = 0; i < 20; ++i) {
        testing::VectorSink round;
        collector.Collect(round);
        // Only the first round of each thread is kept; the others add concurrent load.
        if (i == 0) sink = std::move(round);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Compared as vectors, so each thread must see the same samples in the same order as the
  // single-thread scrape.
  for (const auto& sink : sinks) EXPECT_EQ(sink.got, once.got);
}

}  // namespace
}  // namespace tunnelgauge::metrics
