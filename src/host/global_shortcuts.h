#pragma once

#include <functional>
#include <string>

#include "core/result.h"

namespace tarnwick::host {

enum class ShortcutState { Pressed, Released };

// Receives every event of one registered accelerator. Runs on the service's own thread (the
// event loop in the program); it must not block for long.
using ShortcutHandler = std::function<void(ShortcutState state)>;

// The system's global keyboard shortcuts. An accelerator is modifier names and a key joined by
// "+" ("CommandOrControl+Alt+T"); the service parses it, and a string it cannot parse, or a
// combination another application holds, fails to register with the service's text. Every call
// may take a while: the system answers in its own time.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual Result<void> register_shortcut(const std::string& accelerator,
                                         ShortcutHandler handler) = 0;
  virtual Result<void> unregister(const std::string& accelerator) = 0;
  virtual Result<void> unregister_all() = 0;
  virtual Result<bool> is_registered(const std::string& accelerator) = 0;
};

}  // namespace tarnwick::host
