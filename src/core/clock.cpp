/*
 * Implements cancellable waits and the clocks that run them. A cancellable sleep on the real clock
 * blocks on the token's own condition variable, so cancel() cuts it short, while the virtual clock
 * checks the token only before it moves its time. The paced clock keeps a due point and passes
 * what is left until then to the clock it wraps.
 */
#include "core/clock.h"

#include <algorithm>
#include <thread>

namespace tarnwick {

void CancelToken::cancel() {
  std::map<ListenerId, std::function<void()>> to_run;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_)
      return;
    cancelled_ = true;
    // Taking the listeners out under the lock and running them after it is released lets a
    // listener call back into the token without deadlocking.
    to_run.swap(listeners_);
  }
  woken_.notify_all();
  for (auto& [id, listener] : to_run)
    listener();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool CancelToken::wait_for(Millis duration) const {
  std::unique_lock lock(mutex_);
  return !woken_.wait_for(lock, duration, [this] { return cancelled_; });
}

CancelToken::ListenerId CancelToken::add_listener(std::function<void()> listener) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_) {
      listeners_.emplace(next_id_, std::move(listener));
      return next_id_++;
    }
  }
  listener();
  // Stored listeners get ids from 1 up, so passing this 0 to remove_listener erases nothing.
  return 0;
}

// Once cancel() has swapped the listeners out this finds nothing to erase, and the listener may
// still run afterwards.
void CancelToken::remove_listener(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

Millis RealClock::now() const {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start_);
}

void RealClock::sleep_for(Millis duration) {
  std::this_thread::sleep_for(duration);
}

bool RealClock::sleep_for(Millis duration, const CancelToken& token) {
  return token.wait_for(duration);
}

Micros RealClock::precise_now() const {
  return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - start_);
}

void RealClock::sleep_precisely(Micros duration) {
  std::this_thread::sleep_for(duration);
}

PacedClock::PacedClock(Clock& clock) : clock_(clock), due_(clock.precise_now()) {}

Millis PacedClock::now() const {
  return clock_.now();
}

Micros PacedClock::precise_now() const {
  return clock_.precise_now();
}

Micros PacedClock::left_of(Millis duration) {
  const Micros now = clock_.precise_now();
  // With due_ at 1000 ms and a wait of 30 ms, a call at 1010 sleeps 20 ms, to 1030; a call at 1050
  // sleeps 15 ms, to 1065.
  due_ = std::max(due_ + duration, now + Micros(duration) / 2);
  return due_ - now;
}

void PacedClock::sleep_for(Millis duration) {
  clock_.sleep_precisely(left_of(duration));
}

bool PacedClock::sleep_for(Millis duration, const CancelToken& token) {
  return clock_.sleep_for(std::chrono::ceil<Millis>(left_of(duration)), token);
}

Millis VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void VirtualClock::sleep_for(Millis duration) {
  std::lock_guard lock(mutex_);
  sleeps_.push_back({now_, duration});
  now_ += duration;
}

bool VirtualClock::sleep_for(Millis duration, const CancelToken& token) {
  if (token.cancelled())
    return false;
  sleep_for(duration);
  return true;
}

void VirtualClock::advance(Millis duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
}

std::vector<VirtualClock::Sleep> VirtualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void VirtualClock::clear_sleeps() {
  std::lock_guard lock(mutex_);
  sleeps_.clear();
}

}  // namespace tarnwick
