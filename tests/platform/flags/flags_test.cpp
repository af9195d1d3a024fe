/*
 * Checks the command-line flag parser against the program's own option set. Each parse case builds
 * a fresh Program, whose Parser stores into a Cells struct, and the result is compared either with
 * an exact error text or with Defaults() as changed by the case's lambda. The help tests render
 * WriteHelp at fixed and odd widths to check the two-column layout, word wrapping and the width
 * read from COLUMNS. ParseInt and ParseDuration are tested on their own with tables of accepted
 * values and of rejected texts with their messages.
 */
#include "platform/flags/flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

namespace tunnelgauge::platform::flags {
namespace {

using namespace std::chrono_literals;

// One field per registered option. The defaulted == lets a whole parse result be checked in one
// EXPECT_EQ, and PrintTo gives gtest a readable form when they differ.
struct Cells {
  std::string scrapeUri;
  bool insecure = false;
  std::string statusPaths;
  bool ignoreIndividuals = false;
  std::string config;
  std::chrono::nanoseconds interval{0};
  std::int64_t size = 0;
  bool useRatelimit = false;
  bool operator==(const Cells&) const = default;
};

// Found by gtest through argument-dependent lookup because it sits in the same namespace as Cells.
// The interval is printed as a raw nanosecond count.
void PrintTo(const Cells& c, std::ostream* os) {
  *os << "{scrapeUri=" << c.scrapeUri << " insecure=" << c.insecure
      << " statusPaths=" << c.statusPaths << " ignoreIndividuals=" << c.ignoreIndividuals
      << " config=" << c.config << " interval=" << c.interval.count() << "ns size=" << c.size
      << " useRatelimit=" << c.useRatelimit << "}";
}

// The registration defaults in their parsed form: "1s" becomes 1s and "100" becomes 100. Options
// registered without a default (scrape_uri and the bools) keep their zero values. If a default
// text in Program changes, this must change with it.
Cells Defaults() {
  Cells c;
  c.statusPaths = "/var/run/openvpn/status";
  c.config = "/etc/kelo-exporter/tunnelgauge.yaml";
  c.interval = 1s;
  c.size = 100;
  return c;
}

// A parser with the program's options, registered in the program's order; the help action only
// counts, so that a test can see the parse go on or stop.
class Program {
 public:
  // A short name of 0 means the option has none. Defaults are given as text and only reach the
  // cells during Parse: the help test shows that a parse stopped by help leaves config empty.
  Program() {
    parser.String("scrape_uri", 's', "Scrape URI", &cells.scrapeUri);
    parser.Bool("insecure", 0, "Ignore server certificate if using https, Default: false.",
                &cells.insecure);
    parser.String("openvpn.status_paths", 0,
                  "Paths at which OpenVPN places its status files (comma separated)",
                  &cells.statusPaths, "/var/run/openvpn/status");
    parser.Bool("ignore.individuals", 0, "If ignoring metrics for individuals",
                &cells.ignoreIndividuals);
    parser.String("config", 'c', "Configuration file", &cells.config,
                  "/etc/kelo-exporter/tunnelgauge.yaml");
    parser.Duration("rate_limit_interval", 0, "rate limit interval", &cells.interval, "1s");
    parser.Int("rate_limit_size", 0, "rate limit size", &cells.size, "100");
    parser.Bool("use_ratelimit", 0, "use rate limit", &cells.useRatelimit);
    // Counting instead of exiting lets a test see both that help ran and that Parse returned
    // afterwards.
    parser.SetHelpAction([this] { ++helpCalls; });
  }
  // The first string is the program name used in the "usage:" line, and the second is the
  // description printed below it.
  Parser parser{"tunnelgauge", "Tunnelgauge for Prometheus"};
  Cells cells;
  int helpCalls = 0;
};

// A null change means the expected cells are exactly Defaults().
struct ParseCase {
  std::vector<std::string> args;
  std::string error;                             // empty: the parse succeeds
  std::function<void(Cells&)> change = nullptr;  // applied to the defaults
};

// Error rules shown by the table: a value-taking flag never takes a following word that starts
// with '-', and a short flag rejects "=value". "-h" is not a short name for help, and "--no-" only
// works on bool flags. Once a word that is not a flag appears, it and every later word are
// reported rather than parsed, as the parser split them: "-sc" becomes "-s -c" and "--no-x=1"
// becomes "--no-x 1". One leftover word gives the singular "argument" message and several give
// "arguments".
TEST(Parse, StoresValuesOrFailsWithExactText) {
  // Success rules shown by the table: "=" splits only at its first occurrence, a later flag
  // overrides an earlier one, and "--" after --config lets "-x" be taken as the value.
  // "--no-insecure" undoes "--insecure". "010" is octal, so it becomes 8. Lone "-" and "--" are
  // accepted and have no effect.
  const std::vector<ParseCase> cases = {
      {{}, ""},
      {{"-c", "/x.yaml"}, "", [](Cells& c) { c.config = "/x.yaml"; }},
      {{"--config", "/x.yaml"}, "", [](Cells& c) { c.config = "/x.yaml"; }},
      {{"--config=/x.yaml"}, "", [](Cells& c) { c.config = "/x.yaml"; }},
      {{"--config=a=b"}, "", [](Cells& c) { c.config = "a=b"; }},
      {{"--config="}, "", [](Cells& c) { c.config = ""; }},
      {{"--config", "/a", "-c", "/b"}, "", [](Cells& c) { c.config = "/b"; }},
      {{"--config", "--", "-x"}, "", [](Cells& c) { c.config = "-x"; }},
      {{"-s", "http://h/m", "--insecure", "--ignore.individuals", "--use_ratelimit",
        "--openvpn.status_paths", "a,,b"},
       "",
       [](Cells& c) {
         c.scrapeUri = "http://h/m";
         // The chained assignment sets all three bool flags to true.
         c.insecure = c.ignoreIndividuals = c.useRatelimit = true;
         c.statusPaths = "a,,b";
       }},
      {{"--insecure", "--no-insecure"}, ""},
      {{"--rate_limit_size=010"}, "", [](Cells& c) { c.size = 8; }},
      {{"--rate_limit_size=-5"}, "", [](Cells& c) { c.size = -5; }},
      {{"--rate_limit_interval", "1m30s"}, "", [](Cells& c) { c.interval = 90s; }},
      {{"-", "--"}, ""},
      {{"-h"}, "unknown short flag '-h'"},
      {{"-\xc3\xa9"}, "unknown short flag '-\xc3\xa9'"},
      {{"--bogus"}, "unknown long flag '--bogus'"},
      {{"--no-bogus"}, "unknown long flag '--no-bogus'"},
      {{"--no-config"}, "unknown long flag '--no-config'"},
      {{"--=x"}, "unknown long flag '--'"},
      {{"--config"}, "expected argument for flag '--config'"},
      {{"--config", "--insecure"}, "expected argument for flag '--config'"},
      {{"-c=/x.yaml"}, "expected argument for flag '-c'"},
      {{"-sc", "x"}, "expected argument for flag '-s'"},
      {{"--rate_limit_size", "-5"}, "expected argument for flag '--rate_limit_size'"},
      {{"--rate_limit_size=abc"}, "invalid integer \"abc\""},
      {{"--rate_limit_interval=5x"}, "unknown unit \"x\" in duration \"5x\""},
      {{"--insecure=true"}, "unexpected argument 'true'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{""}, "unexpected argument ''"},
      {{"--", "--insecure"}, "unexpected argument '--insecure'"},
      {{"stray", "--config", "/x.yaml"}, "unexpected arguments 'stray --config /x.yaml'"},
      {{"--insecure", "a", "-sc", "--no-x=1"}, "unexpected arguments 'a -s -c --no-x 1'"},
  };
  for (const auto& tc : cases) {
    // Prints the argument list so that a failure names its case.
    SCOPED_TRACE(::testing::PrintToString(tc.args));
    // A fresh Program per case, so no case sees cells or help counts left behind by an earlier
    // one.
    Program program;
    auto result = program.parser.Parse(tc.args);
    if (!tc.error.empty()) {
      // Error cases check only the message, not what was stored before the failure.
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().Text(), tc.error);
      continue;
    }
    ASSERT_TRUE(result) << result.error().Text();
    Cells expected = Defaults();
    if (tc.change) tc.change(expected);
    EXPECT_EQ(program.cells, expected);
    // No accepted case may reach the help action.
    EXPECT_EQ(program.helpCalls, 0);
  }
}

// "--help" ends the run as a success, so a later "--bogus" is never seen. "--no-help" also counts
// as asking for help.
TEST(Parse, HelpWritesToStandardErrorAndStopsTheRun) {
  const std::vector<std::vector<std::string>> helpRuns = {
      {"--help"}, {"--insecure", "--help", "--bogus"}, {"--no-help"}};
  for (const auto& args : helpRuns) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Program program;
    ::testing::internal::CaptureStderr();
    auto result = program.parser.Parse(args);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result);
    EXPECT_EQ(program.helpCalls, 1);
    EXPECT_THAT(err, ::testing::StartsWith("usage: tunnelgauge [<flags>]\n"));
    // The run stopped at the help: no defaults were stored.
    EXPECT_EQ(program.cells.config, "");
  }

