#pragma once
// The command-line options of this package: the rate limiter's settings.

#include <chrono>
#include <cstdint>

namespace tunnelgauge::server {

struct Options {
  std::chrono::nanoseconds rateLimitInterval{0};
  std::int64_t rateLimitSize = 0;
  bool useRatelimit = false;
};
extern Options options;

// Registers --rate_limit_interval, --rate_limit_size and --use_ratelimit (once).
void RegisterOptions();

}  // namespace tunnelgauge::server
