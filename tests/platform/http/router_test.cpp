/*
 * Checks Router dispatch through a BufferedWriter that records status, headers and body. It covers
 * exact patterns with "/" catching every other path, routing that ignores the method, 301
 * redirects for unclean paths, the plain 404 when nothing catches, the registration checks and the
 * CleanPath table.
 */
#include "platform/http/router.h"

#include <gtest/gtest.h>

#include "platform/http/buffered_writer.h"

namespace tunnelgauge::platform::http {
namespace {

// Rebuilds the target the way a request line carries it, adding "?" only when there is a query.
Request Get(std::string path, std::string query = "", std::string method = "GET") {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  r.rawQuery = std::move(query);
  r.target = r.path + (r.rawQuery.empty() ? "" : "?" + r.rawQuery);
  return r;
}

// A router with the service's shape: an exact metrics route, /healthz, and "/" catching the rest.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each handler writes its own pattern, so the body names the route that answered.
    for (const char* pattern : {"/metrics", "/healthz", "/"}) {
      ASSERT_TRUE(router.HandleFunc(
          pattern, [pattern](ResponseWriter& w, const Request&) { w.Write(pattern); }));
    }
  }
  BufferedWriter Serve(const Request& r) {
    BufferedWriter w;
    router.ServeHTTP(w, r);
    return w;
  }
  Router router;
};

// Only "/" matches paths below it. "/metrics/" and "/metrics/x" fall through to the catch-all, not
// to "/metrics".
TEST_F(RouterTest, ExactPatternsAndCatchAll) {
  const struct {
    std::string path;
    std::string handler;
  } cases[] = {
      {"/metrics", "/metrics"}, {"/healthz", "/healthz"}, {"/", "/"},         {"/metrics/", "/"},
      {"/healthz/", "/"},       {"/index.html", "/"},     {"/metricsx", "/"}, {"/metrics/x", "/"},
  };
  for (const auto& c : cases) {
    auto w = Serve(Get(c.path));
    EXPECT_EQ(w.Status(), 200) << c.path;
    EXPECT_EQ(w.Body(), c.handler) << c.path;
  }
}

TEST_F(RouterTest, EveryMethodReachesTheRoute) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "HEAD", "PATCH", "OPTIONS"}) {
    EXPECT_EQ(Serve(Get("/healthz", "", method)).Body(), "/healthz") << method;
  }
}

// The Location is the cleaned path plus the original query. A trailing slash survives cleaning,
// and ".." stops at the root.
TEST_F(RouterTest, UncleanPathsRedirectPermanentlyWithTheQuery) {
  const struct {
    std::string path, query, location;
  } cases[] = {
      {"//healthz", "", "/healthz"},
      {"/a/../metrics", "x=1&y=2", "/metrics?x=1&y=2"},
      {"/./healthz", "", "/healthz"},
      {"/metrics//", "", "/metrics/"},
      {"/..", "", "/"},
  };
  for (const auto& c : cases) {
    auto w = Serve(Get(c.path, c.query));
    EXPECT_EQ(w.Status(), 301) << c.path;
    bool found = false;
    for (const auto& h : w.Headers()) {
      if (h.name == "Location") {
        EXPECT_EQ(h.value, c.location) << c.path;
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.path;
  }
}

// Without a catch-all, an unmatched path gets status 404, the plain-text body and the nosniff
// header.
TEST(RouterNoCatchAll, PlainText404) {
  Router router;
  ASSERT_TRUE(router.HandleFunc("/healthz", [](ResponseWriter&, const Request&) {}));
  BufferedWriter w;
  router.ServeHTTP(w, Get("/nothing"));
  EXPECT_EQ(w.Status(), 404);
  EXPECT_EQ(w.Body(), "404 page not found\n");
  std::map<std::string, std::string> headers;
  for (const auto& h : w.Headers()) headers[h.name] = h.value;
  EXPECT_EQ(headers["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(headers["X-Content-Type-Options"], "nosniff");
}

// HandleFunc reports refusal through its return value: a repeated pattern, an empty pattern and
// one without a leading slash are all refused.
TEST(RouterRegistration, RefusesBadAndRepeatedPatterns) {
  Router router;
  auto noop = [](ResponseWriter&, const Request&) {};
  EXPECT_TRUE(router.HandleFunc("/metrics", noop));
  EXPECT_FALSE(router.HandleFunc("/metrics", noop));
  EXPECT_FALSE(router.HandleFunc("", noop));
  EXPECT_FALSE(router.HandleFunc("metrics", noop));
}

// Empty input becomes "/", and ".." never climbs above the root. A trailing slash is kept unless
// the last element is "." or "..": "/a/b/." becomes "/a/b".
TEST(CleanPath, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},          {"/", "/"},        {"//", "/"},        {"/a//b", "/a/b"},
      {"/a/./b", "/a/b"}, {"/a/../b", "/b"}, {"/../../a", "/a"}, {"/a/b/", "/a/b/"},
      {"/a/..", "/"},     {"/a/b/..", "/a"}, {"/a/b/.", "/a/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanPath(in), out) << in;
}

}  // namespace
}  // namespace tunnelgauge::platform::http