  // Order matters: an unknown flag before "--help" fails first, and nothing is written.
  Program program;
  ::testing::internal::CaptureStderr();
  auto result = program.parser.Parse({"--bogus", "--help"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Text(), "unknown long flag '--bogus'");
  EXPECT_EQ(program.helpCalls, 0);
}

// Renders help at a given width from a freshly registered Program.
std::string Help(int width) {
  Program program;
  std::ostringstream out;
  program.parser.WriteHelp(out, width);
  return out.str();
}

// The help text sits in a column starting at 19 characters. A left cell that fits, like "
// --use_ratelimit  " at exactly 19, shares the line with it. A longer left cell is written whole
// with two trailing spaces, and the text moves to the next line, indented. Defaults follow "=",
// with strings quoted and numbers and durations bare. An option without a default shows its
// upper-cased name, and bools show no "=". "--help" comes first, then the options in registration
// order.
TEST(Help, LayoutAt80Columns) {
  EXPECT_EQ(Help(80),
            "usage: tunnelgauge [<flags>]\n"
            "\n"
            "Tunnelgauge for Prometheus\n"
            "\n"
            "Flags:\n"
            "  --help           Show help.\n"
            "  -s, --scrape_uri=SCRAPE_URI  \n"
            "                   Scrape URI\n"
            "  --insecure       Ignore server certificate if using https, Default: false.\n"
            "  --openvpn.status_paths=\"/var/run/openvpn/status\"  \n"
            "                   Paths at which OpenVPN places its status files (comma\n"
            "                   separated)\n"
            "  --ignore.individuals  \n"
            "                   If ignoring metrics for individuals\n"
            "  -c, --config=\"/etc/kelo-exporter/tunnelgauge.yaml\"  \n"
            "                   Configuration file\n"
            "  --rate_limit_interval=1s  \n"
            "                   rate limit interval\n"
            "  --rate_limit_size=100  \n"
            "                   rate limit size\n"
            "  --use_ratelimit  use rate limit\n");
}

// At 40 columns only the right column wraps, between words: 19 spaces plus "certificate if using"
// is 39. Left cells wider than the width are still written on one line.
TEST(Help, LayoutAt40Columns) {
  EXPECT_EQ(Help(40),
            "usage: tunnelgauge [<flags>]\n"
            "\n"
            "Tunnelgauge for Prometheus\n"
            "\n"
            "Flags:\n"
            "  --help           Show help.\n"
            "  -s, --scrape_uri=SCRAPE_URI  \n"
            "                   Scrape URI\n"
            "  --insecure       Ignore server\n"
            "                   certificate if using\n"
            "                   https, Default:\n"
            "                   false.\n"
            "  --openvpn.status_paths=\"/var/run/openvpn/status\"  \n"
            "                   Paths at which\n"
            "                   OpenVPN places its\n"
            "                   status files (comma\n"
            "                   separated)\n"
            "  --ignore.individuals  \n"
            "                   If ignoring metrics\n"
            "                   for individuals\n"
            "  -c, --config=\"/etc/kelo-exporter/tunnelgauge.yaml\"  \n"
            "                   Configuration file\n"
            "  --rate_limit_interval=1s  \n"
            "                   rate limit interval\n"
            "  --rate_limit_size=100  \n"
            "                   rate limit size\n"
            "  --use_ratelimit  use rate limit\n");
}

// Splits on any run of whitespace, so the joins and indents added by wrapping do not count.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// At widths of 0 and -7, every line with more than one word fails the check, which forces one word
// per line everywhere except left cells. The "usage: " prefix is removed before counting words, so
// that prefix and the program name may stay together past the width.
TEST(Help, WrapsWithinWidthAndOnlyBetweenWords) {
  const std::string longest = "Paths at which OpenVPN places its status files (comma separated)";
  for (int width : {80, 40, 31, 22, 0, -7}) {
    SCOPED_TRACE(width);
    const std::string help = Help(width);
    std::istringstream in(help);
    std::string text;  // the help text of the status paths entry, lines joined
    bool inEntry = false;
    for (std::string line; std::getline(in, line);) {
      // Left cells are written whole; every other line keeps to the width, unless it holds a
      // single word that cannot be broken.
      const bool leftCell = line.starts_with("  -");
      const std::string wrapped = line.starts_with("usage: ") ? line.substr(7) : line;
      // Blank lines and single-word lines are exempt, because a word is never broken.
      if (!leftCell && Words(wrapped).size() > 1) {
        EXPECT_LE(static_cast<int>(line.size()), width) << line;
      }
      // Each left cell decides whether the lines after it belong to the status paths entry, until
      // the next left cell.
      if (leftCell) inEntry = line.find("status_paths") != std::string::npos;
      if (inEntry && !leftCell) text += line + " ";
    }
    // Comparing word sequences proves that wrapping neither dropped, repeated nor split any word.
    EXPECT_EQ(Words(text), Words(longest));
  }
}

// Integers with a leading '+' and negative integers are taken as they are. Any other text falls
// back to the width seen with COLUMNS unset. The caller's COLUMNS is restored at the end so other
// tests are unaffected.
TEST(Help, WidthComesFromColumns) {
  const char* saved = std::getenv("COLUMNS");
  const std::string savedValue = saved ? saved : "";
  unsetenv("COLUMNS");
  const int fallback = Parser::HelpWidth();
  for (const auto& [value, width] : std::vector<std::pair<const char*, int>>{{"55", 55},
                                                                             {"+30", 30},
                                                                             {"-3", -3},
                                                                             {"abc", fallback},
                                                                             {"5x", fallback},
                                                                             {"", fallback},
                                                                             {"+-3", fallback}}) {
    setenv("COLUMNS", value, 1);
    EXPECT_EQ(Parser::HelpWidth(), width) << value;
  }
  if (saved) {
    setenv("COLUMNS", savedValue.c_str(), 1);
  } else {
    unsetenv("COLUMNS");
  }
}

// Prefixes choose the base: a leading 0 means octal, and 0o, 0x and 0b work in either case.
// Underscores are allowed only in prefixed or leading-zero numbers, between digits. Both INT64_MIN
// forms work because the magnitude 2^63 is accepted when negated.
TEST(ParseInt, Converts) {
  const std::vector<std::pair<std::string, std::int64_t>> good = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"010", 8},
      {"-010", -8},
      {"00", 0},
      {"0o17", 15},
      {"0O17", 15},
      {"0x1F", 31},
      {"0Xff", 255},
      {"0b101", 5},
      {"0x1_F", 31},
      {"0_7", 7},
      {"0b1_0_1", 5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-0x8000000000000000", INT64_MIN},
  };
  for (const auto& [text, value] : good) {
    auto result = ParseInt(text);
    ASSERT_TRUE(result) << text << ": " << result.error().Text();
    EXPECT_EQ(*result, value) << text;
  }

