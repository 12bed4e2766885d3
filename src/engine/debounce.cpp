#include "engine/debounce.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace tarnwick::engine {

struct Debounce::Shared {
  Shared(FlowScheduler& scheduler, Clock& clock) : scheduler(scheduler), clock(clock) {}

  FlowScheduler& scheduler;
  Clock& clock;
  std::mutex mutex;
  std::condition_variable idle;
  std::optional<Millis> due;  // none: nothing to run
  std::function<void()> task;
  bool waiting = false;  // a wait stands on the scheduler
  int running = 0;       // tasks under way (a slow one may still run when the next starts)
  bool closed = false;   // the owner is gone: nothing runs any more
};

Debounce::Debounce(FlowScheduler& scheduler, Clock& clock)
    : shared_(std::make_shared<Shared>(scheduler, clock)) {}

Debounce::~Debounce() {
  std::unique_lock lock(shared_->mutex);
  shared_->closed = true;
  shared_->due.reset();
  shared_->task = nullptr;
  shared_->idle.wait(lock, [this] { return shared_->running == 0; });
}

void Debounce::schedule(Millis delay, std::function<void()> task) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->closed)
    return;
  const Millis due = shared_->clock.now() + delay;
  const bool earlier = shared_->due && due < *shared_->due;
  shared_->due = due;
  shared_->task = std::move(task);
  // A standing wait ends no later than the new time, except when the task moved forward.
  if (shared_->waiting && !earlier)
    return;
  shared_->waiting = true;
  // The wait holds the shared part, so it may outlive the owner; it then finds nothing to run.
  shared_->scheduler.run_after(delay, [shared = shared_] { fire(shared); });
}

void Debounce::cancel() {
  std::lock_guard lock(shared_->mutex);
  shared_->due.reset();
  shared_->task = nullptr;
}

bool Debounce::run_now() {
  std::function<void()> task;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [this] { return shared_->running == 0; });
    if (!shared_->due || shared_->closed)
      return false;
    // The standing wait stays; when it ends it finds nothing to run.
    shared_->due.reset();
    task = std::move(shared_->task);
    shared_->task = nullptr;
    ++shared_->running;
  }
  run_taken(*shared_, task);
  return true;
}

bool Debounce::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->due.has_value();
}

void Debounce::fire(const std::shared_ptr<Shared>& shared) {
  std::function<void()> task;
  {
    std::lock_guard lock(shared->mutex);
    shared->waiting = false;
    if (!shared->due || shared->closed)
      return;
    const Millis now = shared->clock.now();
    if (now < *shared->due) {
      shared->waiting = true;
      shared->scheduler.run_after(*shared->due - now, [shared] { fire(shared); });
      return;
    }
    shared->due.reset();
    task = std::move(shared->task);
    shared->task = nullptr;
    ++shared->running;
  }
  run_taken(*shared, task);
}

void Debounce::run_taken(Shared& shared, const std::function<void()>& task) {
  task();
  std::lock_guard lock(shared.mutex);
  --shared.running;
  shared.idle.notify_all();
}

}  // namespace tarnwick::engine
