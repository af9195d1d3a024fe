/*
 * Checks ValidateURI's three outcomes. http and https URIs pass in any letter case, texts that
 * parse with another scheme fail with an unsupported-scheme error, and texts the parser rejects
 * fail with a wrapped error. The tests pin down the exact error wording that callers see.
 */
#include "utils/uri.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utils/format.h"

namespace tunnelgauge::utils {
namespace {

TEST(ValidateURI, AcceptsHttpAndHttpsInAnyCase) {
  // Passing depends only on the scheme, so odd forms such as an empty host, an empty port, an IP
  // literal or no authority at all are still accepted.
  for (const char* uri : {
           "http://localhost:9176/status",
           "HTTPS://example.com",
           "Http://example.com:/",
           "https://user:p%40ss@[::1]:8443/a/b;c?x=1&y=%20/?#frag/?",
           "http://[v1.fe80::a+en1]/",
           "http://127.0.0.1",
           "http:///no-host",
           "http:relative/path",
       }) {
    auto result = ValidateURI(uri);
    EXPECT_TRUE(result) << uri << ": " << result.error().Text();
  }
}

TEST(ValidateURI, RefusesOtherSchemes) {
  // The scheme is reported lower-cased, so FTP gives ftp, and a text without a scheme reports an
  // empty one. "localhost:9176" parses as scheme localhost.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"localhost:9176", "unsupported scheme: localhost"},
      {"/metrics", "unsupported scheme: "},
      {"//host/metrics", "unsupported scheme: "},
      {"FTP://example.com/", "unsupported scheme: ftp"},
      {"mailto:someone@example.com", "unsupported scheme: mailto"},
  };
  for (const auto& [uri, error] : cases) {
    auto result = ValidateURI(uri);
    ASSERT_FALSE(result) << uri;
    EXPECT_EQ(result.error().Text(), error);
  }
}

TEST(ValidateURI, RefusesTextsThatDoNotParse) {
  // Each of these fails in the parser before the scheme is looked at. The causes include bad
  // characters, broken percent escapes or brackets, a non-numeric port, a second @ or #, and a
  // scheme starting with a digit.
  for (const std::string uri : {
           "",
           "metrics",
           "127.0.0.1:9176",
           ":9176",
           "1http://example.com",
           "http://exa mple.com/",
           "http://example.com/a b",
           "http://example.com/\x01",
           "http://example.com\x7f",
           "http://example.com/\xc3\xa9",
           "http://example.com/%zz",
           "http://example.com/%4",
           "http://example.com:port/",
           "http://[::1/",
           "http://[::zz]/",
           "http://[::1]x/",
           "http://[v.x]/",
           "http://a@b@c/",
           "http://example.com/#a#b",
           "http://example.com/?a[]=1",
       }) {
    auto result = ValidateURI(uri);
    ASSERT_FALSE(result) << uri;
    // The parser's own error is wrapped and names the text.
    EXPECT_THAT(result.error().Text(), ::testing::StartsWith("invalid URI format: ")) << uri;
    EXPECT_THAT(result.error().Text(), ::testing::HasSubstr(Quote(uri)));
    // Cause keeps the parser's own error beneath the wrapping message.
    ASSERT_NE(result.error().Cause(), nullptr);
  }
}

}  // namespace
}  // namespace tunnelgauge::utils
