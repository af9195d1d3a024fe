#pragma once
// The rate-limit middleware step and the wrapper that runs middleware steps ahead of the routes.

#include <memory>
#include <vector>

#include "platform/http/handler.h"
#include "ratelimit/ratelimit.h"
#include "server/request.h"

namespace tunnelgauge::server {

// A step that takes a token from `limiter` and refuses the request with 429 when none is left.
// Bound to no limiter (a failed construction), it lets every request through.
HandlerFunc Ratelimit(std::shared_ptr<ratelimit::RateLimiter> limiter);

// Runs `steps` in order for every request and hands the request to `next` only when no step
// refused it. With no steps, `next` itself is returned.
std::shared_ptr<platform::http::Handler> WithMiddleware(
    std::vector<HandlerFunc> steps, std::shared_ptr<platform::http::Handler> next);

}  // namespace tunnelgauge::server
