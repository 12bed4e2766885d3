#pragma once

#include <functional>
#include <memory>

#include "core/clock.h"
#include "engine/flow_scheduler.h"

namespace tarnwick::engine {

// One task that runs once a delay has passed since it was last scheduled: scheduling again
// moves it (and replaces the task), cancelling drops it. Moving the task later adds no wait on
// the scheduler: the standing wait, when it ends early, waits again for the rest. The task runs
// on the scheduler's thread; a slow one may still run when the next one starts.
//
// Destruction drops a task that has not started and waits for one that is running, so the
// task may use its owner freely; a task must not destroy its own Debounce.
class Debounce {
 public:
  Debounce(FlowScheduler& scheduler, Clock& clock);
  ~Debounce();
  Debounce(const Debounce&) = delete;
  Debounce& operator=(const Debounce&) = delete;

  void schedule(Millis delay, std::function<void()> task);
  void cancel();
  // Waits for the tasks under way, then runs a task still waiting at once, on the calling
  // thread, and answers whether there was one: once it returns, every task scheduled so far has
  // ended. Not from within a task.
  bool run_now();
  // A task waits to run.
  bool pending() const;

 private:
  struct Shared;
  // Under the lock: makes sure a wait stands that ends no later than `due`.
  static void wait_until(const std::shared_ptr<Shared>& shared, Millis due);
  static void fire(const std::shared_ptr<Shared>& shared, Millis wait_end);
  // Runs a task taken from the shared part (counted there as running), then counts it done.
  static void run_taken(Shared& shared, const std::function<void()>& task);

  std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::engine
