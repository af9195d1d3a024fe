/*
 * Tests a small text template engine. Template::Parse compiles text containing {{...}} actions,
 * and Template::Execute renders the result against a Value tree built from records, lists and
 * texts. The Render helper runs both steps and returns whichever error comes first. The cases pin
 * the output, the absence of escaping, range over lists including nested lists, comments,
 * whitespace handling, and the exact wording of errors, which name the template and the line.
 */
#include "platform/tmpl/template.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunnelgauge::platform::tmpl {
namespace {

using ::testing::StartsWith;

// Name holds HTML-special characters to show the output is not escaped. Empty tests a range with
// no items, and Grid nests lists for a range inside a range.
Value Data() {
  return Value::Record{
      {"Name", "box <&\"'>"},
      {"Inner", Value::Record{{"Deep", "deep"}}},
      {"Links", Value::List{Value::Record{{"Address", "/a?x=1&y=2"}, {"Text", "A"}},
                            Value::Record{{"Address", "/b"}, {"Text", "B"}}}},
      {"Empty", Value::List{}},
      {"Words", Value::List{"x", "y", "z"}},
      {"Grid", Value::List{Value::List{"1", "2"}, Value::List{"3"}}},
  };
}

// Stops at a parse error without executing. The name "page" appears in every error message checked
// below.
utils::Result<std::string> Render(std::string_view text, const Value& data = Data()) {
  Template t("page");
  if (auto status = t.Parse(text); !status) return std::unexpected(status.error());
  std::string out;
  if (auto status = t.Execute(out, data); !status) return std::unexpected(status.error());
  return out;
}

TEST(TemplateTest, Renders) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // Text outside actions, including braces and newlines, is copied verbatim. In the last case the
  // newline and indent inside the range body repeat once for each of x, y and z.
  const Case cases[] = {
      {"", ""},
      {"plain { text } without actions", "plain { text } without actions"},
      {"<b>{{.Name}}</b>", "<b>box <&\"'></b>"},  // no escaping of any kind
      {"{{ .Name }}|{{.Inner.Deep}}", "box <&\"'>|deep"},
      {"{{range .Links}}[{{.Text}}={{.Address}}]{{end}}", "[A=/a?x=1&y=2][B=/b]"},
      {"<ul>{{range .Empty}}<li>{{.}}</li>{{end}}</ul>", "<ul></ul>"},
      {"{{range .Words}}{{.}},{{end}}", "x,y,z,"},
      {"{{range .Grid}}({{range .}}{{.}}{{end}}){{end}}", "(12)(3)"},
      {"a{{/* a comment */}}b", "ab"},
      {"line1\n{{range .Words}}\n  {{.}}{{end}}\n", "line1\n\n  x\n  y\n  z\n"},
  };
  for (const auto& c : cases) {
    auto out = Render(c.text);
    ASSERT_TRUE(out.has_value()) << c.text << ": " << out.error().Text();
    EXPECT_EQ(*out, c.want) << c.text;
  }
}

TEST(TemplateTest, DotIsTheWholeValueAtTopLevel) {
  // At top level the dot is the data value itself, here a plain text.
  auto out = Render("[{{.}}]", Value("just text"));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "[just text]");
}

// The reported line is the line where the offending action starts; a range missing its {{end}} is
// reported at the range's own line. With two ranges and one {{end}}, the end closes the inner
// range and leaves the outer one open. Any action other than a field reference, range, end or
// comment, such as if, is an unknown action.
TEST(TemplateTest, ParseErrorsNameTemplateAndLine) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"ok {{.Name", "template: page:1: unclosed action"},
      {"{{.Name}}\n\n{{end}}", "template: page:3: unexpected {{end}}"},
      {"a\n{{range .Links}}\n{{.Text}}", "template: page:2: range without {{end}}"},
      {"{{range .Links}}{{range .Words}}{{end}}", "template: page:1: range without {{end}}"},
      {"{{}}", "template: page:1: missing value for command"},
      {"{{   }}", "template: page:1: missing value for command"},
      {"{{range}}{{end}}", "template: page:1: range needs exactly one field reference"},
      {"{{range .A .B}}{{end}}", "template: page:1: range needs exactly one field reference"},
      {"{{end .X}}", "template: page:1: unexpected words after end"},
      {"\n{{Name}}", "template: page:2: unknown action \"Name\""},
      {"{{.Na-me}}", "template: page:1: unknown action \".Na-me\""},
      {"{{.A..B}}", "template: page:1: unknown action \".A..B\""},
      {"{{.1x}}", "template: page:1: unknown action \".1x\""},
      {"{{if .Name}}x{{end}}", "template: page:1: unknown action \"if .Name\""},
      {"{{/* never closed }}", "template: page:1: unclosed comment"},
  };
  for (const auto& c : cases) {
    Template t("page");
    auto status = t.Parse(c.text);
    ASSERT_FALSE(status.has_value()) << c.text;
    EXPECT_EQ(status.error().Text(), c.want) << c.text;
  }
}

TEST(TemplateTest, ExecutionErrors) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"\n{{.Missing}}", "template: page:2: can't evaluate field Missing: no such field"},
      {"{{.Name.Sub}}", "template: page:1: can't evaluate field Sub in a text"},
      {"{{.Links}}", "template: page:1: can't print .Links, a list"},
      {"{{.Inner}}", "template: page:1: can't print .Inner, a record"},
      {"{{range .Name}}{{end}}", "template: page:1: range can't iterate over .Name, a text"},
      {"{{range .Links}}{{.Nope}}{{end}}",
       "template: page:1: can't evaluate field Nope: no such field"},
  };
  for (const auto& c : cases) {
    auto out = Render(c.text);
    ASSERT_FALSE(out.has_value()) << c.text;
    EXPECT_EQ(out.error().Text(), c.want) << c.text;
  }
}

TEST(TemplateTest, FailedExecutionKeepsEarlierOutput) {
  Template t("page");
  ASSERT_TRUE(t.Parse("before {{.Missing}} after").has_value());
  // Execute appends to the string instead of replacing it. Output written before the failing
  // action stays in place, and nothing after it is written.
  std::string out = "kept:";
  auto status = t.Execute(out, Data());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(out, "kept:before ");
}

TEST(TemplateTest, FailedParseKeepsThePreviousTemplate) {
  Template t("page");
  ASSERT_TRUE(t.Parse("v1 {{.Name}}").has_value());
  // This parse fails, so the template from the earlier successful Parse is still used by Execute.
  ASSERT_FALSE(t.Parse("{{range .Links}}").has_value());
  std::string out;
  ASSERT_TRUE(t.Execute(out, Data()).has_value());
  EXPECT_THAT(out, StartsWith("v1 box"));
}

}  // namespace
}  // namespace tunnelgauge::platform::tmpl
