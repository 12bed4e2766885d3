#pragma once

#include "core/clock.h"
#include "keyboard/input_context.h"

namespace tarnwick::keyboard {

inline constexpr Millis kTrackerInterval{300};

// Keeps the tracked target current by polling the foreground window in the background.
// A view on the context: it holds nothing of its own, so any number of copies may exist.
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

  // Polls at once, then after every 300 ms, for the life of the process.
  [[noreturn]] void run() const;

 private:
  const InputContext& context_;
};

}  // namespace tarnwick::keyboard
