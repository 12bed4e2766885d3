#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"

namespace tarnwick {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A value behind its own lock that becomes unusable when a thread fails (throws) while holding
// it: later readers can no longer trust the value, and each caller decides whether that is an
// error or an empty record.
template <typename T>
class Guarded {
 public:
  explicit Guarded(T initial = T{}) : value_(std::move(initial)) {}

  // Runs `update` on the value under the lock; an exception leaves the lock poisoned.
  template <typename F>
  Result<void> modify(F&& update) {
    std::lock_guard lock(mutex_);
    if (poisoned_)
      return fail(kPoisonedLock);
    try {
      std::forward<F>(update)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return {};
  }

  Result<T> get() const {
    std::lock_guard lock(mutex_);
    if (poisoned_)
      return fail(kPoisonedLock);
    return value_;
  }

  // The value, or nothing when the lock is poisoned.
  std::optional<T> get_if_usable() const {
    std::lock_guard lock(mutex_);
    if (poisoned_)
      return std::nullopt;
    return value_;
  }

  Result<void> set(T value) {
    return modify([&](T& current) { current = std::move(value); });
  }

  // Marks the lock as abandoned by a failed thread.
  void poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
  bool poisoned_ = false;
};

}  // namespace tarnwick
