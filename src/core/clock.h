#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tarnwick {

using Millis = std::chrono::milliseconds;

// A cancellation that anyone holding the token can trigger once; it wakes every wait on it at once
// and runs the registered listeners (an HTTP request in flight aborts through one).
class CancelToken {
 public:
  void cancel();
  bool cancelled() const;

  // Waits until the time has passed (true) or the token is cancelled (false).
  bool wait_for(Millis duration) const;

  using ListenerId = std::uint64_t;
  // A listener added after cancellation runs at once.
  ListenerId add_listener(std::function<void()> listener);
  void remove_listener(ListenerId id);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable woken_;
  bool cancelled_ = false;
  ListenerId next_id_ = 1;
  std::map<ListenerId, std::function<void()>> listeners_;
};

// Every fixed wait of the program goes through a clock, so tests can run the waits on virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Time since the clock's own start.
  virtual Millis now() const = 0;
  virtual void sleep_for(Millis duration) = 0;
  // False when the token was cancelled before the time had passed.
  virtual bool sleep_for(Millis duration, const CancelToken& token) = 0;
};

class RealClock final : public Clock {
 public:
  RealClock();
  Millis now() const override;
  void sleep_for(Millis duration) override;
  bool sleep_for(Millis duration, const CancelToken& token) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// Sleeps advance the time at once and are listed, so a test can assert a whole timeline exactly.
class VirtualClock final : public Clock {
 public:
  struct Sleep {
    Millis at;
    Millis duration;
    bool operator==(const Sleep&) const = default;
  };

  Millis now() const override;
  void sleep_for(Millis duration) override;
  bool sleep_for(Millis duration, const CancelToken& token) override;

  void advance(Millis duration);
  std::vector<Sleep> sleeps() const;
  void clear_sleeps();

 private:
  mutable std::mutex mutex_;
  Millis now_{0};
  std::vector<Sleep> sleeps_;
};

}  // namespace tarnwick
