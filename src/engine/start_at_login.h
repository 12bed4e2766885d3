#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "engine/app_state.h"
#include "engine/debounce.h"
#include "engine/engine_log.h"
#include "engine/flow_scheduler.h"
#include "host/autostart.h"

namespace tarnwick::engine {

// Keeps `autoStart` in line with the operating system's start-at-login registration, which is
// authoritative: the registration is read shortly after the start, and the user's switch
// changes the registration first and the field only when that worked.
class StartAtLogin {
 public:
  static constexpr Millis kQueryDelay{100};

  StartAtLogin(AppState& state, host::Autostart& autostart, FlowScheduler& scheduler, Clock& clock,
               EngineLog& log);
  StartAtLogin(const StartAtLogin&) = delete;
  StartAtLogin& operator=(const StartAtLogin&) = delete;

  // Reads the registration `kQueryDelay` later into `autoStart`; on failure the loaded value
  // stays.
  void start();
  // Registers or unregisters the program, then sets `autoStart`. On failure `autoStart` keeps
  // its value and the system's text is passed on.
  Result<void> change(bool enabled);

 private:
  void query();

  AppState& state_;
  host::Autostart& autostart_;
  EngineLog& log_;
  // Last, so it goes first: a query under way finishes before the rest goes.
  Debounce query_;
};

}  // namespace tarnwick::engine
