/*
 * Tests the collection settings. DecodeSettings reads only its own keys from YAML. LoadConfigFile
 * fills the shared settings, falls back to DefaultSettings where the code shows it, and logs the
 * outcome. GetStatusPaths and GetIgnoreIndividuals choose between the command line, the file and
 * the defaults. A Capture writer installed as the logger records each entry as a level and a
 * message, so the tests can compare exact log output. The fixture resets the shared settings and
 * options and gives each test a fresh temporary directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "logger/logger.h"

namespace tunnelgauge::config {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// SetUp gives options.statusPaths this value; in ResolutionPrecedence a command-line value equal
// to it counts as no command-line value.
const std::string kDefaultPath = "/var/run/openvpn/status";

// Collects log entries as (LEVEL, message) pairs from the file form.
class Capture : public logger::Writer {
 public:
  utils::Result<std::size_t> Write(std::string_view bytes) override {
    std::lock_guard lock(mu);
    std::string line(bytes);
    // The level is the text between the first character and the first ']', and the message starts
    // after the first "]: "; one leading blank and the trailing newline are dropped.
    const auto close = line.find(']');
    const auto msg = line.find("]: ");
    std::string text = line.substr(msg + 3);
    if (text.starts_with(' ')) text.erase(0, 1);
    if (text.ends_with('\n')) text.pop_back();
    entries.emplace_back(line.substr(1, close - 1), text);
    return bytes.size();
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> entries;
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capture = std::make_shared<Capture>();
    logger::Init(capture, "debug");
    // settings and options are shared state read by the functions under test, so each test starts
    // from their empty forms.
    settings = Settings{};
    options = Options{};
    options.statusPaths = kDefaultPath;
    char tmpl[] = "/tmp/tg-config-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the created directory's name afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    settings = Settings{};
    options = Options{};
    std::filesystem::remove_all(dir);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  std::shared_ptr<Capture> capture;
  std::string dir;
};

TEST(DecodeSettingsTest, KeysOfThisRecordOnly) {
  const struct {
    std::string yaml;
    Settings want;
  } cases[] = {
      {"scrape_uri: http://h/x\ninsecure: yes\nstatus_paths: /a,/b\nignore_individuals: on\n",
       {"http://h/x", true, "/a,/b", true}},
      // The common record's keys, type errors included, are not this read's business.
      {"port: \"8080\"\nlog: 5\naddress: [x]\nstatus_paths: /a\n", {"", false, "/a", false}},
      {"Status_Paths: /x\nstatus-paths: /y\nstatuspaths: /z\n", {}},
      {"status_paths: 123\n", {"", false, "123", false}},
      {"status_paths: /a\nstatus_paths: /b\n", {"", false, "/b", false}},
      {"status_paths:\ninsecure: ~\n", {}},
  };
  // Keys match by exact name, and a duplicate key keeps its last value. A number is read as text
  // for status_paths, and an empty value or ~ leaves a field empty.
  for (const auto& c : cases) {
    Settings got;
    auto found = DecodeSettings(c.yaml, &got);
    ASSERT_TRUE(found.has_value()) << c.yaml << ": " << found.error().Text();
    EXPECT_EQ(got, c.want) << c.yaml;
  }

  Settings got;
  // Booleans accept yes and on but not 1, and the error names the line and the key; a sequence for
  // status_paths is also a type error.
  auto bad = DecodeSettings("status_paths: /a\ninsecure: 1\n", &got);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Text(), "line 2: cannot decode \"1\" as a boolean for key insecure");
  bad = DecodeSettings("status_paths: [/a, /b]\n", &got);
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().Text(), HasSubstr("for key status_paths"));
}

TEST_F(SettingsTest, LoadConfigFileFallsBackToDefaultsOnFailure) {
  const std::string missing = dir + "/missing.yaml";
  // A missing file is not a failure: the shared settings become DefaultSettings and one warning is
  // logged.
  auto status = LoadConfigFile(missing);
  EXPECT_TRUE(status.has_value());
  EXPECT_EQ(settings, DefaultSettings);
  EXPECT_THAT(capture->entries, ElementsAre(Pair("WARNING", "Config file " + missing +
                                                                " not found, using defaults")));

  const struct {
    std::string name;
    std::string yaml;
    std::string error;  // prefix of the returned error
  } failures[] = {
      {"syntax.yaml", "status_paths: /a\nx: [1\n", "line "},
      {"type.yaml", "status_paths: /a\nignore_individuals: maybe\n",
       "line 2: cannot decode \"maybe\" as a boolean for key ignore_individuals"},
      {"scalar.yaml", "just text\n", "line 1: cannot decode \"just text\" as a mapping"},
  };
  for (const auto& f : failures) {
    capture->entries.clear();
    // Cleared first so the later check proves the failed load itself reset settings to
    // DefaultSettings.
    settings = Settings{};
    const std::string path = write(f.name, f.yaml);
    status = LoadConfigFile(path);
    ASSERT_FALSE(status.has_value()) << f.name;
    EXPECT_THAT(status.error().Text(), StartsWith(f.error)) << f.name;
    // Nothing the failed decode had set survives.
    EXPECT_EQ(settings, DefaultSettings) << f.name;
    EXPECT_THAT(capture->entries, ElementsAre(Pair("ERROR", "Failed to parse config file " + path +
                                                                ": " + status.error().Text())))
        << f.name;
  }

  capture->entries.clear();
  settings = Settings{};
  // Passing a directory fails at the read, and that failure is logged as a read error rather than
  // a parse error.
  status = LoadConfigFile(dir);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Text(), "read " + dir + ": is a directory");
  EXPECT_EQ(settings, DefaultSettings);
  EXPECT_THAT(capture->entries,
              ElementsAre(Pair("ERROR", "Failed to read config file " + dir + ": read " + dir +
                                            ": is a directory")));
}

TEST_F(SettingsTest, LoadConfigFileSuccess) {
  const std::string good = write("good.yaml",
                                 "log:\n  level: info\nport: 9\nstatus_paths: /a, /b\n"
                                 "ignore_individuals: yes\nunknown_key: 1\n");
  ASSERT_TRUE(LoadConfigFile(good).has_value());
  // The common record's keys, such as log and port, and unknown keys are accepted without error;
  // the debug entry names only the paths and the switch.
  EXPECT_EQ(settings, (Settings{"", false, "/a, /b", true}));
  EXPECT_THAT(capture->entries,
              ElementsAre(Pair("INFO", "Loaded config from file: " + good),
                          Pair("DEBUG", "Config: StatusPaths=/a, /b, IgnoreIndividuals=true")));

  // An empty or comment-only file succeeds and leaves every field empty, not defaulted.
  for (std::string text : {"", "# nothing here\n"}) {
    settings = Settings{};
    ASSERT_TRUE(LoadConfigFile(write("empty.yaml", text)).has_value());
    EXPECT_EQ(settings, Settings{});
  }
}

// Each case sets the command-line options and the file's settings, then expects the chosen values
// and exactly two debug entries naming each value's source, paths first.
TEST_F(SettingsTest, ResolutionPrecedence) {
  const struct {
    std::string name;
    std::string cliPaths;
    bool cliIgnore;
    Settings file;
    std::vector<std::string> paths;
    std::string pathsMessage;
    bool ignore;
    std::string ignoreMessage;
  } cases[] = {
      {"nothing anywhere",
       kDefaultPath,
       false,
       {},
       {kDefaultPath},
       "Using default status paths: " + kDefaultPath,
       false,
       "Using default ignore_individuals: false"},
      {"file missing, so DefaultSettings",
       kDefaultPath,
       false,
       DefaultSettings,
       {kDefaultPath},
       "Using status paths from config file: " + kDefaultPath,
       false,
       "Using ignore_individuals from config file: false"},
      {"file paths and switch",
       kDefaultPath,
       false,
       {"", false, "/f1,/f2", true},
       {"/f1", "/f2"},
       "Using status paths from config file: /f1,/f2",
       true,
       "Using ignore_individuals from config file: true"},
      {"file switch without paths is ignored",
       kDefaultPath,
       false,
       {"", false, "", true},
       {kDefaultPath},
       "Using default status paths: " + kDefaultPath,
       false,
       "Using default ignore_individuals: false"},
      {"command line wins",
       "/c1, /c2",
       true,
       {"", false, "/f1", false},
       {"/c1", " /c2"},
       "Using status paths from command line: /c1, /c2",
       true,
       "Using ignore_individuals from command line: true"},
      {"empty pieces are kept",
       "/a,,/b,",
       false,
       {},
       {"/a", "", "/b", ""},
       "Using status paths from command line: /a,,/b,",
       false,
       "Using default ignore_individuals: false"},
      {"an empty command-line value is not the default",
       "",
       false,
       {"", false, "/f", false},
       {""},
       "Using status paths from command line: ",
       false,
       "Using ignore_individuals from config file: false"},
  };
  for (const auto& c : cases) {
    capture->entries.clear();
    options.statusPaths = c.cliPaths;
    options.ignoreIndividuals = c.cliIgnore;
    settings = c.file;
    // Paths are split on ',' without trimming or dropping pieces, so "/c1, /c2" keeps the blank
    // before "/c2" and "/a,,/b," gives four pieces.
    EXPECT_THAT(GetStatusPaths(), ElementsAreArray(c.paths)) << c.name;
    // The file's ignore_individuals is used only when the file also gives status paths, and a
    // command-line true overrides the file.
    EXPECT_EQ(GetIgnoreIndividuals(), c.ignore) << c.name;
    EXPECT_THAT(capture->entries,
                ElementsAre(Pair("DEBUG", c.pathsMessage), Pair("DEBUG", c.ignoreMessage)))
        << c.name;
  }
}

}  // namespace
}  // namespace tunnelgauge::config
