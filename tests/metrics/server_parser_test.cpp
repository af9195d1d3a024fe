// Server status reports, comma- and tab-separated, as several OpenVPN versions write them.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace tunnelgauge::metrics {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Got;
using ::testing::HasSubstr;
using testing::kCounter;
using testing::kGauge;
using testing::ParseText;

// Path label passed to the parser and expected in the samples of most tests.
const std::string kPath = "/var/run/openvpn/status";

// Reads the whole fixture in binary mode, so line endings reach the parser unchanged. The check
// flags a missing or empty fixture instead of letting it pass with no samples.
std::string readFixture(const std::string& name) {
  std::ifstream in(testing::Fixture(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // Searching again after the inserted text, not after the match, keeps a replacement that
  // contains from, such as "\n" to "\r\n", from being rescanned forever.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each helper builds an expected sample from a metric name, a gauge or counter type, a value and
// labels. The path label defaults to kPath.
Got updated(double v, const std::string& path = kPath) {
  return {"openvpn_status_update_time_seconds", kGauge, v, {path}};
}
Got connected(double v, const std::string& path = kPath) {
  return {"openvpn_server_connected_clients", kGauge, v, {path}};
}
// In full mode, client labels are path, common name, connected since, real address, virtual
// address and username, with empty strings for columns the header lacks.
Got received(double v, std::vector<std::string> labels) {
  return {"openvpn_server_client_received_bytes_total", kCounter, v, std::move(labels)};
}
Got sent(double v, std::vector<std::string> labels) {
  return {"openvpn_server_client_sent_bytes_total", kCounter, v, std::move(labels)};
}
// Route labels are path, common name, real address and virtual address in full mode, and path and
// common name in by-name mode.
Got route(double v, std::vector<std::string> labels) {
  return {"openvpn_server_route_last_reference_time_seconds", kGauge, v, std::move(labels)};
}

class ServerParserTest : public ::testing::Test {
 protected:
  // Draining the log before each test lets the log checks see only that test's own warnings.
  void SetUp() override { testing::Logs().Take(); }
  // The second constructor argument picks the label set: false gives full client labels, true
  // gives only path and common name.
  OpenVPNCollector full_{{}, false};
  OpenVPNCollector byName_{{}, true};
};

TEST_F(ServerParserTest, TwoClientExampleInBothLabelModes) {
  const std::string file = readFixture("server-two-clients.status");
  const std::vector<std::string> laptop = {kPath,      "laptop1", "1714554000", "203.0.113.5:50001",
                                           "10.8.0.2", "UNDEF"};
  const std::vector<std::string> phone = {kPath,      "phone2", "1714555800", "198.51.100.7:40000",
                                          "10.8.0.3", "phone2"};
  // Samples come in file order: update time, then received and sent for each client, then routes,
  // with the connected-clients count last.
  const std::vector<Got> want = {
      updated(1714557600), received(1500, laptop),
      sent(2500, laptop),  received(300, phone),
      sent(400, phone),    route(1714557590, {kPath, "laptop1", "203.0.113.5:50001", "10.8.0.2"}),
      connected(2),
  };
  auto parsed = ParseText(full_, file, kPath);
  EXPECT_EQ(parsed.error, "");
  EXPECT_THAT(parsed.got, ElementsAreArray(want));

  // With labels cut to path and common name, both clients still stay distinct.
  parsed = ParseText(byName_, file, kPath);
  EXPECT_EQ(parsed.error, "");
  EXPECT_THAT(parsed.got,
              ElementsAre(updated(1714557600), received(1500, {kPath, "laptop1"}),
                          sent(2500, {kPath, "laptop1"}), received(300, {kPath, "phone2"}),
                          sent(400, {kPath, "phone2"}), route(1714557590, {kPath, "laptop1"}),
                          connected(2)));

  // The same records with other separators and line endings.
  const std::string variants[] = {
      replaceAll(file, ",", "\t"),
      replaceAll(file, "\n", "\r\n"),
      file.substr(0, file.size() - 1),  // no line feed after the last line
      replaceAll(file, "GLOBAL_STATS,", "\n,skipped,\nGLOBAL_STATS,"),
  };
  // Tab separators, CRLF endings, a missing final line feed, and a blank line plus an empty-kind
  // record must all give exactly the same samples.
  for (const auto& variant : variants) {
    parsed = ParseText(full_, variant, kPath);
    EXPECT_EQ(parsed.error, "") << variant;
    EXPECT_THAT(parsed.got, ElementsAreArray(want)) << variant;
  }
  // None of the variants may log anything, so blank and empty-kind lines are skipped without
  // warning.
  EXPECT_EQ(testing::Logs().Take(), "");
}

// The phone's record becomes a copy of the laptop's, and a third copy goes before the routing
// header. The laptop's samples come out once, but the count is 3 because every CLIENT_LIST record
// counts, repeat or not.
TEST_F(ServerParserTest, RepeatedRecordIsSkippedWithOneWarningPerField) {
  std::string file = readFixture("server-two-clients.status");
  const std::string line4 =
      "CLIENT_LIST,laptop1,203.0.113.5:50001,10.8.0.2,,1500,2500,2024-05-01 09:00:00,"
      "1714554000,UNDEF,0,0\n";
  const std::size_t line5 = file.find("CLIENT_LIST,phone2");
  // The length runs through the phone line's line feed, hence the + 1.
  file.replace(line5, file.find('\n', line5) + 1 - line5, line4);
  // A repeat is skipped before its values are read, so letters there are no error.
  file.insert(file.find("HEADER,ROUTING_TABLE"),
              "CLIENT_LIST,laptop1,203.0.113.5:50001,10.8.0.2,,x,y,2024-05-01 09:00:00,"
              "1714554000,UNDEF,0,0\n");

  const auto parsed = ParseText(full_, file, kPath);
  EXPECT_EQ(parsed.error, "");
  const std::vector<std::string> laptop = {kPath,      "laptop1", "1714554000", "203.0.113.5:50001",
                                           "10.8.0.2", "UNDEF"};
  EXPECT_THAT(parsed.got,
              ElementsAre(updated(1714557600), received(1500, laptop), sent(2500, laptop),
                          route(1714557590, {kPath, "laptop1", "203.0.113.5:50001", "10.8.0.2"}),
                          connected(3)));
  const std::string logs = testing::Logs().Take();
  const std::string labels =
      "[/var/run/openvpn/status laptop1 1714554000 203.0.113.5:50001 10.8.0.2 UNDEF]";
  // Each skipped field is logged by its column name, with the labels joined by spaces inside
  // brackets.
  EXPECT_THAT(logs, HasSubstr("Metric entry with same labels: Bytes Received, " + labels));
  EXPECT_THAT(logs, HasSubstr("Metric entry with same labels: Bytes Sent, " + labels));
  EXPECT_THAT(logs, HasSubstr("WARN"));
}

// The fixtures show IPv6 real addresses in brackets, and routes whose virtual address is a subnet
// or an IPv6 address. The 2.6 v2 and v3 files must give identical samples, and the idle file gives
// only the update time and a count of 0.
TEST_F(ServerParserTest, RealFilesOfSeveralVersions) {
  const std::string p = "/run/openvpn/server.status";
  const std::vector<std::string> carol = {p,           "carol", "1709643767", "192.0.2.44:51820",
                                          "10.8.0.14", "carol"};
  const std::vector<std::string> dave = {p,           "dave", "1709648370", "[2001:db8::7]:1194",
                                         "10.8.0.18", "UNDEF"};
  const std::vector<std::string> bob = {p,           "bob", "1714554760", "203.0.113.9:1194",
                                        "10.8.0.10", "bob"};
  const std::vector<std::string> alice = {p,          "alice", "1673510470", "198.51.100.23:41002",
                                          "10.8.0.6", "UNDEF"};
  const std::vector<Got> bobSamples = {
      updated(1714557600, p),
      received(31337, bob),
      sent(42424, bob),
      route(1714557599, {p, "bob", "203.0.113.9:1194", "10.8.0.10"}),
      route(1714557580, {p, "bob", "203.0.113.9:1194", "fd00:8::1000"}),
      connected(1, p),
  };
  struct Case {
    std::string fixture;
    std::vector<Got> want;
  };
  const Case cases[] = {
      {"server-2.4-v2.status",
       {updated(1673515802, p), received(1048576, alice), sent(2097152, alice),
        route(1673515798, {p, "alice", "198.51.100.23:41002", "10.8.0.6"}), connected(1, p)}},
      {"server-2.5-v2.status",
       {updated(1709648411, p), received(88213, carol), sent(120455, carol), received(4096, dave),
        sent(8192, dave), route(1709648409, {p, "carol", "192.0.2.44:51820", "10.8.0.14"}),
        route(1709648332, {p, "carol", "192.0.2.44:51820", "10.20.0.0/24"}),
        route(1709648402, {p, "dave", "[2001:db8::7]:1194", "10.8.0.18"}), connected(2, p)}},
      {"server-2.6-v2.status", bobSamples},
      {"server-2.6-v3.status", bobSamples},
      {"server-2.6-idle.status", {updated(1714557600, p), connected(0, p)}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseText(full_, readFixture(c.fixture), p);
    EXPECT_EQ(parsed.error, "") << c.fixture;
    EXPECT_THAT(parsed.got, ElementsAreArray(c.want)) << c.fixture;
  }
  EXPECT_EQ(testing::Logs().Take(), "");
}

// The appended bob record has other addresses, but in by-name mode its labels equal the first
// bob's, so its fields are skipped. The fixture's second bob route, to fd00:8::1000, is skipped
// the same way, yet the client count is 2.
TEST_F(ServerParserTest, ByNameKeepsFirstEntryOfEachCommonName) {
  const std::string file = readFixture("server-2.6-v2.status") +
                           "CLIENT_LIST,bob,198.51.100.1:5000,10.8.0.11,,1,2,2024-05-01 "
                           "09:50:00,1714557000,bob,8,8,AES-256-GCM\n";
  const auto parsed = ParseText(byName_, file, kPath);
  EXPECT_EQ(parsed.error, "");
  EXPECT_THAT(parsed.got, ElementsAre(updated(1714557600), received(31337, {kPath, "bob"}),
                                      sent(42424, {kPath, "bob"}),
                                      route(1714557599, {kPath, "bob"}), connected(2)));
  const std::string logs = testing::Logs().Take();
  EXPECT_THAT(logs, HasSubstr("Metric entry with same labels: Last Ref (time_t), "
                              "[/var/run/openvpn/status bob]"));
  EXPECT_THAT(logs, HasSubstr("Metric entry with same labels: Bytes Received, "
                              "[/var/run/openvpn/status bob]"));
  EXPECT_THAT(logs, HasSubstr("Metric entry with same labels: Bytes Sent, "
                              "[/var/run/openvpn/status bob]"));
}

// Without a TIME record no update sample is sent. 5000 clients give 10000 samples; c0 and c4999
// repeat, and c5000 is new and adds 2 more. The count adds 1, giving 10003 in all.
TEST_F(ServerParserTest, RepeatsFoundAmongManyClients) {
  std::string file = "TITLE,x\nHEADER,CLIENT_LIST,Common Name,Bytes Received,Bytes Sent\n";
  const int clients = 5000;
  for (int i = 0; i < clients; ++i) file += fmt::format("CLIENT_LIST,c{},{},{}\n", i, i, i);
  file += "CLIENT_LIST,c0,1,1\nCLIENT_LIST,c4999,1,1\nCLIENT_LIST,c5000,1,1\n";
  const auto parsed = ParseText(full_, file);
  EXPECT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.got.size(), 2u * clients + 3);
  // Index 10000 is the first sample after the 5000 original clients, so it must be c5000's
  // received bytes.
  EXPECT_EQ(parsed.got[2 * clients], received(1, {"/s", "c5000", "", "", "", ""}));
  // The count includes both repeats: 5000 + 3.
  EXPECT_EQ(parsed.got.back(), connected(clients + 3, "/s"));
  const std::string logs = testing::Logs().Take();
  std::size_t warnings = 0;
  for (std::size_t at = 0;
       (at = logs.find("Metric entry with same labels", at)) != std::string::npos; ++at) {
    ++warnings;
  }
  // Two repeated records with two value fields each give 4 warnings.
  EXPECT_EQ(warnings, 4u);
  // The four empty label columns print as four spaces after the common name.
  EXPECT_THAT(logs, HasSubstr("Bytes Sent, [/s c4999    ]"));
}

TEST_F(ServerParserTest, RecordsAtTheLineLimitAreRemembered) {
  // Labels of a 65,535-byte line, each value a quarter of it.
  const std::string quarter(65517 / 4, 'q');
  const std::string last(65517 - 3 * quarter.size(), 'u');
  const std::string longest =
      "CLIENT_LIST," + quarter + ",1," + quarter + "," + quarter.substr(1) + "," + last + ",5";
  ASSERT_EQ(longest.size(), 65535u);  // the longest line allowed
  const std::string file =
      "TITLE,x\nHEADER,CLIENT_LIST,Common Name,Connected Since (time_t),Real Address,Virtual "
      "Address,Username,Bytes Received\n" +
      longest + "\nCLIENT_LIST,a,1,r,v,u,6\n" + longest + "\nCLIENT_LIST,a,1,r,v,u,7\n";
  // The second long line and the second "a" record repeat earlier labels and are skipped. Only 5
  // and 6 remain, so labels from a line at the limit are kept whole.
  const auto parsed = ParseText(full_, file);
  EXPECT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.got.size(), 3u);
  EXPECT_EQ(parsed.got[0].value, 5);
  EXPECT_EQ(parsed.got[1].value, 6);
  // The count still includes the two repeats.
  EXPECT_EQ(parsed.got[2], connected(4, "/s"));
  // The log is drained because the repeats are logged.
  testing::Logs().Take();
}

TEST_F(ServerParserTest, HeaderDecidesColumns) {
  struct Case {
    std::string name;
    std::string body;  // after the TITLE line
    std::vector<Got> want;
  };
  const std::string t = "TITLE,OpenVPN\n";
  // The cases cover missing and reordered columns, a column named twice, a later HEADER replacing
  // an earlier one, and repeats judged per field. Unknown header kinds, GLOBAL_STATS and END are
  // ignored, and records after END are still read. Values go through the number parser, and only
  // label columns are checked for UTF-8.
  const Case cases[] = {
      {"no Bytes Sent column, no Username column",
       "HEADER,CLIENT_LIST,Common Name,Bytes Received,Real Address\nCLIENT_LIST,a,10,r\n",
       {received(10, {"/s", "a", "", "r", "", ""}), connected(1, "/s")}},
      {"columns in another order",
       "HEADER,CLIENT_LIST,Bytes Sent,Username,Bytes Received,Common Name\n"
       "CLIENT_LIST,7,u,8,cn\n",
       {received(8, {"/s", "cn", "", "", "", "u"}), sent(7, {"/s", "cn", "", "", "", "u"}),
        connected(1, "/s")}},
      {"a column named twice keeps the later field",
       "HEADER,ROUTING_TABLE,Common Name,Last Ref (time_t),Common Name\n"
       "ROUTING_TABLE,first,5,second\n",
       {route(5, {"/s", "second", "", ""}), connected(0, "/s")}},
      {"a later HEADER replaces the earlier one",
       "HEADER,CLIENT_LIST,Common Name,Bytes Received\nCLIENT_LIST,a,1\n"
       "HEADER,CLIENT_LIST,Bytes Sent,Common Name,x\nCLIENT_LIST,2,b,x\n",
       {received(1, {"/s", "a", "", "", "", ""}), sent(2, {"/s", "b", "", "", "", ""}),
        connected(2, "/s")}},
      {"a repeat is judged per field",
       "HEADER,CLIENT_LIST,Common Name,Bytes Received\nCLIENT_LIST,a,1\n"
       "HEADER,CLIENT_LIST,Common Name,Bytes Received,Bytes Sent\nCLIENT_LIST,a,x,2\n",
       {received(1, {"/s", "a", "", "", "", ""}), sent(2, {"/s", "a", "", "", "", ""}),
        connected(2, "/s")}},
      {"header of an undescribed kind, global stats, blank and empty-kind lines",
       "HEADER,ROUTE,a,b\n\n,x,y\nGLOBAL_STATS\nGLOBAL_STATS,a,b,c\nEND\n",
       {connected(0, "/s")}},
      {"records after END, two TIME records",
       "TIME,a,1\nEND\nTIME,b,2\nHEADER,ROUTING_TABLE,Last Ref (time_t)\nROUTING_TABLE,3\n",
       {updated(1, "/s"), updated(2, "/s"), route(3, {"/s", "", "", ""}), connected(0, "/s")}},
      {"values are numbers of any notation",
       "TIME,a,0x1p4\nHEADER,CLIENT_LIST,Common Name,Bytes Received,Bytes Sent\n"
       "CLIENT_LIST,a,1e3,+Inf\n",
       {updated(16, "/s"), received(1000, {"/s", "a", "", "", "", ""}),
        sent(std::numeric_limits<double>::infinity(), {"/s", "a", "", "", "", ""}),
        connected(1, "/s")}},
      {"spaces and quotes stay part of a field",
       "HEADER,CLIENT_LIST,Common Name,Bytes Received\nCLIENT_LIST, \"a\" ,1\n",
       {received(1, {"/s", " \"a\" ", "", "", "", ""}), connected(1, "/s")}},
      {"bytes that are not UTF-8 outside the label columns",
       "HEADER,CLIENT_LIST,Common Name,Bytes Received,Client ID\nCLIENT_LIST,a,1,\xff\xfe\n",
       {received(1, {"/s", "a", "", "", "", ""}), connected(1, "/s")}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseText(full_, t + c.body);
    EXPECT_EQ(parsed.error, "") << c.name;
    EXPECT_THAT(parsed.got, ElementsAreArray(c.want)) << c.name;
  }
}

TEST_F(ServerParserTest, Failures) {
  // Every case starts with TIME 100, so the update sample always comes first. Samples from fields
  // before a failing one are kept.
  const std::string t = "TITLE,OpenVPN\nTIME,x,100\n";
  const std::string clientHeader = "HEADER,CLIENT_LIST,Common Name,Bytes Received,Bytes Sent\n";
  struct Case {
    std::string name;
    std::string body;  // after the TITLE and TIME lines
    std::string error;
    std::vector<Got> more;  // sent after the update time
  };
  const Case cases[] = {
      {"TIME not a number",
       "TIME,x,12:00\n",
       R"(error parsing TIME field: parsing "12:00": invalid syntax)",
       {}},
      {"TIME out of range",
       "TIME,x,1e999\n",
       R"(error parsing TIME field: parsing "1e999": value out of range)",
       {}},
      {"unknown kind", "CLIENT_LIST_V2,a\n", R"(unsupported key: "CLIENT_LIST_V2")", {}},
      {"old route record", "ROUTE,a,b\n", R"(unsupported key: "ROUTE")", {}},
      {"END with a field", "END,\n", R"(unsupported key: "END")", {}},
      {"kind with a trailing space", "END \n", R"(unsupported key: "END ")", {}},
      {"lower-case kind", "time,x,1\n", R"(unsupported key: "time")", {}},
      {"HEADER without columns", "HEADER,CLIENT_LIST\n", R"(unsupported key: "HEADER")", {}},
      {"TIME with two fields", "TIME,1\n", R"(unsupported key: "TIME")", {}},
      {"TITLE holding the separator",
       "TITLE,OpenVPN 2.6, beta\n",
       R"(unsupported key: "TITLE")",
       {}},
      {"kind quoted with escapes", "\tX\"\n", R"(unsupported key: "\tX\"")", {}},
      {"client before its header",
       "CLIENT_LIST,a,1,2\n" + clientHeader,
       "CLIENT_LIST should be preceded by HEADERS",
       {}},
      {"route before its header",
       clientHeader + "ROUTING_TABLE,a,1\n",
       "ROUTING_TABLE should be preceded by HEADERS",
       {}},
      {"a field fewer",
       clientHeader + "CLIENT_LIST,a,1\n",
       "HEADER for CLIENT_LIST describes a different number of columns",
       {}},
      {"a field more",
       clientHeader + "CLIENT_LIST,a,1,2,3\n",
       "HEADER for CLIENT_LIST describes a different number of columns",
       {}},
      {"Bytes Sent made of letters",
       clientHeader + "CLIENT_LIST,a,1,abc\n",
       R"(error parsing metric value: parsing "abc": invalid syntax)",
       {received(1, {"/s", "a", "", "", "", ""})}},
      {"empty value",
       clientHeader + "CLIENT_LIST,a,,2\n",
       R"(error parsing metric value: parsing "": invalid syntax)",
       {}},
      {"value with a space",
       clientHeader + "CLIENT_LIST,a, 1,2\n",
       R"(error parsing metric value: parsing " 1": invalid syntax)",
       {}},
      {"label value that is not UTF-8",
       clientHeader + "CLIENT_LIST,a,1,2\nCLIENT_LIST,b\xff,3,4\n",
       R"(Common Name "b\xff" is not valid UTF-8)",
       {received(1, {"/s", "a", "", "", "", ""}), sent(2, {"/s", "a", "", "", "", ""})}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseText(full_, t + c.body);
    EXPECT_EQ(parsed.error, c.error) << c.name;
    std::vector<Got> want = {updated(100, "/s")};
    want.insert(want.end(), c.more.begin(), c.more.end());
    // A parse error stops the file before the connected-clients sample.
    EXPECT_THAT(parsed.got, ElementsAreArray(want)) << c.name;
  }
}

TEST_F(ServerParserTest, ReadingFailuresStillSendTheCount) {
  const std::string head =
      "TITLE,OpenVPN\nHEADER,CLIENT_LIST,Common Name,Bytes Received\nCLIENT_LIST,a,1\n";
  // A too-long line is a scanning error, unlike the parse errors above: the count is still sent,
  // and it is 1 because that line never became a record.
  const auto parsed = ParseText(full_, head + "CLIENT_LIST," + std::string(65536, 'b') + "\n");
  EXPECT_EQ(parsed.error, "error scanning OpenVPN status file: line too long");
  EXPECT_THAT(parsed.got,
              ElementsAre(received(1, {"/s", "a", "", "", "", ""}), connected(1, "/s")));

  // Turns the wrapped reader's end of input into a read error, so the failure comes only after all
  // text has been delivered.
  class FailingReader final : public Reader {
   public:
    // Members are built in declaration order, so text_ already holds the moved text when inner_ is
    // built from it.
    explicit FailingReader(std::string text) : text_(std::move(text)), inner_(text_) {}
    utils::Result<std::size_t> Read(char* dst, std::size_t n) override {
      auto got = inner_.Read(dst, n);
      if (got && *got == 0) return utils::Fail("read /s: input/output error");
      return got;
    }

   private:
    std::string text_;
    StringReader inner_;
  };
  // The unfinished "CLIENT_LI" line is dropped, but b's complete record is counted and sent before
  // the error.
  FailingReader failing(head + "CLIENT_LIST,b,2\nCLIENT_LI");
  testing::VectorSink sink;
  // The sink receives the same samples ParseText collects, including the count, while the returned
  // status carries the error.
  auto status = full_.collectStatusFromReader("/s", failing, sink);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(),
            "error scanning OpenVPN status file: read /s: input/output error");
  EXPECT_THAT(sink.got, ElementsAre(received(1, {"/s", "a", "", "", "", ""}),
                                    received(2, {"/s", "b", "", "", "", ""}), connected(2, "/s")));
}

TEST_F(ServerParserTest, CutOrScrambledFilesNeverCrash) {
  // OpenVPN rewrites the file in place, so a scrape may see any prefix of it.
  for (const char* name : {"server-2.5-v2.status", "server-2.6-v3.status"}) {
    const std::string file = readFixture(name);
    const std::size_t whole = ParseText(full_, file).got.size();
    // Every prefix from empty to whole is parsed. None may give more samples than the whole file,
    // and any prefix parsed without error must end with the connected-clients count.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
      const auto parsed = ParseText(full_, file.substr(0, cut));
      EXPECT_LE(parsed.got.size(), whole) << name << " cut at " << cut;
      if (parsed.error.empty()) {
        ASSERT_FALSE(parsed.got.empty()) << cut;
        EXPECT_EQ(parsed.got.back().name, "openvpn_server_connected_clients") << cut;
      }
    }
  }
  // The fixed seed gives the same inputs on every run. The alphabet mixes both separators, line
  // endings, letters of the record kinds, number characters and a byte that is not UTF-8.
  std::mt19937 random(7);
  const std::string alphabet = "TITLE,\t\r\nHEADER_CLIST0123456789.xp-+ \xff";
  for (int round = 0; round < 2000; ++round) {
    // Odd rounds start with a comma after TITLE and even rounds with a tab, so both separators get
    // random bodies.
    std::string text = round % 2 ? "TITLE," : "TITLE\t";
    const std::size_t size = random() % 400;
    for (std::size_t i = 0; i < size; ++i) text += alphabet[random() % alphabet.size()];
    // Every third round uses by-name labels. The result is ignored: the test only requires that
    // parsing returns.
    ParseText(round % 3 ? full_ : byName_, text);
  }
  testing::Logs().Take();
}

}  // namespace
}  // namespace tunnelgauge::metrics
