#include "engine/debounce.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;

class DebounceTest : public ::testing::Test {
 protected:
  std::function<void()> note(const char* name) {
    return [this, name] { ran.push_back({clock.now(), name}); };
  }

  struct Run {
    Millis at;
    std::string name;
    bool operator==(const Run&) const = default;
  };
  VirtualClock clock;
  ManualFlowScheduler scheduler{clock};
  std::vector<Run> ran;
};

TEST_F(DebounceTest, SchedulingAgainMovesTheTaskAndReplacesIt) {
  Debounce debounce(scheduler, clock);
  debounce.schedule(500ms, note("first"));
  scheduler.advance(300ms);
  debounce.schedule(500ms, note("second"));
  scheduler.advance(499ms);
  EXPECT_TRUE(ran.empty());
  EXPECT_TRUE(debounce.pending());
  scheduler.advance(1ms);
  EXPECT_EQ(ran, (std::vector<Run>{{800ms, "second"}}));
  EXPECT_FALSE(debounce.pending());
  // Moving it later left no second wait behind that could run it again.
  scheduler.advance(10s);
  EXPECT_EQ(ran.size(), 1u);
}

// Also once the later task was cancelled, whose wait still stands on the scheduler.
TEST_F(DebounceTest, MovingItEarlierRunsItAtTheEarlierTimeOnce) {
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "cancelled first" : "moved");
    ran.clear();
    const Millis start = clock.now();
    Debounce debounce(scheduler, clock);
    debounce.schedule(1000ms, note("late"));
    if (cancelled)
      debounce.cancel();
    debounce.schedule(100ms, note("early"));
    scheduler.advance(5s);
    EXPECT_EQ(ran, (std::vector<Run>{{start + 100ms, "early"}}));
  }
}

TEST_F(DebounceTest, ACancelledOrOrphanedTaskNeverRuns) {
  Debounce kept(scheduler, clock);
  kept.schedule(500ms, note("cancelled"));
  kept.cancel();
  EXPECT_FALSE(kept.pending());
  {
    Debounce gone(scheduler, clock);
    gone.schedule(500ms, note("orphaned"));
  }
  // The scheduler still holds both waits; they find nothing to run.
  scheduler.advance(1s);
  EXPECT_TRUE(ran.empty());
  kept.schedule(10ms, note("after"));
  scheduler.advance(10ms);
  EXPECT_EQ(ran, (std::vector<Run>{{1010ms, "after"}}));
}

TEST_F(DebounceTest, RunningNowRunsAWaitingTaskOnceAndNothingOtherwise) {
  Debounce debounce(scheduler, clock);
  EXPECT_FALSE(debounce.run_now());
  debounce.schedule(500ms, note("waiting"));
  scheduler.advance(200ms);
  EXPECT_TRUE(debounce.run_now());
  EXPECT_EQ(ran, (std::vector<Run>{{200ms, "waiting"}}));
  EXPECT_FALSE(debounce.pending());
  // Its standing wait finds nothing left, and a second call has nothing to run.
  EXPECT_FALSE(debounce.run_now());
  scheduler.advance(1s);
  EXPECT_EQ(ran.size(), 1u);
}

// What quitting relies on: once run_now returns, a save that was under way has ended too.
TEST_F(DebounceTest, RunningNowWaitsForATaskUnderWayFirst) {
  Debounce debounce(scheduler, clock);
  std::mutex mutex;
  std::vector<std::string> order;
  const auto mark = [&](const char* step) {
    std::lock_guard lock(mutex);
    order.push_back(step);
  };
  std::promise<void> started;
  std::promise<void> release;
  debounce.schedule(500ms, [&] {
    started.set_value();
    release.get_future().wait();
    mark("slow task ends");
  });
  std::thread timer([&] { scheduler.advance(500ms); });
  started.get_future().wait();
  debounce.schedule(500ms, [&] { mark("waiting task"); });
  std::thread quitting([&] {
    EXPECT_TRUE(debounce.run_now());
    mark("run_now returns");
  });
  release.set_value();
  quitting.join();
  timer.join();
  EXPECT_EQ(order, (std::vector<std::string>{"slow task ends", "waiting task", "run_now returns"}));
}

}  // namespace
}  // namespace tarnwick::engine
