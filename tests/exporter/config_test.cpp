/*
 * Tests the exporter's common configuration. DecodeConfig reads the log, address, port and
 * metricsPath keys into a Config that already holds values, and Unpack reads the collection keys
 * of the file named by configPath into settings. Decode cases check conversions, last-wins
 * duplicates and exact key names, and error cases check the line and key named in the message. A
 * Capture writer keeps each raw log line, so the tests can tell which outcomes are logged and
 * which are only returned.
 */
#include "exporter/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logger/logger.h"

namespace tunnelgauge::exporter {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The built-in values the first read starts from.
Config defaults() {
  return {
      .Logging = {.Level = "debug",
                  .LogPath = "/var/log/x/tunnelgauge.log",
                  .MaxSize = "10MB",
                  .MaxAge = 168h},
      .Address = "127.0.0.1",
      .Port = 8080,
      .MetricsPath = "/metrics",
  };
}

// Builds the expected Config as defaults() with one change applied, so a case states only what its
// YAML alters.
template <class F>
Config with(F change) {
  Config c = defaults();
  change(c);
  return c;
}

// A number for port is truncated (9090.7 gives 9090) and may be hex (0x1F91 is 8081). A bare
// number for max_age counts nanoseconds, so 604800000000000 and 6.048e14 are both 168h, while a
// number for max_size stays the text "10".
TEST(DecodeConfigTest, CommonKeys) {
  const struct {
    std::string yaml;
    Config want;
  } cases[] = {
      {"log:\n  level: info\n  log_path: /tmp/l.log\n  max_size: 1GB\n  max_age: 1h30m\n"
       "address: 0.0.0.0\nport: 9090\nmetricsPath: /m\n",
       {{"info", "/tmp/l.log", "1GB", 90min}, "0.0.0.0", 9090, "/m"}},
      {"port: 9090.7", with([](Config& c) { c.Port = 9090; })},
      {"port: 0x1F91", with([](Config& c) { c.Port = 8081; })},
      {"log: {max_age: 168h}", defaults()},
      {"log: {max_age: 604800000000000}", defaults()},
      {"log: {max_age: 6.048e14}", defaults()},
      {"log: {max_age: 2.5h}", with([](Config& c) { c.Logging.MaxAge = 150min; })},
      {"log: {max_age: '30s'}", with([](Config& c) { c.Logging.MaxAge = 30s; })},
      {"log: {max_size: 10}", with([](Config& c) { c.Logging.MaxSize = "10"; })},
      // Absent keys inside log keep their values; a null log empties all four.
      {"log: {level: warn}", with([](Config& c) { c.Logging.Level = "warn"; })},
      {"log:", with([](Config& c) { c.Logging = {}; })},
      {"address:", with([](Config& c) { c.Address = ""; })},
      {"metricspath: /x\nMetricsPath: /y", defaults()},
      {"port: 1\nport: 2", with([](Config& c) { c.Port = 2; })},
      // The collection keys, type errors included, belong to the other reads.
      {"insecure: maybe\nstatus_paths: [a]\nport: 1", with([](Config& c) { c.Port = 1; })},
  };
  // Each decode starts from defaults(), which is why keys absent from the YAML keep their default
  // values.
  for (const auto& c : cases) {
    Config got = defaults();
    auto found = DecodeConfig(c.yaml, &got);
    ASSERT_TRUE(found.has_value()) << c.yaml << ": " << found.error().Text();
    EXPECT_EQ(got, c.want) << c.yaml;
  }
}

TEST(DecodeConfigTest, TypeErrors) {
  const struct {
    std::string yaml;
    std::string error;
  } cases[] = {
      {"address: a\nport: \"8080\"",
       "line 2: cannot decode \"8080\" (a quoted text) as an integer for key port"},
      {"log: {max_age: forever}",
       "line 1: cannot decode \"forever\" as a duration for key log.max_age"},
      {"log: debug", "line 1: cannot decode \"debug\" as a mapping for key log"},
      {"log:\n  level: [a]", "line 2: cannot decode a sequence as a text for key log.level"},
      {"metricsPath: {a: b}", "line 1: cannot decode a mapping as a text for key metricsPath"},
  };
  // Errors name the line, the value or its node kind, the wanted type and the dotted key path,
  // such as log.max_age.
  for (const auto& c : cases) {
    Config got = defaults();
    auto found = DecodeConfig(c.yaml, &got);
    ASSERT_FALSE(found.has_value()) << c.yaml;
    EXPECT_THAT(found.error().Text(), StartsWith(c.error)) << c.yaml;
  }
}

class Capture : public logger::Writer {
 public:
  utils::Result<std::size_t> Write(std::string_view bytes) override {
    std::lock_guard lock(mu);
    // Stores whole lines, level tag included, so tests can check both the message and the
    // "[ERROR]" prefix.
    lines.emplace_back(bytes);
    return bytes.size();
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

class UnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture = std::make_shared<Capture>();
    logger::Init(capture, "debug");
    char tmpl[] = "/tmp/tg-unpack-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    configPath.clear();
    std::filesystem::remove_all(dir);
  }
  void useFile(const std::string& text) {
    configPath = dir + "/c.yaml";
    std::ofstream(configPath) << text;
  }
  std::shared_ptr<Capture> capture;
  std::string dir;
  // Each test starts its target from preset, so any field Unpack wrote on a failure would show as
  // a difference.
  const config::Settings preset{"keep", true, "/keep", true};
};

TEST_F(UnpackTest, MissingFileIsLoggedAndLeavesTargetAlone) {
  configPath = dir + "/missing.yaml";
  config::Settings target = preset;
  // A missing file succeeds and leaves the target unchanged; unlike a decode error, it is logged,
  // at ERROR level.
  EXPECT_TRUE(Unpack(&target).has_value());
  EXPECT_EQ(target, preset);
  ASSERT_THAT(capture->lines, ElementsAre(HasSubstr(dir + "/missing.yaml file not found\n")));
  EXPECT_THAT(capture->lines[0], StartsWith("[ERROR]"));
}

TEST_F(UnpackTest, DecoderErrorsAreReturnedNotLogged) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF"},
      {"# comments only\n", "EOF"},
      {"status_paths: [1\n", "line "},
      {"ignore_individuals: 2\n", "line 1: cannot decode \"2\" as a boolean"},
  };
  // Unlike LoadConfigFile, Unpack treats an empty or comment-only file as an error ("EOF"), and no
  // failure changes the target.
  for (const auto& c : cases) {
    useFile(c.text);
    config::Settings target = preset;
    auto status = Unpack(&target);
    ASSERT_FALSE(status.has_value()) << c.text;
    EXPECT_THAT(status.error().Text(), StartsWith(c.error)) << c.text;
    EXPECT_EQ(target, preset) << c.text;
  }

  // Pointing configPath at the directory itself makes the read fail, and no case in this test
  // writes a log line.
  configPath = dir;
  config::Settings target;
  auto status = Unpack(&target);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Text(), "read " + dir + ": is a directory");
  EXPECT_THAT(capture->lines, IsEmpty());
}

TEST_F(UnpackTest, DecodesCollectionKeys) {
  useFile("port: \"not mine\"\nscrape_uri: http://x\nstatus_paths: /a,/b\ninsecure: on\n");
  config::Settings target;
  ASSERT_TRUE(Unpack(&target).has_value());
  // port is not Unpack's business even with a wrong type, "on" reads as true for insecure, and the
  // absent ignore_individuals keeps false.
  EXPECT_EQ(target, (config::Settings{"http://x", true, "/a,/b", false}));
  EXPECT_THAT(capture->lines, IsEmpty());
}

}  // namespace
}  // namespace tunnelgauge::exporter
