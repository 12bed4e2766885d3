#include "core/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tarnwick {
namespace {

TEST(WorkerPoolTest, RunsTasksConcurrentlyAndFinishesQueuedWorkOnDestruction) {
  std::atomic<int> done = 0;
  // Both tasks must be running at once for either to go on. A mutex and a condition rather than
  // std::latch: mingw's libstdc++ 12 implements atomic waits with a known lost wake-up, and the
  // latch hung there once in a full run.
  std::mutex mutex;
  std::condition_variable all_in;
  int running = 0;
  {
    WorkerPool pool(2);
    for (int i = 0; i < 2; ++i) {
      pool.post([&] {
        std::unique_lock lock(mutex);
        ++running;
        all_in.notify_all();
        all_in.wait(lock, [&] { return running == 2; });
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
