/*
 * Turns settings changes into delayed saves. The subscription calls `schedule`, which puts off one
 * debounced task; that task, `save`, writes the record and reports through `set_status`, and a
 * second debounce later returns the status to idle.
 */
#include "engine/auto_save.h"

namespace tarnwick::engine {

const char* save_status_name(SaveStatus status) {
  switch (status) {
    case SaveStatus::Idle:
      return "idle";
    case SaveStatus::Saving:
      return "saving";
    case SaveStatus::Saved:
      return "saved";
    case SaveStatus::KeyNotSaved:
      return "key-not-saved";
  }
  return "idle";
}

AutoSave::AutoSave(AppState& state, SettingsPersistence& persistence, FlowScheduler& scheduler,
                   Clock& clock, EngineLog& log, StatusListener on_status)
    : persistence_(persistence),
      log_(log),
      on_status_(std::move(on_status)),
      back_to_idle_(scheduler, clock),
      pending_(scheduler, clock),
      changes_(state) {}

void AutoSave::start() {
  const bool started = changes_.start([this](AppState::Change change) {
    // Runtime changes, such as the steps of a translation, neither cause a save nor postpone one.
    if (change.settings)
      schedule();
  });
  if (started)
    schedule();
}

void AutoSave::flush() {
  pending_.run_now();
}

SaveStatus AutoSave::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void AutoSave::schedule() {
  pending_.schedule(kDelay, [this] { save(); });
}

void AutoSave::save() {
  // A "saved" still showing from the previous save gives way to this one.
  back_to_idle_.cancel();
  set_status(SaveStatus::Saving);
  // The record saved is the one current now, whatever changed since the save was scheduled.
  const Result<SaveReport> saved = persistence_.save();
  if (!saved) {
    log_.error("[AutoSave] Failed: " + saved.error());
    // A failure shows only in the log, and the next settings change schedules the next attempt.
    set_status(SaveStatus::Idle);
    return;
  }
  log_.log("[AutoSave] Settings saved");
  set_status(saved.value().keysNotSaved.empty() ? SaveStatus::Saved : SaveStatus::KeyNotSaved);
  back_to_idle_.schedule(kSavedShown, [this] { set_status(SaveStatus::Idle); });
}

// A repeated status is not reported. The listener is called after unlocking, so it may call
// `status`.
void AutoSave::set_status(SaveStatus status) {
  {
    std::lock_guard lock(mutex_);
    if (status_ == status)
      return;
    status_ = status;
  }
  if (on_status_)
    on_status_(status);
}

}  // namespace tarnwick::engine
