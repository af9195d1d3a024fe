/*
 * Exercises the process-wide logger: Init installs a Writer and a threshold parsed from a level
 * name, and the free logging functions format entries through whatever state is current. Capture
 * records each Write as one string, so whole entries can be matched against kFileLine, whose
 * groups are level, fraction, zone, caller path, caller line and everything after "]:". Since
 * logger state is global, each test starts with Init to replace what earlier tests left. The last
 * test drives a FileRotator from eight threads and checks that every line survives rotation whole
 * and exactly once.
 */
#include "logger/logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logger/file_rotator.h"

namespace tunnelgauge::logger {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;

// Keeps each write as one element, so a test sees exactly what one entry produced.
class Capture : public Writer {
 public:
  // The bytes are recorded before the failure check, so failed writes still show in Writes(); the
  // error text "disk on fire" is what the logger reports on stderr.
  utils::Result<std::size_t> Write(std::string_view bytes) override {
    std::lock_guard lock(mu);
    writes.emplace_back(bytes);
    if (fail) return utils::Fail("disk on fire");
    return bytes.size();
  }
  // Returns a copy taken under the lock, so reading does not race with writing threads.
  std::vector<std::string> Writes() {
    std::lock_guard lock(mu);
    return writes;
  }

  std::mutex mu;
  std::vector<std::string> writes;
  // When set, every later Write reports an error after recording its bytes.
  bool fail = false;
};

// "[LEVEL] time  [file:line]: fields message\n" with any time in RFC 3339 form.
const std::regex kFileLine(
    R"(\[([A-Z]+)\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d)  \[(/[^:]+):(\d+)\]: ([\s\S]*)\n)");

// Names are matched without regard to case and only debug, info and warn are accepted. Anything
// else, including "warning", "error", a leading space or an empty name, falls back to Warning and
// writes two WARNING lines: one with the lowered name, then the supported list.
TEST(LoggerTest, LevelNames) {
  const struct {
    const char* name;
    Level threshold;
    const char* lowered;  // set when the name is refused
  } cases[] = {
      {"info", Level::Info, nullptr},         {"INFO", Level::Info, nullptr},
      {"Debug", Level::Debug, nullptr},       {"warn", Level::Warning, nullptr},
      {"WaRn", Level::Warning, nullptr},      {" debug", Level::Warning, " debug"},
      {"warning", Level::Warning, "warning"}, {"ERROR", Level::Warning, "error"},
      {"trace", Level::Warning, "trace"},     {"", Level::Warning, ""},
  };
  for (const auto& c : cases) {
    auto out = std::make_shared<Capture>();
    Init(out, c.name);
    EXPECT_TRUE(Enabled(c.threshold)) << c.name;
    // The value just above the threshold must be disabled, so a larger Level number is more
    // verbose; under "debug", Trace is refused.
    EXPECT_FALSE(Enabled(static_cast<Level>(static_cast<int>(c.threshold) + 1))) << c.name;
    const auto writes = out->Writes();
    if (c.lowered == nullptr) {
      EXPECT_TRUE(writes.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(writes.size(), 2u) << c.name;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(writes[0], m, kFileLine)) << writes[0];
    EXPECT_EQ(m[1], "WARNING");
    EXPECT_EQ(m[6].str(),
              std::string(" unknown log level: ") + c.lowered + ", use default level: warn");
    EXPECT_THAT(writes[1], EndsWith("]:  support level is [debug,info,warn]\n"));
  }
}

TEST(LoggerTest, FileLineCarriesTheCallSite) {
  auto out = std::make_shared<Capture>();
  Init(out, "debug");
  // The line of the Debug call below; the entry must carry the test's own absolute path and this
  // line, not a place inside the logger.
  const int line = __LINE__ + 1;
  Debug("hello\n");
  LogWithFields(Level::Error, {{"path", std::string("/healthz")}, {"error", utils::Error("x")}},
                "failed");
  Log(Level::Trace, "never");

  const auto writes = out->Writes();
  ASSERT_EQ(writes.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(writes[0], m, kFileLine)) << writes[0];
  EXPECT_EQ(m[1], "DEBUG");
  EXPECT_THAT(m[4].str(), EndsWith("tests/logger/logger_test.cpp"));
  EXPECT_TRUE(fs::exists(m[4].str())) << m[4];
  EXPECT_EQ(m[5], std::to_string(line));
  EXPECT_EQ(m[6], " hello\n");  // the template's own newline follows
  ASSERT_TRUE(std::regex_match(writes[1], m, kFileLine)) << writes[1];
  EXPECT_EQ(m[1], "ERROR");
  EXPECT_EQ(m[6], "path=/healthz  failed");
}

TEST(LoggerTest, StartupStateWritesInfoAndAboveInKeyValueForm) {
  auto out = std::make_shared<Capture>();
  Init(out, "debug");
  InitDefaultLog();  // keeps the output it is given, as the start-up state only changes the form
  // Although Init set debug, the start-up state writes only Info and above, in the key=value form.
  Debug("hidden");
  Info("Use default config");
  Warning("tunnelgauge version: 1.0.0\n");
  EXPECT_THAT(out->Writes(), ElementsAre("level=info msg=\"Use default config\"\n",
                                         "level=warning msg=\"tunnelgauge version: 1.0.0\\n\"\n"));
}

// Each failed write prints one stderr line with the writer's error, and the entry is lost; the
// next entry still calls Write, so one failure does not silence the logger.
TEST(LoggerTest, FailedWriteIsReportedAndTheNextEntryTriesAgain) {
  auto out = std::make_shared<Capture>();
  Init(out, "info");
  out->fail = true;
  ::testing::internal::CaptureStderr();
  Info("lost");
  Info("lost too");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to write to log, disk on fire\nFailed to write to log, disk on fire\n");
  EXPECT_EQ(out->Writes().size(), 2u);
}

// LogOutput prints its text with no newline added, then logs it at INFO with a caller inside
// src/logger/output.cpp.
TEST(LoggerTest, LogOutputPrintsExactlyAndLogsFromItself) {
  auto out = std::make_shared<Capture>();
  Init(out, "info");
  ::testing::internal::CaptureStdout();
  LogOutput("Shutting down server...");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Shutting down server...");
  const auto writes = out->Writes();
  ASSERT_EQ(writes.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(writes[0], m, kFileLine)) << writes[0];
  EXPECT_EQ(m[1], "INFO");
  EXPECT_THAT(m[4].str(), EndsWith("src/logger/output.cpp"));
  EXPECT_EQ(m[6], " Shutting down server...");
}

TEST(LoggerTest, ConcurrentEntriesAcrossRotationsStayWhole) {
  std::string pattern = (fs::temp_directory_path() / "tg-logger-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const std::string base = (dir / "tg.log").string();
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  const std::string payload(120, 'p');
  // A limit of about a quarter of all output: three rotations, so that no line is rotated out of
  // the five files.
  const std::size_t lineSize = 100 + payload.size() + std::string_view(__FILE__).size();
  // If __FILE__ were 30 characters, lineSize is 250, all output is 8 * 300 * 250 = 600000 bytes
  // and the limit 150000, giving three rotations.
  const auto maxSize = static_cast<std::int64_t>(kThreads * kLines * lineSize / 4);
  Init(NewFileRotator(base, maxSize, std::chrono::hours(1)), "info");

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::int64_t i = 0; i < kLines; ++i) {
        LogWithFields(Level::Info, {{"thread", std::int64_t{t}}, {"seq", i}}, payload);
      }
    });
  }
  for (auto& th : threads) th.join();
  Init(std::make_shared<Capture>(), "info");  // release the rotator before reading

  const std::regex line(R"(\[INFO\] \S+  \[/\S+:\d+\]: thread=(\d+) seq=(\d+)  p{120})");
  std::set<std::pair<int, int>> seen;
  int files = 0;
  for (int n = 0; n < kKeepFiles; ++n) {
    std::ifstream in(n == 0 ? base : base + "." + std::to_string(n));
    if (!in) continue;
    ++files;
    for (std::string text; std::getline(in, text);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text, m, line)) << text;
      // A duplicate pair means a line written twice; with the count check below, all 2400 lines
      // appear exactly once and unbroken.
      EXPECT_TRUE(seen.emplace(std::stoi(m[1]), std::stoi(m[2])).second) << text;
    }
  }
  EXPECT_GE(files, 3);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tunnelgauge::logger
