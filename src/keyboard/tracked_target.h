#pragma once

#include <optional>
#include <string>

#include "core/guarded.h"
#include "keyboard/desktop.h"

namespace tarnwick::keyboard {

// The application the user works in, as far as the host knows it. One per process, created by
// start-up and handed to everything that reads or writes it. Each record has its own lock and
// no code holds two of them at once, so a reader may briefly see a new handle with an older
// name; nothing relies on the two agreeing.
struct TrackedTarget {
  // The last foreground window that is not the program's own; 0 until one has been seen.
  Guarded<Hwnd> SAVED_HWND{0};
  // Its title, or a process name found by the fallback detection; absent until one is known.
  Guarded<std::optional<std::string>> LAST_ACTIVE_APP{std::nullopt};
  // Makes the polling thread a singleton.
  Guarded<bool> tracker_started{false};
};

}  // namespace tarnwick::keyboard
