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

using Micros = std::chrono::microseconds;

// Every fixed wait of the program goes through a clock, so tests can run the waits on virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Time since the clock's own start.
  virtual Millis now() const = 0;
  virtual void sleep_for(Millis duration) = 0;
  // False when the token was cancelled before the time had passed.
  virtual bool sleep_for(Millis duration, const CancelToken& token) = 0;
  // The same to the microsecond, for waits measured from a point (PacedClock). A clock that
  // counts whole milliseconds answers now() and rounds a sleep up.
  virtual Micros precise_now() const { return now(); }
  virtual void sleep_precisely(Micros duration) { sleep_for(std::chrono::ceil<Millis>(duration)); }
};

class RealClock final : public Clock {
 public:
  RealClock();
  Millis now() const override;
  void sleep_for(Millis duration) override;
  bool sleep_for(Millis duration, const CancelToken& token) override;
  Micros precise_now() const override;
  void sleep_precisely(Micros duration) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// The waits of one sequence of injected events as one timeline from its start: each wait ends
// its duration after the one before it ended, so the work between two waits (a round trip to the
// window system for each key, the focus request, reading the window's class) is not added on
// top of every wait, and events keep the gaps they are given between them. A step that overran
// still leaves half of the next wait, so a slow moment never sends two events together.
class PacedClock final : public Clock {
 public:
  explicit PacedClock(Clock& clock);
  Millis now() const override;
  void sleep_for(Millis duration) override;
  bool sleep_for(Millis duration, const CancelToken& token) override;
  Micros precise_now() const override;

 private:
  // How long the wait of `duration` still has to sleep; moves the timeline on.
  Micros left_of(Millis duration);

  Clock& clock_;
  Micros due_;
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
