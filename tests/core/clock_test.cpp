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

// `work` is how long the step before each wait took; the sleeps are what the paced clock asked of
// the clock beneath it.
TEST(PacedClockTest, TakesTheWorkBetweenWaitsOutOfTheNextWait) {
  struct Case {
    const char* what;
    std::vector<std::pair<Millis, Millis>> work_then_wait;
    std::vector<VirtualClock::Sleep> sleeps;
  };
  const Case cases[] = {
      {"no work: the waits as given", {{0ms, 250ms}, {0ms, 100ms}}, {{0ms, 250ms}, {250ms, 100ms}}},
      {"work before the first wait and between two",
       {{2ms, 250ms}, {3ms, 100ms}, {1ms, 30ms}},
       {{2ms, 248ms}, {253ms, 97ms}, {351ms, 29ms}}},
      {"a step that overran leaves half the next wait, and the timeline goes on from there",
       {{0ms, 30ms}, {40ms, 30ms}, {0ms, 30ms}},
       {{0ms, 30ms}, {70ms, 15ms}, {85ms, 30ms}}},
      {"a step as long as the wait leaves half of it", {{50ms, 50ms}}, {{50ms, 25ms}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualClock clock;
    clock.advance(1000ms);  // the timeline starts where the paced clock is made, not at zero
    PacedClock paced(clock);
    for (const auto& [work, wait] : c.work_then_wait) {
      clock.advance(work);
      paced.sleep_for(wait);
    }
    std::vector<VirtualClock::Sleep> from_start;
    for (VirtualClock::Sleep sleep : clock.sleeps())
      from_start.push_back({sleep.at - 1000ms, sleep.duration});
    EXPECT_EQ(from_start, c.sleeps);
  }
}

TEST(PacedClockTest, ACancelledWaitEndsAtOnce) {
  VirtualClock clock;
  PacedClock paced(clock);
  CancelToken token;
  EXPECT_TRUE(paced.sleep_for(100ms, token));
  token.cancel();
  EXPECT_FALSE(paced.sleep_for(100ms, token));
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
