// Client statistics reports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace tunnelgauge::metrics {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Got;
using testing::kCounter;
using testing::kGauge;
using testing::ParseText;

// Label for tests that pass a path; without one, ParseText labels samples "/s", as the expected
// values show.
const std::string kPath = "/var/run/openvpn/client.status";

// Read in binary so line endings and other bytes reach the parser unchanged.
std::string readFixture(const std::string& name) {
  std::ifstream in(testing::Fixture(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every client statistic is a counter named with the openvpn_client_ prefix and labelled only by
// the status path.
Got counter(const std::string& short_name, double v, const std::string& path = kPath) {
  return {"openvpn_client_" + short_name, kCounter, v, {path}};
}
Got updated(double v, const std::string& path = kPath) {
  return {"openvpn_status_update_time_seconds", kGauge, v, {path}};
}

// One sample per recognised line, in file order: the Updated line first, then the nine counters as
// the fixture lists them.
std::vector<Got> exampleSamples(double updateTime) {
  return {updated(updateTime),
          counter("tun_tap_read_bytes_total", 153),
          counter("tun_tap_write_bytes_total", 0),
          counter("tcp_udp_read_bytes_total", 3495),
          counter("tcp_udp_write_bytes_total", 3366),
          counter("auth_read_bytes_total", 3366),
          counter("pre_compress_bytes_total", 0),
          counter("post_compress_bytes_total", 0),
          counter("pre_decompress_bytes_total", 0),
          counter("post_decompress_bytes_total", 0)};
}

class ClientParserTest : public ::testing::Test {
 protected:
  // No paths; the collector serves only as the parser behind ParseText.
  OpenVPNCollector collector_{{}, false};
};

// The Updated text is read as local time: under UTC-2 (two hours east in POSIX notation) the same
// wall time is 7200 seconds earlier, 1434615135 - 7200 = 1434607935.
TEST_F(ClientParserTest, ExampleInTwoZones) {
  const std::string file = readFixture("client.status");
  struct Case {
    const char* zone;
    double updateTime;
  };
  for (const Case c : {Case{"UTC", 1434615135}, Case{"UTC-2", 1434607935}}) {
    testing::ZoneGuard zone(c.zone);
    for (const std::string& variant :
         {file, std::string(file).insert(file.find("TUN"), "\n,x\n")}) {
      const auto parsed = ParseText(collector_, variant, kPath);
      EXPECT_EQ(parsed.error, "") << c.zone;
      EXPECT_THAT(parsed.got, ElementsAreArray(exampleSamples(c.updateTime))) << c.zone;
    }
  }
}

TEST_F(ClientParserTest, LineEndingsAndOrder) {
  testing::ZoneGuard zone("UTC");
  const std::string file = readFixture("client.status");
  std::string crlf;
  for (char ch : file) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  // Each line feed gets a carriage return before it, and the samples match, so a trailing \r is
  // stripped.
  EXPECT_THAT(ParseText(collector_, crlf, kPath).got, ElementsAreArray(exampleSamples(1434615135)));

  struct Case {
    std::string name;
    std::string content;
    std::vector<Got> want;
  };
  // The title and END alone give no samples. Lines after END are still read, a last line without a
  // line feed counts, values parse as floating point (1.5e3 gives 1500), a repeated key is sent
  // each time, and a space-padded day is accepted: "Jun  8" gives 1433751135, ten days (864000 s)
  // before 18 June.
  const Case cases[] = {
      {"title and END only", "OpenVPN STATISTICS\nEND\n", {}},
      {"subset in any order, lines after END, no final line feed",
       "OpenVPN STATISTICS\nAuth read bytes,5\nEND\nUpdated,Thu Jun 18 08:12:15 2015\n"
       "TUN/TAP read bytes,1.5e3",
       {counter("auth_read_bytes_total", 5, "/s"), updated(1434615135, "/s"),
        counter("tun_tap_read_bytes_total", 1500, "/s")}},
      {"a key twice sends twice",
       "OpenVPN STATISTICS\nAuth read bytes,1\nAuth read bytes,2\n",
       {counter("auth_read_bytes_total", 1, "/s"), counter("auth_read_bytes_total", 2, "/s")}},
      {"padded day",
       "OpenVPN STATISTICS\nUpdated,Mon Jun  8 08:12:15 2015\n",
       {updated(1433751135, "/s")}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseText(collector_, c.content);
    EXPECT_EQ(parsed.error, "") << c.name;
    EXPECT_THAT(parsed.got, ElementsAreArray(c.want)) << c.name;
  }
  // The file's real other shape: no compression lines.
  EXPECT_THAT(
      ParseText(collector_, readFixture("client-no-compression.status")).got,
      ElementsAre(updated(1673515802, "/s"), counter("tun_tap_read_bytes_total", 4411, "/s"),
                  counter("tun_tap_write_bytes_total", 5028, "/s"),
                  counter("tcp_udp_read_bytes_total", 10472, "/s"),
                  counter("tcp_udp_write_bytes_total", 9843, "/s"),
                  counter("auth_read_bytes_total", 5092, "/s")));
}

// The Updated value must have the weekday-first layout and a day valid for its month. Values may
// not carry a leading space, keys match case-sensitively and a second comma makes the whole line
// an unknown key, as do Updated, END or the title with the wrong number of fields. A 65536-byte
// line stops scanning.
TEST_F(ClientParserTest, Failures) {
  testing::ZoneGuard zone("UTC");
  const std::string head = "OpenVPN STATISTICS\nAuth read bytes,9\n";
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"date year first", "Updated,2015-06-18 08:12:15\n",
       R"(error parsing Updated field: parsing time "2015-06-18 08:12:15": weekday name expected)"},
      {"day not in month", "Updated,Thu Feb 30 10:00:00 2015\n",
       R"(error parsing Updated field: parsing time "Thu Feb 30 10:00:00 2015": day out of range)"},
      {"value with a leading space", "TUN/TAP read bytes, 153\n",
       R"(error parsing client metric value: parsing " 153": invalid syntax)"},
      {"value made of letters", "TCP/UDP write bytes,lots\n",
       R"(error parsing client metric value: parsing "lots": invalid syntax)"},
      {"key in another case", "tun/tap read bytes,1\n", R"(unsupported key: "tun/tap read bytes")"},
      {"counter with a second comma", "TUN/TAP read bytes,1,2\n",
       R"(unsupported key: "TUN/TAP read bytes")"},
      {"Updated alone", "Updated\n", R"(unsupported key: "Updated")"},
      {"END with a field", "END,x\n", R"(unsupported key: "END")"},
      {"title with a field", "OpenVPN STATISTICS,1\n", R"(unsupported key: "OpenVPN STATISTICS")"},
      {"server record", "TITLE,x\n", R"(unsupported key: "TITLE")"},
      {"tab-separated", "Auth read bytes\t1\n", R"(unsupported key: "Auth read bytes\t1")"},
      {"line over the limit", std::string(65536, 'x') + "\n",
       "error scanning OpenVPN client status file: line too long"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseText(collector_, head + c.body);
    EXPECT_EQ(parsed.error, c.error) << c.name;
    // Earlier lines stay sent; nothing is added at the end.
    EXPECT_THAT(parsed.got, ElementsAre(counter("auth_read_bytes_total", 9, "/s"))) << c.name;
  }
}

// Parses every prefix of the fixture, empty included; errors are allowed, but no prefix may crash
// or yield more than the full file's ten samples.
TEST_F(ClientParserTest, CutFilesNeverCrash) {
  const std::string file = readFixture("client.status");
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    const auto parsed = ParseText(collector_, file.substr(0, cut));
    EXPECT_LE(parsed.got.size(), 10u) << cut;
  }
}

}  // namespace
}  // namespace tunnelgauge::metrics
