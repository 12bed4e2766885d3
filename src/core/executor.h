#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

using Task = std::function<void()>;

// Where command bodies run: a worker pool in the program, the caller's own thread in tests
// and in the simulator, where a deterministic order of effects matters more than parallelism.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void post(Task task) = 0;
};

// Returns once every task posted so far to a one-thread executor has run.
void drain(Executor& serial);

class InlineExecutor final : public Executor {
 public:
  void post(Task task) override { task(); }
};

// A fixed set of threads taking tasks in order of arrival; tasks are not serialised with
// each other. Destruction finishes the queued tasks, then joins.
class WorkerPool final : public Executor {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(Task task) override;

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tarnwick