  // Syntax is checked over the whole text first: "99999999999999999999x" is reported as invalid,
  // not out of range. Only well-formed text too large for int64 gets the range message. "0x_1"
  // fails while "0_7" passes, so an underscore may not follow the x prefix.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "invalid integer \"\""},
      {"-", "invalid integer \"-\""},
      {"abc", "invalid integer \"abc\""},
      {" 1", "invalid integer \" 1\""},
      {"1.5", "invalid integer \"1.5\""},
      {"1_000", "invalid integer \"1_000\""},
      {"0x", "invalid integer \"0x\""},
      {"0x_1", "invalid integer \"0x_1\""},
      {"0x1__F", "invalid integer \"0x1__F\""},
      {"0x1F_", "invalid integer \"0x1F_\""},
      {"08", "invalid integer \"08\""},
      {"0b2", "invalid integer \"0b2\""},
      {"+-1", "invalid integer \"+-1\""},
      {"99999999999999999999x", "invalid integer \"99999999999999999999x\""},
      {"9223372036854775808", "integer \"9223372036854775808\" out of range"},
      {"-9223372036854775809", "integer \"-9223372036854775809\" out of range"},
      {"99999999999999999999", "integer \"99999999999999999999\" out of range"},
      {"0x10000000000000000", "integer \"0x10000000000000000\" out of range"},
  };
  for (const auto& [text, error] : bad) {
    auto result = ParseInt(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().Text(), error);
  }
}

