#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

// Runs the tasks posted under one key one after another, in the order they were posted, on an
// executor that may run the tasks of different keys at the same time. A key holds no thread: its
// next task is posted to the executor once the one before it has finished.
class SerialQueues {
 public:
  explicit SerialQueues(Executor& executor);

  void post(const std::string& key, Task task);

 private:
  struct State {
    std::mutex mutex;
    // The tasks of each key that has work, the running one first; a key without work is gone.
    std::map<std::string, std::deque<Task>, std::less<>> queues;
  };
  static void run_front(Executor& executor, const std::shared_ptr<State>& state,
                        const std::string& key);

  Executor& executor_;
  // Shared with the posted tasks, which may run after the owner has gone.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tarnwick
