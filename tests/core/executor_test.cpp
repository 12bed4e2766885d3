#include "core/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace tarnwick {
namespace {

TEST(WorkerPoolTest, RunsTasksConcurrentlyAndFinishesQueuedWorkOnDestruction) {
  std::atomic<int> done = 0;
  // Both tasks must be running at once for either to pass the latch; it outlives the pool.
  std::latch both_running(2);
  {
    WorkerPool pool(2);
    for (int i = 0; i < 2; ++i) {
      pool.post([&] {
        both_running.arrive_and_wait();
        ++done;
      });
    }
    for (int i = 0; i < 100; ++i)
      pool.post([&] { ++done; });
  }
  EXPECT_EQ(done, 102);
}

}  // namespace
}  // namespace tarnwick
