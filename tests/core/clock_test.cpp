#include "core/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClockTest, SleepsAdvanceAtOnceAndAreListed) {
  VirtualClock clock;
  clock.sleep_for(300ms);
  clock.advance(50ms);
  clock.sleep_for(30ms);
  EXPECT_EQ(clock.now(), 380ms);
  EXPECT_EQ(clock.sleeps(), (std::vector<VirtualClock::Sleep>{{0ms, 300ms}, {350ms, 30ms}}));
}

TEST(VirtualClockTest, CancelledSleepDoesNotAdvance) {
  VirtualClock clock;
  CancelToken token;
  EXPECT_TRUE(clock.sleep_for(100ms, token));
  token.cancel();
  EXPECT_FALSE(clock.sleep_for(100ms, token));
  EXPECT_EQ(clock.now(), 100ms);
}

TEST(CancelTokenTest, ListenersRunOnceAndLateListenersRunAtOnce) {
  CancelToken token;
  int early = 0;
  int removed = 0;
  token.add_listener([&] { ++early; });
  const auto id = token.add_listener([&] { ++removed; });
  token.remove_listener(id);
  token.cancel();
  token.cancel();
  int late = 0;
  token.add_listener([&] { ++late; });
  EXPECT_EQ(early, 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(late, 1);
  EXPECT_TRUE(token.cancelled());
}

TEST(CancelTokenTest, CancelWakesARealWaitAtOnce) {
  RealClock clock;
  CancelToken token;
  std::atomic<bool> finished = false;
  bool completed = true;
  std::thread waiter([&] {
    completed = clock.sleep_for(std::chrono::hours(1), token);
    finished = true;
  });
  token.cancel();
  waiter.join();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace tarnwick
