/*
 * Tests the middleware request wrapper, the rate-limit step and the chain that runs steps before a
 * route. Bind points a middleware Request at a platform request and a recorder, so a step can be
 * called directly and its effect read back from the recorder. Route stands in for the final
 * handler and counts how often it ran. The tests pin down the contract: a step that accepts leaves
 * the response untouched, while a step that sets Error and fails the request ends the chain with
 * that response.
 */
#include "server/ratelimit_middleware.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "response_recorder.h"

namespace tunnelgauge::server {
namespace {

using namespace std::chrono_literals;
using testutil::MakeRequest;
using testutil::ResponseRecorder;

Request Bind(const platform::http::Request& r, ResponseRecorder& w) {
  Request req;
  // The Request only holds pointers, so r and w must outlive every use of it.
  req.Request = &r;
  req.ResponseWriter = &w;
  return req;
}

// A route that records that it ran.
std::shared_ptr<platform::http::Handler> Route(int& calls) {
  return platform::http::MakeHandler(
      [&calls](platform::http::ResponseWriter& w, const platform::http::Request&) {
        ++calls;
        w.Write("route");
      });
}

TEST(FailTest, WritesHtmlStatusAndErrorTextWithoutNewline) {
  ResponseRecorder w;
  // Fail must overwrite this Content-Type with text/html while leaving unrelated headers alone.
  w.SetHeader("Content-Type", "application/json");  // replaced
  w.SetHeader("X-Other", "kept");
  const auto r = MakeRequest("/");
  Request req = Bind(r, w);
  req.Error = utils::Error("nope");
  req.Fail(503);
  EXPECT_EQ(w.status, 503);
  EXPECT_EQ(w.headers["Content-Type"], "text/html");
  EXPECT_EQ(w.headers["X-Other"], "kept");
  // The body is exactly the error text, with no newline appended.
  EXPECT_EQ(w.body, "nope");
}

TEST(RatelimitTest, RefusesWith429OnceTheTokensAreGone) {
  auto limiter = ratelimit::NewRateLimiter(1h, 1);
  ASSERT_TRUE(limiter.has_value());
  const HandlerFunc step = Ratelimit(*limiter);
  const auto r = MakeRequest("/metrics");

  ResponseRecorder first;
  Request accepted = Bind(r, first);
  step(accepted);
  EXPECT_FALSE(accepted.Error.has_value());
  // Status 0 means the recorder saw no write and no header call.
  EXPECT_EQ(first.status, 0) << "an accepting step writes nothing";

  ResponseRecorder second;
  Request refused = Bind(r, second);
  // The limiter let the first request through, so this second call is refused.
  step(refused);
  ASSERT_TRUE(refused.Error.has_value());
  EXPECT_EQ(refused.Error->Text(), "rate limited");
  EXPECT_EQ(second.status, 429);
  EXPECT_EQ(second.headers["Content-Type"], "text/html");
  EXPECT_EQ(second.body, "rate limited");
  // Twelve bytes confirms the body is just "rate limited", with nothing added.
  EXPECT_EQ(second.body.size(), 12u);
}

TEST(RatelimitTest, StepWithoutLimiterLetsEveryRequestThrough) {
  // A null limiter turns the step into a pass-through.
  const HandlerFunc step = Ratelimit(nullptr);
  const auto r = MakeRequest("/");
  for (int i = 0; i < 3; ++i) {
    ResponseRecorder w;
    Request req = Bind(r, w);
    step(req);
    EXPECT_FALSE(req.Error.has_value());
    EXPECT_EQ(w.status, 0);
  }
}

TEST(WithMiddlewareTest, NoStepsLeavesTheRoutesAlone) {
  int calls = 0;
  auto route = Route(calls);
  // With no steps, the same route object is returned, not a wrapper around it.
  EXPECT_EQ(WithMiddleware({}, route), route);
}

TEST(WithMiddlewareTest, RefusedRequestNeverReachesTheRoute) {
  auto limiter = ratelimit::NewRateLimiter(1h, 2);
  ASSERT_TRUE(limiter.has_value());
  int calls = 0;
  auto handler = WithMiddleware({Ratelimit(*limiter)}, Route(calls));

  std::vector<ResponseRecorder> replies(3);
  // The limiter allows two requests, so the third is answered with 429 by the step and the route
  // counter stays at 2.
  for (auto& w : replies) handler->ServeHTTP(w, MakeRequest("/healthz"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(replies[0].body, "route");
  EXPECT_EQ(replies[1].body, "route");
  EXPECT_EQ(replies[2].status, 429);
  EXPECT_EQ(replies[2].body, "rate limited");
}

TEST(WithMiddlewareTest, StepsRunInOrderAndStopAtTheFirstRefusal) {
  std::vector<std::string> ran;
  auto pass = [&ran](std::string name) {
    return [&ran, name](Request& req) {
      ran.push_back(name);
      EXPECT_NE(req.Request, nullptr);
    };
  };
  auto refuse = [&ran](Request& req) {
    ran.emplace_back("refuse");
    req.Error = utils::Error("go away");
    req.Fail(403);
  };
  int calls = 0;
  // The refusing step sits between two passing ones, so "b" must never run once refuse has set
  // Error and written 403.
  auto handler = WithMiddleware({pass("a"), refuse, pass("b")}, Route(calls));
  ResponseRecorder w;
  handler->ServeHTTP(w, MakeRequest("/"));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "refuse"}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(w.status, 403);
  EXPECT_EQ(w.body, "go away");
}

}  // namespace
}  // namespace tunnelgauge::server
