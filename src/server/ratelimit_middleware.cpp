/*
 * Builds the middleware chain that runs before the router. setupRateLimit appends a Ratelimit step
 * to Server::handlers when --use_ratelimit is set. WithMiddleware wraps the router in
 * middlewareHandler, which runs the steps on a per-request record and stops at the first one that
 * sets Error.
 */
#include "server/ratelimit_middleware.h"

#include <fmt/format.h>

#include <utility>

#include "logger/logger.h"
#include "server/options.h"
#include "server/server.h"

namespace tunnelgauge::server {
namespace {

constexpr int kStatusTooManyRequests = 429;

class middlewareHandler final : public platform::http::Handler {
 public:
  middlewareHandler(std::vector<HandlerFunc> steps, std::shared_ptr<platform::http::Handler> next)
      : steps(std::move(steps)), next(std::move(next)) {}

  void ServeHTTP(platform::http::ResponseWriter& w, const platform::http::Request& r) override {
    // A fresh record on each call keeps one request's Error from reaching the next.
    Request req;
    req.Request = &r;
    req.ResponseWriter = &w;
    for (const auto& step : steps) {
      step(req);
      if (req.Error) return;  // the step has written the whole reply
    }
    next->ServeHTTP(w, r);
  }

 private:
  const std::vector<HandlerFunc> steps;
  const std::shared_ptr<platform::http::Handler> next;
};

}  // namespace

HandlerFunc Ratelimit(std::shared_ptr<ratelimit::RateLimiter> limiter) {
  return [limiter = std::move(limiter)](Request& r) {
    if (limiter == nullptr) return;
    if (auto status = limiter->Get(); !status) {
      // Error is set before Fail, so the 429 body carries the limiter's error text.
      r.Error = std::move(status.error());
      r.Fail(kStatusTooManyRequests);
    }
  };
}

std::shared_ptr<platform::http::Handler> WithMiddleware(
    std::vector<HandlerFunc> steps, std::shared_ptr<platform::http::Handler> next) {
  if (steps.empty()) return next;
  return std::make_shared<middlewareHandler>(std::move(steps), std::move(next));
}

void Server::setupRateLimit() {
  if (!options.useRatelimit) return;
  auto limiter = ratelimit::NewRateLimiter(options.rateLimitInterval, options.rateLimitSize);
  if (!limiter) {
    logger::Error(fmt::format("ratelimit middleware init error: {}", limiter.error().Text()));
    // After an init failure a pass-through step is still appended, so the router is wrapped even
    // though nothing is limited.
    handlers.push_back(Ratelimit(nullptr));
    return;
  }
  // The limiter is kept on the Server so that Stop can stop it.
  rateLimiter = *limiter;
  handlers.push_back(Ratelimit(rateLimiter));
}

}  // namespace tunnelgauge::server
