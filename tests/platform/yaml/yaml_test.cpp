/*
 * Tests Decode, which parses YAML text and writes values into caller variables described by a
 * Fields builder. Record starts with non-zero presets, so a test can see which fields a document
 * left alone. fieldsOf binds the Record's fields, including a nested mapping under "sub". The
 * cases pin integer, boolean, text and duration conversion, null handling, error messages that
 * name the line, value and key, the handling of multiple documents and duplicate keys, and limits
 * on size, nesting and node count.
 */
#include "platform/yaml/yaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace tunnelgauge::platform::yaml {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A field still at its preset shows its key was absent; a zero or empty value shows a null was
// decoded into it.
struct Record {
  std::string text = "preset";
  bool flag = true;
  std::int64_t num = -1;
  std::chrono::nanoseconds dur = 1ns;
  std::string subText = "preset";
  std::int64_t subNum = -1;
  bool operator==(const Record&) const = default;
};

// Stands in for the real duration parser: the layer only has to hand the text over.
utils::Result<std::chrono::nanoseconds> fakeDuration(std::string_view text) {
  // Only "90m" parses, so a successful non-numeric duration proves the text went through this
  // parser.
  if (text == "90m") return std::chrono::nanoseconds(90min);
  return utils::Fail("bad duration");
}

// Stores pointers into r, so r must outlive the decode. The nested Fields give sub's keys the
// paths "sub.a" and "sub.b" in errors.
Fields fieldsOf(Record& r) {
  Fields f;
  f.Text("text", &r.text)
      .Bool("flag", &r.flag)
      .Int("num", &r.num)
      .Duration("dur", &r.dur, fakeDuration)
      .Mapping("sub", Fields().Text("a", &r.subText).Int("b", &r.subNum));
  return f;
}

// The bool result says whether a document was found.
utils::Result<bool> decode(std::string_view text, Record& r) { return Decode(text, fieldsOf(r)); }

template <class T>
struct Case {
  std::string yaml;
  T want;
};

// Accepted forms include a sign, 0x, 0o, a leading 0 for octal, 0b and underscores. Floats are
// truncated toward zero: 9090.7 gives 9090, -2.9 gives -2 and .5 gives 0. Every null spelling
// gives 0.
TEST(DecodeTest, Integers) {
  const std::vector<Case<std::int64_t>> cases = {
      {"num: 8080", 8080},
      {"num: -42", -42},
      {"num: +7", 7},
      {"num: 0x1F", 31},
      {"num: -0x10", -16},
      {"num: 0o17", 15},
      {"num: 017", 15},
      {"num: 0b101", 5},
      {"num: 1_000_000", 1000000},
      {"num: 0", 0},
      {"num: 9090.7", 9090},
      {"num: -2.9", -2},
      {"num: 6.048e14", 604800000000000},
      {"num: .5", 0},
      {"num: 9223372036854775807", INT64_MAX},
      {"num: -9223372036854775808", INT64_MIN},
      {"num:", 0},
      {"num: ~", 0},
      {"num: null", 0},
      {"num: Null", 0},
      {"num: NULL", 0},
      {"num: !!int 12", 12},
  };
  for (const auto& c : cases) {
    Record r;
    auto got = decode(c.yaml, r);
    ASSERT_TRUE(got.has_value()) << c.yaml << ": " << got.error().Text();
    EXPECT_EQ(r.num, c.want) << c.yaml;
  }
}

TEST(DecodeTest, Booleans) {
  // Each truthy word is accepted in lower case, capitalised or all upper case. The flag is cleared
  // first so a true result can be seen.
  for (std::string w : {"true", "True", "TRUE", "yes", "Yes", "YES", "y", "Y", "on", "On", "ON"}) {
    Record r;
    r.flag = false;
    ASSERT_TRUE(decode("flag: " + w, r).has_value()) << w;
    EXPECT_TRUE(r.flag) << w;
  }
  for (std::string w :
       {"false", "False", "FALSE", "no", "No", "NO", "n", "N", "off", "Off", "OFF", "", "~"}) {
    Record r;
    ASSERT_TRUE(decode("flag: " + w, r).has_value()) << w;
    EXPECT_FALSE(r.flag) << w;
  }
}

