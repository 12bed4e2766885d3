#pragma once

#include "core/result.h"

namespace tarnwick::host {

// The operating system's start-at-login registration of the program (the current user's list of
// programs started at login). The backend knows the program's name and the launcher arguments
// it records (`ServiceOptions::launcher_args`). Failures carry the system's text.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
  // Whether the program is registered and the user has not switched the entry off.
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace tarnwick::host
