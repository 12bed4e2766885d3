#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/clock.h"

namespace tarnwick::engine {

// Where the controller's flows run, and where the work they leave for later waits.
class FlowScheduler {
 public:
  virtual ~FlowScheduler() = default;
  // Runs a flow to its end.
  virtual void run_flow(std::function<void()> flow) = 0;
  // Runs `task` once `delay` has passed on the clock.
  virtual void run_after(Millis delay, std::function<void()> task) = 0;
  // Drops the delayed tasks still waiting and returns once every flow has ended; what the flows
  // work through may go away afterwards.
  virtual void stop() = 0;
};

// The program's scheduler: each flow, and each delayed task, on a thread of its own.
// Destruction drops the delayed tasks still waiting and waits for every thread.
class ThreadFlowScheduler final : public FlowScheduler {
 public:
  explicit ThreadFlowScheduler(Clock& clock) : clock_(clock) {}
  ~ThreadFlowScheduler() override;
  ThreadFlowScheduler(const ThreadFlowScheduler&) = delete;
  ThreadFlowScheduler& operator=(const ThreadFlowScheduler&) = delete;

  void run_flow(std::function<void()> flow) override;
  void run_after(Millis delay, std::function<void()> task) override;
  void stop() override;
  // Waits until every flow and delayed task started so far, and any they started, has ended.
  void wait_idle();

 private:
  void start(std::function<void()> work);
  void join_finished(std::unique_lock<std::mutex>& lock);

  Clock& clock_;
  CancelToken stopping_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, std::thread> running_;
  std::vector<std::uint64_t> finished_;
};

// Runs flows on the calling thread and keeps delayed tasks until virtual time reaches them, so
// tests and the simulator see every effect in one deterministic order.
class ManualFlowScheduler final : public FlowScheduler {
 public:
  explicit ManualFlowScheduler(VirtualClock& clock) : clock_(clock) {}

  void run_flow(std::function<void()> flow) override;
  void run_after(Millis delay, std::function<void()> task) override;
  void stop() override;

  // When the earliest delayed task is due; none when nothing waits.
  std::optional<Millis> next_due() const;
  // Runs the delayed tasks due by the clock's time, earliest first.
  void run_due();
  // Lets virtual time pass, running each delayed task at its time.
  void advance(Millis duration);

 private:
  VirtualClock& clock_;
  mutable std::mutex mutex_;
  // By due time, then in the order they were scheduled.
  std::multimap<Millis, std::function<void()>> delayed_;
};

}  // namespace tarnwick::engine