// Plain scalars are kept exactly as typed and not reinterpreted: "nUll" is not a null spelling,
// and "1.50" keeps its trailing zero. Quotes are removed, a null gives an empty text, and a
// literal block keeps its newlines.
TEST(DecodeTest, TextIsTheScalarAsWritten) {
  const std::vector<Case<std::string>> cases = {
      {"text: 10MB", "10MB"},
      {"text: 10", "10"},
      {"text: 1.50", "1.50"},
      {"text: 0x1F", "0x1F"},
      {"text: yes", "yes"},
      {"text: nUll", "nUll"},
      {"text: 127.0.0.1", "127.0.0.1"},
      {"text: '8080'", "8080"},
      {"text: \"~\"", "~"},
      {"text: ''", ""},
      {"text:", ""},
      {"text: ~", ""},
      {"text: |\n  two\n  lines\n", "two\nlines\n"},
  };
  for (const auto& c : cases) {
    Record r;
    ASSERT_TRUE(decode(c.yaml, r).has_value()) << c.yaml;
    EXPECT_EQ(r.text, c.want) << c.yaml;
  }
}

TEST(DecodeTest, Durations) {
  // Numeric scalars, including exponent forms, are taken directly as nanoseconds. Other text,
  // quoted or not, is passed to the parser. A null gives zero.
  const std::vector<Case<std::chrono::nanoseconds>> cases = {
      {"dur: 604800000000000", 168h},
      {"dur: 6.048e14", 168h},
      {"dur: -5", -5ns},
      {"dur: 90m", 90min},
      {"dur: '90m'", 90min},
      {"dur:", 0ns},
      {"dur: ~", 0ns},
  };
  for (const auto& c : cases) {
    Record r;
    auto got = decode(c.yaml, r);
    ASSERT_TRUE(got.has_value()) << c.yaml << ": " << got.error().Text();
    EXPECT_EQ(r.dur, c.want) << c.yaml;
  }
}

TEST(DecodeTest, TypeErrorsNameLineValueAndKey) {
  // Only the start of each message is compared. A quoted scalar is refused for an integer or a
  // boolean even when its content would parse. A value one past either end of the int64 range
  // fails, and "09" is not valid octal. A document whose top level is not a mapping fails without
  // naming a key.
  const std::vector<Case<std::string>> cases = {
      {"text: a\nnum: \"8080\"",
       "line 2: cannot decode \"8080\" (a quoted text) as an integer for key num"},
      {"num: '5'", "line 1: cannot decode \"5\" (a quoted text) as an integer for key num"},
      {"num: abc", "line 1: cannot decode \"abc\" as an integer for key num"},
      {"num: true", "line 1: cannot decode \"true\" as an integer for key num"},
      {"num: 9223372036854775808", "line 1: cannot decode \"9223372036854775808\" as an integer"},
      {"num: -9223372036854775809", "line 1: cannot decode \"-9223372036854775809\" as an integer"},
      {"num: 1e30", "line 1: cannot decode \"1e30\" as an integer"},
      {"num: .inf", "line 1: cannot decode \".inf\" as an integer"},
      {"num: _1", "line 1: cannot decode \"_1\" as an integer"},
      {"num: 0x", "line 1: cannot decode \"0x\" as an integer"},
      {"num: 09", "line 1: cannot decode \"09\" as an integer"},
      {"num: [1]", "line 1: cannot decode a sequence as an integer for key num"},
      {"flag: TrUe", "line 1: cannot decode \"TrUe\" as a boolean for key flag"},
      {"flag: 1", "line 1: cannot decode \"1\" as a boolean for key flag"},
      {"flag: \"yes\"", "line 1: cannot decode \"yes\" (a quoted text) as a boolean for key flag"},
      {"text: {a: b}", "line 1: cannot decode a mapping as a text for key text"},
      {"text: [a]", "line 1: cannot decode a sequence as a text for key text"},
      {"dur: forever", "line 1: cannot decode \"forever\" as a duration for key dur"},
      {"dur: true", "line 1: cannot decode \"true\" as a duration for key dur"},
      {"dur: {}", "line 1: cannot decode a mapping as a duration for key dur"},
      {"sub: 5", "line 1: cannot decode \"5\" as a mapping for key sub"},
      {"sub: ''", "line 1: cannot decode \"\" (a quoted text) as a mapping for key sub"},
      {"sub: [a]", "line 1: cannot decode a sequence as a mapping for key sub"},
      {"sub:\n  a: ok\n  b: x", "line 3: cannot decode \"x\" as an integer for key sub.b"},
      {"hello", "line 1: cannot decode \"hello\" as a mapping"},
      {"- num: 1", "line 1: cannot decode a sequence as a mapping"},
  };
  for (const auto& c : cases) {
    Record r;
    auto got = decode(c.yaml, r);
    ASSERT_FALSE(got.has_value()) << c.yaml;
    EXPECT_THAT(got.error().Text(), StartsWith(c.want)) << c.yaml;
  }
}

