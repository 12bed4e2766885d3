#pragma once

#include <functional>
#include <mutex>

#include "core/clock.h"
#include "engine/app_state.h"
#include "engine/debounce.h"
#include "engine/engine_log.h"
#include "engine/flow_scheduler.h"
#include "engine/persistence.h"
#include "engine/state_subscription.h"

namespace tarnwick::engine {

// `KeyNotSaved`: the record was saved, but a key could not be protected and the file keeps what
// it held for it.
enum class SaveStatus { Idle, Saving, Saved, KeyNotSaved };
// "idle", "saving", "saved" or "key-not-saved".
const char* save_status_name(SaveStatus status);

// Saves the settings record by itself shortly after each change, so the settings window needs
// no Save button, and reports how the latest save went.
//
// Nothing is saved before `start`, which the program calls once the start-up load has finished
// (with a record, without one, or with an error): a save before that would write the defaults
// over the user's stored record.
class AutoSave {
 public:
  static constexpr Millis kDelay{500};
  static constexpr Millis kSavedShown{1500};

  // Runs on the thread whose change or save changed the status, outside the lock.
  using StatusListener = std::function<void(SaveStatus)>;

  AutoSave(AppState& state, SettingsPersistence& persistence, FlowScheduler& scheduler,
           Clock& clock, EngineLog& log, StatusListener on_status);
  AutoSave(const AutoSave&) = delete;
  AutoSave& operator=(const AutoSave&) = delete;

  // From now on every change of the settings record saves it `kDelay` after the latest change;
  // the first save falls due `kDelay` after the start even without a change, and writes back the
  // record as loaded. A second call does nothing.
  void start();
  // Saves at once a change still waiting its turn, after a save under way has ended, so that
  // quitting right after a change loses nothing. Call before the program ends.
  void flush();
  SaveStatus status() const;

 private:
  void schedule();
  void save();
  void set_status(SaveStatus status);

  SettingsPersistence& persistence_;
  EngineLog& log_;
  StatusListener on_status_;
  mutable std::mutex mutex_;
  SaveStatus status_ = SaveStatus::Idle;
  // Destroyed in the reverse order: no change is followed any more, then a save still under way
  // finishes, and only then the rest goes.
  Debounce back_to_idle_;
  Debounce pending_;
  StateSubscription changes_;
};

}  // namespace tarnwick::engine