// Units are ns, us or the micro sign with s, ms, s, m and h. A fraction may omit the digits on
// either side of the dot, a sign is allowed only at the front, and a bare "0" needs no unit. For
// the maximum, 2562047h is 9223369200s, 47m adds 2820s, and 16.854775807s brings the total to
// 9223372036.854775807s, which is exactly INT64_MAX nanoseconds.
TEST(ParseDuration, Converts) {
  const std::vector<std::pair<std::string, std::chrono::nanoseconds>> good = {
      {"0", 0ns},
      {"-0", 0ns},
      {"1s", 1s},
      {"1m30s", 90s},
      {"1.5h", 90min},
      {".5s", 500ms},
      {"5.s", 5s},
      {"-1.5ms", -1500us},
      {"+2h", 2h},
      {"1us", 1us},
      {"1\u00b5s", 1us},
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"0.000000001s", 1ns},
      {"2562047h47m16.854775807s", std::chrono::nanoseconds(INT64_MAX)},
      {"-2562047h47m16.854775808s", std::chrono::nanoseconds(INT64_MIN)},
  };
  for (const auto& [text, value] : good) {
    auto result = ParseDuration(text);
    ASSERT_TRUE(result) << text << ": " << result.error().Text();
    EXPECT_EQ(result->count(), value.count()) << text;
  }

  // Any run of non-digits after a number is read as its unit, trailing space included. Digits
  // after the last unit give "missing unit". The range check applies to the running sum as well as
  // to each term: two INT64_MAX ns terms fail together. The negative side reaches one nanosecond
  // further than the positive side.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "invalid duration \"\""},
      {"-", "invalid duration \"-\""},
      {"s", "invalid duration \"s\""},
      {".s", "invalid duration \".s\""},
      {"1s ", "unknown unit \"s \" in duration \"1s \""},
      {"5", "missing unit in duration \"5\""},
      {"1s5", "missing unit in duration \"1s5\""},
      {"5x", "unknown unit \"x\" in duration \"5x\""},
      {"1d", "unknown unit \"d\" in duration \"1d\""},
      {"2562047h47m16.854775808s", "duration \"2562047h47m16.854775808s\" out of range"},
      {"9999999999h", "duration \"9999999999h\" out of range"},
      {"99999999999999999999ns", "duration \"99999999999999999999ns\" out of range"},
      {"9223372036854775807ns9223372036854775807ns",
       "duration \"9223372036854775807ns9223372036854775807ns\" out of range"},
  };
  for (const auto& [text, error] : bad) {
    auto result = ParseDuration(text);
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error().Text(), error);
  }
}

}  // namespace
}  // namespace tunnelgauge::platform::flags