TEST(DecodeTest, LongValuesAreCutInMessages) {
  Record r;
  // The message must stay under 200 bytes even though the value is 100001 characters long.
  auto got = decode("num: " + std::string(100000, '7') + "x", r);
  ASSERT_FALSE(got.has_value());
  EXPECT_LT(got.error().Text().size(), 200u);
  EXPECT_THAT(got.error().Text(), HasSubstr("\"777"));
}

TEST(DecodeTest, NullMappingEmptiesItsCellsAbsentKeysKeepThem) {
  Record r;
  // Keys absent from sub keep their presets, so subNum stays at -1.
  ASSERT_TRUE(decode("sub:\n  a: x\n", r).has_value());
  EXPECT_EQ(r.subText, "x");
  EXPECT_EQ(r.subNum, -1);

  // A null sub empties every field bound under it and leaves fields outside it untouched.
  for (std::string yaml : {"sub:", "sub: ~", "sub: null"}) {
    Record n;
    ASSERT_TRUE(decode(yaml, n).has_value()) << yaml;
    EXPECT_EQ(n.subText, "") << yaml;
    EXPECT_EQ(n.subNum, 0) << yaml;
    EXPECT_EQ(n.text, "preset") << yaml;
  }

  Record e;
  ASSERT_TRUE(decode("sub: {}", e).has_value());
  // An empty mapping writes nothing at all.
  EXPECT_EQ(e, Record());
}

TEST(DecodeTest, Documents) {
  struct DocCase {
    std::string yaml;
    bool found;
    Record want;
  };
  Record num1;
  num1.num = 1;
  Record num2;
  num2.num = 2;
  Record merged;
  merged.subText = "x";
  merged.subNum = 3;
  // An empty or comment-only input finds no document. For a repeated key the later value wins, and
  // repeated mappings merge key by key. Only the first document is decoded, and later ones are not
  // even parsed. Keys that differ in case, unknown keys and non-scalar keys are skipped, quoted
  // keys match, and aliases resolve to their anchors.
  const std::vector<DocCase> cases = {
      {"", false, Record()},
      {"# only a comment\n", false, Record()},
      {"---\n", true, Record()},
      {"~\n", true, Record()},
      {"num: 1\nnum: 2\n", true, num2},
      {"sub: {a: x}\nsub: {b: 3}\n", true, merged},
      {"num: 1\n---\nnum: 2\n", true, num1},
      {"num: 1\n---\n[[[ not parsed\n", true, num1},
      {"Num: 5\nnumber: 6\nother: [1, {x: y}]\n[k]: 1\n~: 2\nnum: 1\n", true, num1},
      {"\"num\": 1\n", true, num1},
      {"base: &p 1\nnum: *p\n", true, num1},
  };
  for (const auto& c : cases) {
    Record r;
    auto got = decode(c.yaml, r);
    ASSERT_TRUE(got.has_value()) << c.yaml << ": " << got.error().Text();
    EXPECT_EQ(*got, c.found) << c.yaml;
    EXPECT_EQ(r, c.want) << c.yaml;
  }
}

