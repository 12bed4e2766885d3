#include "keyboard/app_tracker.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "keyboard/window_identity.h"

namespace tarnwick::keyboard {

void AppTracker::start() const {
  bool already_started = false;
  const Result<void> taken = context_.target.tracker_started.modify([&](bool& started) {
    already_started = started;
    started = true;
  });
  if (!taken) {
    std::fprintf(stderr, "[AppTracker] Cannot start: %s\n", taken.error().c_str());
    std::abort();
  }
  if (already_started) {
    context_.log.write("[AppTracker] Already started, skipping");
    return;
  }
  context_.log.write("[AppTracker] Starting background tracker...");
  const InputContext& context = context_;
  context_.threads.start_detached([&context] { AppTracker(context).run(); });
}

void AppTracker::poll_once() const {
  const Hwnd foreground = context_.desktop.foreground_window();
  if (foreground == 0)
    return;
  const std::string title = read_window_title(context_.desktop, foreground);
  if (is_our_app(title))
    return;

  std::optional<Hwnd> replaced;
  // A poisoned record is skipped; the next poll tries again.
  (void)context_.target.SAVED_HWND.modify([&](Hwnd& saved) {
    if (saved != foreground) {
      replaced = saved;
      saved = foreground;
    }
  });
  if (replaced) {
    context_.log.write("[AppTracker] Windows HWND: " + std::to_string(*replaced) + " -> " +
                       std::to_string(foreground) + " ('" + title + "')");
  }
  // Stored on every poll, so a new title of the same window (another browser tab) is seen.
  (void)context_.target.LAST_ACTIVE_APP.set(title);
}

void AppTracker::follow_changes() const {
  const auto fall_back = [this](const std::string& reason) {
    context_.log.write("[AppTracker] No window change events, polling every 300 ms: " + reason);
  };
  Result<std::unique_ptr<ForegroundWatch>> watch = context_.watch_foreground();
  if (!watch) {
    fall_back(watch.error());
    return;
  }
  // The watch is set up before the first look, so a change right after that look is reported.
  for (;;) {
    poll_once();
    if (const Result<void> changed = watch.value()->wait_for_change(); !changed) {
      fall_back(changed.error());
      return;
    }
  }
}

void AppTracker::run() const {
  if (context_.watch_foreground)
    follow_changes();
  for (;;) {
    poll_once();
    context_.clock.sleep_for(kTrackerInterval);
  }
}

}  // namespace tarnwick::keyboard
