/*
 * Renders the landing page through its handler and parses the markup into start tags, so tests can
 * compare tag order, attributes and the text after each tag rather than whole strings. Render
 * builds a page titled "tunnelgauge" and returns its body. StartTags and Names turn that body into
 * a tag list and a space-joined sequence of tag names. Raw substring checks are used where exact
 * spacing or unescaped characters matter.
 */
#include "server/landpage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "response_recorder.h"

namespace tunnelgauge::server {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testutil::MakeRequest;
using testutil::ResponseRecorder;

// One start tag of the page, with its attributes and the text up to the next tag.
struct Tag {
  std::string name;
  std::map<std::string, std::string> attrs;
  // Text runs from this tag's '>' to the next '<', so it includes any newlines and may be empty.
  std::string text;
};

// A tiny scanner for the page's own markup: start tags with quoted attributes, end tags and a
// declaration. Good enough for well-formed output without comments or scripts.
std::vector<Tag> StartTags(const std::string& html, std::string* doctype = nullptr) {
  std::vector<Tag> tags;
  std::size_t pos = 0;
  // Each '<' starts one tag. A tag left unterminated at the end of the page stops the scan.
  while ((pos = html.find('<', pos)) != std::string::npos) {
    const std::size_t end = html.find('>', pos);
    if (end == std::string::npos) break;
    std::string inside = html.substr(pos + 1, end - pos - 1);
    const std::size_t next = html.find('<', end);
    // When no '<' follows, npos as the length takes the rest of the page.
    const std::string text =
        html.substr(end + 1, next == std::string::npos ? next : next - end - 1);
    pos = end + 1;
    if (inside.starts_with("!")) {
      // A later declaration overwrites an earlier one, so only the last is kept.
      if (doctype != nullptr) *doctype = inside;
      continue;
    }
    // End tags are dropped, but pos has already moved past them.
    if (inside.starts_with("/")) continue;
    Tag tag;
    std::size_t i = inside.find_first_of(" \t\n");
    tag.name = inside.substr(0, i);
    // Each attribute is read as key="value". The key runs up to '=', and the value sits between
    // the next pair of double quotes, so a quote inside a value would cut the value short.
    while (i != std::string::npos && i < inside.size()) {
      i = inside.find_first_not_of(" \t\n", i);
      if (i == std::string::npos) break;
      const std::size_t eq = inside.find('=', i);
      const std::string key = inside.substr(i, eq - i);
      const std::size_t open = inside.find('"', eq);
      const std::size_t close = inside.find('"', open + 1);
      // A repeated attribute keeps its last value.
      tag.attrs[key] = inside.substr(open + 1, close - open - 1);
      i = close + 1;
    }
    tag.text = text;
    tags.push_back(std::move(tag));
  }
  return tags;
}

std::string Names(const std::vector<Tag>& tags) {
  std::string out;
  // For example, tags html and head give "html head".
  for (const auto& t : tags) out += (out.empty() ? "" : " ") + t.name;
  return out;
}

std::string Render(std::string_view css, std::vector<LandingPageLinks> links,
                   std::string_view version = "1.0.0") {
  auto page = NewLandingPage(css, "tunnelgauge", links, version);
  EXPECT_TRUE(page.has_value());
  // If construction fails, the EXPECT above records the failure, and the empty body makes the
  // later comparisons fail instead of dereferencing nothing.
  if (!page) return "";
  ResponseRecorder w;
  (*page)->ServeHTTP(w, MakeRequest("/"));
  return w.body;
}

const std::vector<LandingPageLinks> kDefaultLinks = {{"/metrics", "Metrics"},
                                                     {"/healthz", "Health Check"}};

TEST(LandingPageTest, DefaultPageStructure) {
  std::string doctype;
  const auto tags = StartTags(Render("", kDefaultLinks), &doctype);
  EXPECT_EQ(doctype, "!DOCTYPE html");
  // The indices used below follow this list: 2 and 3 are the metas, 4 the icon link, 5 the title,
  // 6 the style, 8 the h1, 11 and 13 the anchors, and 14 the version paragraph.
  ASSERT_EQ(Names(tags), "html head meta meta link title style body h1 ul li a li a p");

  EXPECT_EQ(tags[2].attrs, (std::map<std::string, std::string>{{"charset", "UTF-8"}}));
  EXPECT_EQ(tags[3].attrs,
            (std::map<std::string, std::string>{
                {"name", "viewport"}, {"content", "width=device-width, initial-scale=1.0"}}));
  EXPECT_EQ(tags[4].attrs,
            (std::map<std::string, std::string>{
                {"rel", "icon"}, {"type", "image/x-icon"}, {"href", "/favicon.ico"}}));
  EXPECT_EQ(tags[5].text, "tunnelgauge");
  // An empty style argument puts the built-in stylesheet into the style element.
  EXPECT_EQ(tags[6].text, kLandingPageCSS);
  EXPECT_EQ(tags[8].text, "tunnelgauge");
  EXPECT_EQ(tags[11].attrs.at("href"), "/metrics");
  EXPECT_EQ(tags[11].text, "Metrics");
  EXPECT_EQ(tags[13].attrs.at("href"), "/healthz");
  EXPECT_EQ(tags[13].text, "Health Check");
  EXPECT_EQ(tags[14].attrs, (std::map<std::string, std::string>{{"class", "version"}}));
  EXPECT_EQ(tags[14].text, "Version: 1.0.0");
}

TEST(LandingPageTest, LinksFollowTheListAndAnEmptyListGivesAnEmptyUl) {
  const auto three = StartTags(Render("", {{"/stats", "S"}, {"/b", "B"}, {"/c", "C"}}));
  std::vector<std::string> hrefs;
  for (const auto& t : three) {
    if (t.name == "a") hrefs.push_back(t.attrs.at("href"));
  }
  EXPECT_THAT(hrefs, ElementsAre("/stats", "/b", "/c"));

  const std::string empty = Render("", {});
  EXPECT_EQ(Names(StartTags(empty)), "html head meta meta link title style body h1 ul p");
  // With no links the ul is still emitted, holding only a newline.
  EXPECT_THAT(empty, HasSubstr("<ul>\n</ul>"));
}

TEST(LandingPageTest, CustomStyleSheetReplacesTheBuiltInOne) {
  const std::string page = Render("body { color: red; }", kDefaultLinks);
  EXPECT_THAT(page, HasSubstr("<style>body { color: red; }</style>"));
  // gradientShift serves as a marker for built-in rules, which must not appear beside the custom
  // stylesheet.
  EXPECT_THAT(page, ::testing::Not(HasSubstr("gradientShift")));
}

TEST(LandingPageTest, ValuesAreWrittenUnescaped) {
  const std::string page =
      Render("", {{"/q?a=1&b=\"<x>\"", "Tom & <Jerry>"}}, "2.0 <beta> & \"rc\"");
  // These are checked as raw text because the quotes and angle brackets in the values would split
  // StartTags' tags. The href, the link text and the version all appear exactly as given.
  EXPECT_THAT(page, HasSubstr("<a href=\"/q?a=1&b=\"<x>\"\">Tom & <Jerry></a>"));
  EXPECT_THAT(page, HasSubstr("<p class=\"version\">Version: 2.0 <beta> & \"rc\"</p>"));
}

TEST(LandingPageTest, ServesThePageOnlyAtRoot) {
  auto page = NewLandingPage("", "tunnelgauge", kDefaultLinks, "1.0.0");
  ASSERT_TRUE(page.has_value());

  ResponseRecorder root;
  (*page)->ServeHTTP(root, MakeRequest("/"));
  ASSERT_EQ(root.status, 200);
  EXPECT_EQ(root.headers["Content-Type"], "text/html; charset=UTF-8");
  // Method and query string are ignored at the root: a POST, and a GET with ?page=2, both get the
  // same 200 body.
  for (const auto& r : {MakeRequest("/", "POST"), MakeRequest("/", "GET", "page=2")}) {
    ResponseRecorder w;
    (*page)->ServeHTTP(w, r);
    EXPECT_EQ(w.status, 200) << r.target;
    EXPECT_EQ(w.body, root.body) << r.target;
  }

  // The path must match exactly, so other pages, trailing slashes and a doubled slash all get the
  // plain-text 404.
  for (const char* path : {"/index.html", "/healthz/", "/metrics/", "//"}) {
    ResponseRecorder w;
    (*page)->ServeHTTP(w, MakeRequest(path));
    EXPECT_EQ(w.status, 404) << path;
    EXPECT_EQ(w.headers["Content-Type"], "text/plain; charset=utf-8") << path;
    EXPECT_EQ(w.headers["X-Content-Type-Options"], "nosniff") << path;
    EXPECT_EQ(w.body, "404 page not found\n") << path;
  }
}

}  // namespace
}  // namespace tunnelgauge::server
