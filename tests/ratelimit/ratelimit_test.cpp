#include "ratelimit/ratelimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace tunnelgauge::ratelimit {
namespace {

using namespace std::chrono_literals;

// Takes tokens until refused; returns how many were taken.
int Drain(RateLimiter& limiter) {
  int taken = 0;
  while (limiter.Get()) ++taken;
  return taken;
}

TEST(RateLimiterTest, ConstructionErrors) {
  struct Case {
    std::chrono::nanoseconds interval;
    std::int64_t size;
    std::string_view want;
  };
  const Case cases[] = {
      {0ns, 0, "limit must be greater than zero"},  // the size is checked first
      {-1s, -5, "limit must be greater than zero"},
      {1s, 0, "limit must be greater than zero"},
      {0ns, 100, "invalid limit"},
      {-1ns, 1, "invalid limit"},
  };
  for (const auto& c : cases) {
    auto limiter = NewRateLimiter(c.interval, c.size);
    ASSERT_FALSE(limiter.has_value()) << c.interval.count() << " " << c.size;
    EXPECT_EQ(limiter.error().Text(), c.want);
  }
}

TEST(RateLimiterTest, StartsFullThenRefuses) {
  auto limiter = NewRateLimiter(1h, 3);
  ASSERT_TRUE(limiter.has_value());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE((*limiter)->Get().has_value()) << i;
  auto refused = (*limiter)->Get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "rate limited");
}

TEST(RateLimiterTest, RefillsOneTokenPerInterval) {
  auto limiter = NewRateLimiter(100ms, 3);
  ASSERT_TRUE(limiter.has_value());
  RateLimiter& l = **limiter;
  ASSERT_EQ(Drain(l), 3);

  // The next firing brings exactly one token, not a fresh burst.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!l.Get() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(l.Get().has_value());

  // A long quiet period refills up to the size and no further.
  std::this_thread::sleep_for(1s);
  l.Stop();
  EXPECT_EQ(Drain(l), 3);
}

TEST(RateLimiterTest, StopEndsTheRefill) {
  auto limiter = NewRateLimiter(1ms, 2);
  ASSERT_TRUE(limiter.has_value());
  (*limiter)->Stop();
  (*limiter)->Stop();  // a second call is harmless
  ASSERT_EQ(Drain(**limiter), 2);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Drain(**limiter), 0);
}

TEST(RateLimiterTest, ConcurrentTakersNeverShareAToken) {
  constexpr int kSize = 1000;
  auto limiter = NewRateLimiter(1h, kSize);
  ASSERT_TRUE(limiter.has_value());
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if ((*limiter)->Get()) taken.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), kSize);
}

TEST(RateLimiterTest, HugeValuesNeitherOverflowNorAllocate) {
  // An interval at the end of the clock's range never fires; a huge size is just a count.
  auto limiter =
      NewRateLimiter(std::chrono::nanoseconds::max(), std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(limiter.has_value());
  EXPECT_TRUE((*limiter)->Get().has_value());
  (*limiter)->Stop();
}

}  // namespace
}  // namespace tunnelgauge::ratelimit
