#include "ratelimit/ratelimit.h"

#include <optional>
#include <string>

namespace tunnelgauge::ratelimit {

RateLimiter::RateLimiter(std::chrono::nanoseconds limit, std::int64_t size)
    : capacity(size), tokens(size), limit(limit) {
  ticker = std::thread([this] { startRefreshTokens(); });
}

RateLimiter::~RateLimiter() { Stop(); }

utils::Status RateLimiter::Get() {
  std::int64_t have = tokens.load(std::memory_order_relaxed);
  while (have > 0) {
    if (tokens.compare_exchange_weak(have, have - 1, std::memory_order_acq_rel)) return {};
  }
  return utils::Fail(std::string(kErrRateLimited));
}

bool RateLimiter::add() {
  std::int64_t have = tokens.load(std::memory_order_relaxed);
  while (have < capacity) {
    if (tokens.compare_exchange_weak(have, have + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

namespace {

using Clock = std::chrono::steady_clock;

// t + d, or nothing when that lies beyond the clock's range (an interval of centuries).
std::optional<Clock::time_point> after(Clock::time_point t, std::chrono::nanoseconds d) {
  const auto room = Clock::time_point::max() - t;
  if (std::chrono::duration_cast<std::chrono::nanoseconds>(room) <= d) return std::nullopt;
  return t + std::chrono::duration_cast<Clock::duration>(d);
}

}  // namespace

void RateLimiter::startRefreshTokens() {
  const auto stopRequested = [this] { return stopped; };
  std::unique_lock lock(tickerMu);
  auto next = after(Clock::now(), limit);
  while (next) {
    if (tickerCv.wait_until(lock, *next, stopRequested)) return;
    add();  // a firing that finds the store full is lost
    const auto now = Clock::now();
    next = after(*next, limit);
    // Firings missed while this task was not scheduled are dropped rather than delivered as a
    // burst, like a ticker whose reader fell behind.
    if (next && *next <= now) next = after(now, limit);
  }
  tickerCv.wait(lock, stopRequested);  // the timer would never fire
}

void RateLimiter::Stop() {
  {
    std::lock_guard lock(tickerMu);
    stopped = true;
  }
  tickerCv.notify_all();
  std::lock_guard join(joinMu);
  if (ticker.joinable() && ticker.get_id() != std::this_thread::get_id()) ticker.join();
}

utils::Result<std::shared_ptr<RateLimiter>> NewRateLimiter(std::chrono::nanoseconds interval,
                                                           std::int64_t size) {
  if (size <= 0) return utils::Fail(std::string(kErrInvalidSize));
  if (interval <= std::chrono::nanoseconds::zero()) {
    return utils::Fail(std::string(kErrInvalidInterval));
  }
  return std::make_shared<RateLimiter>(interval, size);
}

}  // namespace tunnelgauge::ratelimit
