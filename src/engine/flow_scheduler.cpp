#include "engine/flow_scheduler.h"

#include <utility>

namespace tarnwick::engine {

ThreadFlowScheduler::~ThreadFlowScheduler() {
  stop();
}

void ThreadFlowScheduler::stop() {
  stopping_.cancel();
  wait_idle();
}

void ThreadFlowScheduler::run_flow(std::function<void()> flow) {
  start(std::move(flow));
}

void ThreadFlowScheduler::run_after(Millis delay, std::function<void()> task) {
  start([this, delay, task = std::move(task)] {
    if (clock_.sleep_for(delay, stopping_))
      task();
  });
}

void ThreadFlowScheduler::start(std::function<void()> work) {
  std::unique_lock lock(mutex_);
  join_finished(lock);
  const std::uint64_t id = next_id_++;
  running_.emplace(id, std::thread([this, id, work = std::move(work)] {
                     work();
                     std::lock_guard done(mutex_);
                     finished_.push_back(id);
                     idle_.notify_all();
                   }));
}

void ThreadFlowScheduler::join_finished(std::unique_lock<std::mutex>& lock) {
  while (!finished_.empty()) {
    std::vector<std::thread> ended;
    for (const std::uint64_t id : finished_) {
      const auto found = running_.find(id);
      ended.push_back(std::move(found->second));
      running_.erase(found);
    }
    finished_.clear();
    // A finished thread may still be leaving its last lock; join it without holding ours.
    lock.unlock();
    for (std::thread& thread : ended)
      thread.join();
    lock.lock();
  }
}

void ThreadFlowScheduler::wait_idle() {
  std::unique_lock lock(mutex_);
  for (;;) {
    join_finished(lock);
    if (running_.empty())
      return;
    idle_.wait(lock, [this] { return !finished_.empty(); });
  }
}

void ManualFlowScheduler::run_flow(std::function<void()> flow) {
  flow();
}

void ManualFlowScheduler::run_after(Millis delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  delayed_.emplace(clock_.now() + delay, std::move(task));
}

void ManualFlowScheduler::stop() {
  std::lock_guard lock(mutex_);
  delayed_.clear();
}

std::optional<Millis> ManualFlowScheduler::next_due() const {
  std::lock_guard lock(mutex_);
  if (delayed_.empty())
    return std::nullopt;
  return delayed_.begin()->first;
}

void ManualFlowScheduler::run_due() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (delayed_.empty() || delayed_.begin()->first > clock_.now())
        return;
      task = std::move(delayed_.begin()->second);
      delayed_.erase(delayed_.begin());
    }
    task();
  }
}

void ManualFlowScheduler::advance(Millis duration) {
  const Millis until = clock_.now() + duration;
  for (;;) {
    const std::optional<Millis> due = next_due();
    if (!due || *due > until)
      break;
    if (*due > clock_.now())
      clock_.advance(*due - clock_.now());
    run_due();
  }
  if (until > clock_.now())
    clock_.advance(until - clock_.now());
}

}  // namespace tarnwick::engine
