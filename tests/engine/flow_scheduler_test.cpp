#include "engine/flow_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tarnwick::engine {
namespace {

using namespace std::chrono_literals;

TEST(ManualFlowSchedulerTest, DelayedTasksRunAtTheirTimeInOrder) {
  VirtualClock clock;
  ManualFlowScheduler scheduler{clock};
  std::vector<std::pair<Millis, int>> ran;
  const auto note = [&](int id) { return [&, id] { ran.emplace_back(clock.now(), id); }; };
  scheduler.run_after(2000ms, note(1));
  scheduler.run_after(500ms, note(2));
  scheduler.run_after(500ms, note(3));
  scheduler.run_flow([&] {
    clock.sleep_for(100ms);
    scheduler.run_after(1000ms, note(4));
  });
  EXPECT_EQ(scheduler.next_due(), 500ms);

  scheduler.advance(999ms);
  EXPECT_EQ(ran, (std::vector<std::pair<Millis, int>>{{500ms, 2}, {500ms, 3}}));
  scheduler.advance(1ms);
  EXPECT_EQ(ran.back(), (std::pair<Millis, int>{1100ms, 4}));
  EXPECT_EQ(clock.now(), 1100ms);
  EXPECT_EQ(scheduler.next_due(), 2000ms);

  scheduler.stop();
  scheduler.advance(5000ms);
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_EQ(scheduler.next_due(), std::nullopt);
}

TEST(ThreadFlowSchedulerTest, FlowsRunOnTheirOwnThreadsAndStopDropsWhatStillWaits) {
  RealClock clock;
  std::atomic<int> flows{0};
  std::atomic<int> delayed{0};
  {
    ThreadFlowScheduler scheduler{clock};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 20; ++i) {
      scheduler.run_flow([&] {
        EXPECT_NE(std::this_thread::get_id(), caller);
        ++flows;
        scheduler.run_after(1ms, [&] { ++delayed; });
      });
    }
    scheduler.wait_idle();
    EXPECT_EQ(flows, 20);
    EXPECT_EQ(delayed, 20);

    // A long wait ends at once when the scheduler stops, and its task never runs.
    scheduler.run_after(std::chrono::hours(1), [&] { ++delayed; });
    scheduler.stop();
  }
  EXPECT_EQ(delayed, 20);
}

}  // namespace
}  // namespace tarnwick::engine
