#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "core/result.h"

namespace tarnwick::keyboard {

// Tells the tracker when to look at the window in front again, so it need not poll: the window
// system reports a change instead of the tracker asking every 300 ms.
class ForegroundWatch {
 public:
  virtual ~ForegroundWatch() = default;
  // Blocks until the window in front may have changed: another window came to the front, or the
  // one in front has a new title. Fails with the reason once the watch can tell no more.
  virtual Result<void> wait_for_change() = 0;
};

// Sets a watch up on the calling thread, which then waits on it (Windows delivers a hook's events
// to the thread that set it). Fails with the reason when the window system sends no such events.
using ForegroundWatchOpener = std::function<Result<std::unique_ptr<ForegroundWatch>>()>;

// The opener of a backend's watch, whose static `open()` gives its own type.
template <typename Watch>
ForegroundWatchOpener opener_of() {
  return []() -> Result<std::unique_ptr<ForegroundWatch>> {
    Result<std::unique_ptr<Watch>> watch = Watch::open();
    if (!watch)
      return Error{watch.error()};
    return std::unique_ptr<ForegroundWatch>(std::move(watch).value());
  };
}

}  // namespace tarnwick::keyboard
