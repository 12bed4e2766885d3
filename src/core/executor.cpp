#include "core/executor.h"

#include <future>
#include <memory>

namespace tarnwick {

void drain(Executor& serial) {
  // Shared because a Task must be copyable and a promise is not.
  auto drained = std::make_shared<std::promise<void>>();
  std::future<void> done = drained->get_future();
  serial.post([drained] { drained->set_value(); });
  done.wait();
}

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0)
    threads = 1;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_)
    thread.join();
}

void WorkerPool::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping_ is set; while tasks remain, workers keep taking them.
      if (queue_.empty())
        return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs unlocked, so other workers can proceed and the task may post.
    task();
  }
}

SerialQueues::SerialQueues(Executor& executor) : executor_(executor) {}

void SerialQueues::post(const std::string& key, Task task) {
  bool idle = false;
  {
    std::lock_guard lock(state_->mutex);
    std::deque<Task>& queue = state_->queues[key];
    idle = queue.empty();
    queue.push_back(std::move(task));
  }
  if (idle)
    run_front(executor_, state_, key);
}

void SerialQueues::run_front(Executor& executor, const std::shared_ptr<State>& state,
                             const std::string& key) {
  executor.post([&executor, state, key] {
    Task task;
    {
      std::lock_guard lock(state->mutex);
      // The task stays at the front while it runs, so a task posted meanwhile waits behind it.
      task = std::move(state->queues[key].front());
    }
    task();
    bool more = false;
    {
      std::lock_guard lock(state->mutex);
      const auto queue = state->queues.find(key);
      queue->second.pop_front();
      more = !queue->second.empty();
      if (!more)
        state->queues.erase(queue);
    }
    if (more)
      run_front(executor, state, key);
  });
}

}  // namespace tarnwick
