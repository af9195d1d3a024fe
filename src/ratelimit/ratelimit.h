#pragma once
// A token-bucket rate limiter: a bounded token store that starts full and a refill task that adds
// one token per interval. Taking and adding are single non-waiting atomic operations.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "utils/error.h"

namespace tunnelgauge::ratelimit {

// The unit's fixed error texts.
inline constexpr std::string_view kErrInvalidSize = "limit must be greater than zero";
inline constexpr std::string_view kErrInvalidInterval = "invalid limit";
inline constexpr std::string_view kErrRateLimited = "rate limited";

class RateLimiter {
 public:
  // Use NewRateLimiter; the store starts full and the refill task is already running.
  RateLimiter(std::chrono::nanoseconds limit, std::int64_t size);
  ~RateLimiter();
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // Takes one token; the error "rate limited" when none is left. Never waits.
  utils::Status Get();

  // Ends the refill task and waits for it. Tokens still stored can be taken afterwards; none are
  // added any more. Safe to call more than once and from any task.
  void Stop();

 private:
  bool add();  // one token if there is room; false when the store is full
  void startRefreshTokens();

  const std::int64_t capacity;
  std::atomic<std::int64_t> tokens;
  const std::chrono::nanoseconds limit;

  std::mutex tickerMu;
  std::condition_variable tickerCv;
  bool stopped = false;
  std::mutex joinMu;  // serialises Stop's join
  std::thread ticker;
};

// A limiter of `size` tokens refilled one per `interval`. Errors: "limit must be greater than
// zero" for a size below 1 (checked first), "invalid limit" for an interval that is not positive.
utils::Result<std::shared_ptr<RateLimiter>> NewRateLimiter(std::chrono::nanoseconds interval,
                                                           std::int64_t size);

}  // namespace tunnelgauge::ratelimit
