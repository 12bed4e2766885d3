#include "engine/debounce.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>

namespace tarnwick::engine {

struct Debounce::Shared {
  Shared(FlowScheduler& scheduler, Clock& clock) : scheduler(scheduler), clock(clock) {}

  FlowScheduler& scheduler;
  Clock& clock;
  std::mutex mutex;
  std::condition_variable idle;
  std::optional<Millis> due;  // none: nothing to run
  std::function<void()> task;
  // When the waits standing on the scheduler end. A cancelled task leaves its wait standing.
  std::multiset<Millis> waits;
  int running = 0;      // tasks under way (a slow one may still run when the next starts)
  bool closed = false;  // the owner is gone: nothing runs any more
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
  shared_->due = due;
  shared_->task = std::move(task);
  wait_until(shared_, due);
}

void Debounce::wait_until(const std::shared_ptr<Shared>& shared, Millis due) {
  // A standing wait that ends no later waits again for the rest when it ends.
  if (!shared->waits.empty() && *shared->waits.begin() <= due)
    return;
  shared->waits.insert(due);
  // The wait holds the shared part, so it may outlive the owner; it then finds nothing to run.
  shared->scheduler.run_after(due - shared->clock.now(), [shared, due] { fire(shared, due); });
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

void Debounce::fire(const std::shared_ptr<Shared>& shared, Millis wait_end) {
  std::function<void()> task;
  {
    std::lock_guard lock(shared->mutex);
    shared->waits.erase(shared->waits.find(wait_end));
    if (!shared->due || shared->closed)
      return;
    if (shared->clock.now() < *shared->due) {
      wait_until(shared, *shared->due);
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
