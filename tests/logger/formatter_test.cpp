/*
 * Checks the log line formatters by comparing whole output strings for entries built at one fixed
 * instant. It covers the file-form Formatter, the RFC3339Nano and TimeText time renderers, and the
 * plain and terminal variants of StartupFormatter. Zones come from Fixed, so results never depend
 * on the host's zone. StartupFormatter takes a callback that picks the terminal variant; the last
 * test shows it is asked only at the first entry and that choice is kept.
 */
#include "logger/formatter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "logger/startup_formatter.h"

namespace tunnelgauge::logger {
namespace {

using namespace std::chrono_literals;

// 2025-01-02T03:04:05.5 at +08:00.
const TimePoint kTime =
    std::chrono::sys_days{std::chrono::year{2025} / 1 / 1} + 19h + 4min + 5s + 500ms;

// Returns a lookup that ignores the time and always answers the same offset, in seconds east of
// UTC, and abbreviation, captured by value. With Fixed(8 * 3600, "CST"), 19:04:05.5 UTC on 1
// January shows as 03:04:05.5 on 2 January.
ZoneLookup Fixed(int offset, std::string abbreviation = "") {
  return [=](TimePoint) { return Zone{offset, abbreviation}; };
}

// The only change from a default Formatter is the +08:00 zone, so kTime prints as
// 2025-01-02T03:04:05.5+08:00 on any machine.
Formatter FileForm() {
  Formatter f;
  f.zone = Fixed(8 * 3600, "CST");
  return f;
}

// The default caller makes file lines carry "[/src/server/server.cpp:210]"; std::nullopt drops
// that bracket and leaves only the colon.
Entry At(Level level, std::string_view message, Fields fields = {},
         std::optional<Caller> caller = Caller{"/src/server/server.cpp", 210}) {
  return Entry{kTime, level, message, std::move(fields), std::move(caller)};
}

// File lines keep fields in the order given and write only string, time, bool and 64-bit integer
// fields, dropping errors, doubles, 32-bit integers and empty values. The message follows two
// spaces later, so no fields gives "]:  message". A message is copied as is: its own trailing
// newline plus the template's leaves an empty line, and placeholder-like text is not substituted.
TEST(FormatterTest, FileLines) {
  const struct {
    const char* name;
    Entry entry;
    std::string line;
  } cases[] = {
      {"plain", At(Level::Info, "Server is running on 127.0.0.1:8080"),
       "[INFO] 2025-01-02T03:04:05.5+08:00  [/src/server/server.cpp:210]:  Server is running on "
       "127.0.0.1:8080\n"},
      {"fields of unwritten kinds are left out",
       At(Level::Error, "Failed to encode healthz response",
          {{"method", std::string("GET")},
           {"error", utils::Error("broken pipe")},
           {"path", std::string("/healthz")}}),
       "[ERROR] 2025-01-02T03:04:05.5+08:00  [/src/server/server.cpp:210]: method=GET "
       "path=/healthz  Failed to encode healthz response\n"},
      {"every written kind",
       At(Level::Debug, "m",
          {{"s", std::string("a b")},
           {"t", kTime},
           {"yes", true},
           {"n", std::int64_t{-42}},
           {"f", 1.5},
           {"small", std::int32_t{7}},
           {"none", std::monostate{}}}),
       "[DEBUG] 2025-01-02T03:04:05.5+08:00  [/src/server/server.cpp:210]: s=a b "
       "t=2025-01-02 03:04:05.5 +0800 CST yes=true n=-42  m\n"},
      {"trailing newline gives an empty line", At(Level::Info, "version: 1.0.0\n"),
       "[INFO] 2025-01-02T03:04:05.5+08:00  [/src/server/server.cpp:210]:  version: 1.0.0\n\n"},
      {"no caller", At(Level::Warning, "careful", {}, std::nullopt),
       "[WARNING] 2025-01-02T03:04:05.5+08:00  :  careful\n"},
      {"level without a name", At(static_cast<Level>(9), "odd"),
       "[UNKNOWN] 2025-01-02T03:04:05.5+08:00  [/src/server/server.cpp:210]:  odd\n"},
      {"placeholders in the message stay",
       At(Level::Info, "%levelname% %time% %message% %extends% [%filename%:%lineno%]",
          {{"k", std::string("v")}}, std::nullopt),
       "[INFO] 2025-01-02T03:04:05.5+08:00  : k=v  %levelname% %time% %message% %extends% "
       "[%filename%:%lineno%]\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileForm().Format(c.entry), c.line) << c.name;
  }
}

TEST(FormatterTest, TimeForms) {
  // RFC3339Nano writes Z for a zero offset, ±hh:mm otherwise; TimeText writes ±hhmm and the
  // abbreviation, or the numeric offset again when it is empty. Both trim trailing zeros from the
  // fraction (100ms gives .1) and omit a zero fraction. -05:30 moves midnight on 4 March back to
  // 18:30 on 3 March, and one nanosecond before the epoch is 23:59:59.999999999, not rounded up.
  const auto midnight = std::chrono::sys_days{std::chrono::year{2025} / 3 / 4};
  // The zone as plain fields: g++ 12 misreports a std::string member of a table entry as
  // uninitialised at -O3.
  const struct {
    TimePoint time;
    int offset;
    const char* abbreviation;
    std::string rfc3339;
    std::string text;
  } cases[] = {
      {midnight, 0, "UTC", "2025-03-04T00:00:00Z", "2025-03-04 00:00:00 +0000 UTC"},
      {midnight + 123456789ns, 0, "", "2025-03-04T00:00:00.123456789Z",
       "2025-03-04 00:00:00.123456789 +0000 +0000"},
      {midnight + 100ms, -(5 * 3600 + 30 * 60), "X", "2025-03-03T18:30:00.1-05:30",
       "2025-03-03 18:30:00.1 -0530 X"},
      {midnight + 10us, 3600, "CET", "2025-03-04T01:00:00.00001+01:00",
       "2025-03-04 01:00:00.00001 +0100 CET"},
      {TimePoint{} - 1ns, 0, "UTC", "1969-12-31T23:59:59.999999999Z",
       "1969-12-31 23:59:59.999999999 +0000 UTC"},
  };
  for (const auto& c : cases) {
    const Zone zone{c.offset, c.abbreviation};
    EXPECT_EQ(RFC3339Nano(c.time, zone), c.rfc3339);
    EXPECT_EQ(TimeText(c.time, zone), c.text);
  }
}

// The plain variant writes "level=<lower-case name> msg=...", with "unknown" for an unnamed value.
// The message stays bare for text like a-b._/@^+Z9 and is quoted when it holds spaces or control
// characters, escaping quote, backslash, tab and newline; an empty message leaves msg out. Fields
// follow sorted by key, errors included, and a time is quoted because its TimeText form has
// spaces.
TEST(StartupFormatterTest, PlainLines) {
  StartupFormatter plain([] { return false; }, Fixed(8 * 3600, "CST"));
  const struct {
    Entry entry;
    std::string line;
  } cases[] = {
      {At(Level::Info, "Use default config"), "level=info msg=\"Use default config\"\n"},
      {At(Level::Warning, "a-b._/@^+Z9"), "level=warning msg=a-b._/@^+Z9\n"},
      {At(Level::Info, "tunnelgauge version: 1.0.0\n"),
       "level=info msg=\"tunnelgauge version: 1.0.0\\n\"\n"},
      {At(Level::Error, "say \"hi\"\t\\"), "level=error msg=\"say \\\"hi\\\"\\t\\\\\"\n"},
      {At(Level::Info, ""), "level=info\n"},
      {At(Level::Debug, "m",
          {{"zeta", std::string("x y")},
           {"alpha", std::int64_t{2}},
           {"err", utils::Error("open x: denied")},
           {"t", kTime},
           {"ok", true}}),
       "level=debug msg=m alpha=2 err=\"open x: denied\" ok=true "
       "t=\"2025-01-02 03:04:05.5 +0800 CST\" zeta=\"x y\"\n"},
      {At(static_cast<Level>(-1), "x"), "level=unknown msg=x\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain.Format(c.entry), c.line);
  }
}

// The terminal variant shows four coloured upper-case letters (UNKN in cyan for an unnamed value),
// drops a trailing newline and pads the message to 44 characters counted by code point: "größe" is
// 5 characters in 7 bytes and gets 39 spaces. Longer messages stay whole. A space follows, then "
// key=value" per field, sorted, keys in the level's colour.
TEST(StartupFormatterTest, TerminalLines) {
  StartupFormatter terminal([] { return true; }, Fixed(0));
  const std::string longMessage(50, 'm');  // entries only view their message
  const struct {
    Entry entry;
    std::string line;
  } cases[] = {
      {At(Level::Info, "ready"), "\x1b[36mINFO\x1b[0m ready" + std::string(39, ' ') + " \n"},
      {At(Level::Warning, "ready\n"), "\x1b[33mWARN\x1b[0m ready" + std::string(39, ' ') + " \n"},
      {At(Level::Error, "bad", {{"b", std::string("x y")}, {"a", true}}),
       "\x1b[31mERRO\x1b[0m bad" + std::string(41, ' ') +
           "  \x1b[31ma\x1b[0m=true \x1b[31mb\x1b[0m=\"x y\"\n"},
      {At(Level::Debug, longMessage), "\x1b[37mDEBU\x1b[0m " + std::string(50, 'm') + " \n"},
      {At(static_cast<Level>(7), "größe"),
       "\x1b[36mUNKN\x1b[0m größe" + std::string(39, ' ') + " \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal.Format(c.entry), c.line);
  }
}

TEST(StartupFormatterTest, VariantIsChosenOnceAtTheFirstEntry) {
  int asked = 0;
  bool answer = false;
  StartupFormatter f([&] {
    ++asked;
    return answer;
  });
  EXPECT_EQ(f.Format(At(Level::Info, "one")), "level=info msg=one\n");
  // The second line stays plain although the callback would now answer true, and the callback has
  // run once.
  answer = true;
  EXPECT_EQ(f.Format(At(Level::Info, "two")), "level=info msg=two\n");
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace tunnelgauge::logger