TEST(DecodeTest, SyntaxErrorsNameLineAndText) {
  Record r;
  // The message gives the line and column, then quotes the offending line's text.
  auto got = decode("num: 1\na: b: c\n", r);
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Text(), StartsWith("line 2, column"));
  EXPECT_THAT(got.error().Text(), HasSubstr("near \"a: b: c\""));

  got = decode("num: [1, 2\n", r);
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Text(), StartsWith("line "));
}

// Hostile documents end in an error or a result, never a crash, a hang or unbounded memory.
TEST(DecodeTest, HostileInput) {
  // Nesting is capped at 64 levels and nodes at 100000. Aliases count toward the node limit, so
  // 150000 uses of one anchor are refused. An unknown alias may fail with any message, since an
  // empty substring always matches.
  const std::vector<Case<std::string>> refused = {
      {std::string(100000, '['), "nesting deeper than 64 levels"},
      {std::string(100000, '{'), "nesting deeper than 64 levels"},
      {"num: " + std::string(100000, '['), "nesting deeper than 64 levels"},
      {[] {
         std::string s;
         for (int i = 0; i < 2000; ++i) s += "- ";
         return s + "x";
       }(),
       "nesting deeper than 64 levels"},
      {"[" +
           [] {
             std::string s;
             for (int i = 0; i < 150000; ++i) s += "a,";
             return s;
           }() +
           "]",
       "more than 100000 nodes"},
      {"a: &x [1]\nb: [" +
           [] {
             std::string s;
             for (int i = 0; i < 150000; ++i) s += "*x,";
             return s;
           }() +
           "]",
       "more than 100000 nodes"},
      {"num: *nowhere", ""},
  };
  for (const auto& c : refused) {
    Record r;
    auto got = decode(c.yaml, r);
    ASSERT_FALSE(got.has_value()) << c.yaml.substr(0, 40);
    EXPECT_THAT(got.error().Text(), HasSubstr(c.want)) << c.yaml.substr(0, 40);
  }

  std::string deepBlock;
  // Each line sits one space deeper than the one before, so 200 nested mappings exceed the nesting
  // limit.
  for (int i = 0; i < 200; ++i) deepBlock += std::string(i, ' ') + "a:\n";
  Record r;
  EXPECT_FALSE(decode(deepBlock, r).has_value());

  // A self-referencing alias builds a loop; decoding must not follow it forever.
  EXPECT_TRUE(decode("sub: &s {a: x, sub: *s}\n", r).has_value());
  // The line before succeeds because the inner sub key is not a bound field under sub, so its
  // alias is never followed. Here a is bound, and the call must end in an error instead of
  // recursing.
  EXPECT_FALSE(decode("sub: &s {a: *s}\n", r).has_value());

  Record big;
  // "text: " is 6 bytes, so this document is exactly kMaxDocumentSize long, and one more byte is
  // refused.
  const std::string huge(kMaxDocumentSize - 6, 'a');
  ASSERT_TRUE(decode("text: " + huge, big).has_value());
  EXPECT_EQ(big.text, huge);
  auto tooBig = decode("text: " + huge + "a", big);
  ASSERT_FALSE(tooBig.has_value());
  EXPECT_EQ(tooBig.error().Text(), "document larger than 1048576 bytes");

  // A fixed seed keeps the random inputs repeatable. Only the return of each call is checked; the
  // results are ignored.
  std::mt19937 rng(7);
  const std::string alphabet = "[]{}:,-?&*!|>'\"#%@` \n\t\r\\~.0aZ";
  for (int i = 0; i < 3000; ++i) {
    std::string text(rng() % 120, '\0');
    for (char& ch : text) {
      // Even iterations use arbitrary bytes, and odd ones use YAML punctuation, so both the
      // scanner and the parser are exercised.
      ch = (i % 2 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    Record junk;
    (void)decode(text, junk);
  }
}

}  // namespace
}  // namespace tunnelgauge::platform::yaml
