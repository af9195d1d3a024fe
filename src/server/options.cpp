// The rate limiter's options.

#include "server/options.h"

#include <mutex>

#include "config/config.h"
#include "exporter/config.h"

namespace tunnelgauge::server {

Options options;

void RegisterOptions() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The help lists options in registration order: this package's come last.
    exporter::RegisterOptions();
    auto& parser = config::CommandLine();
    parser.Duration("rate_limit_interval", 0, "rate limit interval", &options.rateLimitInterval,
                    "1s");
    parser.Int("rate_limit_size", 0, "rate limit size", &options.rateLimitSize, "100");
    parser.Bool("use_ratelimit", 0, "use rate limit", &options.useRatelimit);
  });
}

}  // namespace tunnelgauge::server
