#pragma once

#include "core/clock.h"
#include "keyboard/input_context.h"

namespace tarnwick::keyboard {

inline constexpr Millis kTrackerInterval{300};

// Keeps the tracked target current in the background: it looks at the foreground window each
// time the window system reports a change (the context's watch), and polls it every 300 ms where
// no such reports come. A view on the context: it holds nothing of its own, so any number of
// copies may exist.
class AppTracker {
 public:
  explicit AppTracker(const InputContext& context) : context_(context) {}

  // Starts the polling thread once per process (the started flag lives in the tracked target);
  // later calls only log. An unusable started flag ends the process: without it there is no
  // telling whether a second poller would race the first.
  void start() const;

  // One poll: records the foreground window unless it is the program's own or a transient one.
  // A record whose lock is unusable is treated as empty and left alone.
  void poll_once() const;

  // Polls at once, then at every reported change; without reports (no watch, or one that
  // failed), at once and then after every 300 ms, for the life of the process.
  [[noreturn]] void run() const;

 private:
  // Polls at each change the watch reports; returns, with the reason logged, when there is no
  // watch to follow.
  void follow_changes() const;

  const InputContext& context_;
};

}  // namespace tarnwick::keyboard
