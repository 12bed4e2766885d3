#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "host/global_shortcuts.h"
#include "platform/fake/failures.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// A global shortcut service that keeps its registrations in memory and records every call.
// Each call can be told to take a while on the clock (a slow system), and "register" can be
// refused per accelerator ("register:Control+Alt+K"). Like a real service it refuses a string
// whose last part is no key, and an accelerator registered already.
class FakeGlobalShortcuts final : public host::GlobalShortcuts {
 public:
  FakeGlobalShortcuts(Recorder& recorder, Clock& clock) : recorder_(recorder), clock_(clock) {}

  Result<void> register_shortcut(const std::string& accelerator,
                                 host::ShortcutHandler handler) override;
  Result<void> unregister(const std::string& accelerator) override;
  Result<void> unregister_all() override;
  Result<bool> is_registered(const std::string& accelerator) override;

  Failures& failures() { return failures_; }
  // How long every call takes from now on.
  void set_delay(Millis delay);
  // The user presses (or releases) the keys; false when nothing is registered for them.
  bool press(const std::string& accelerator,
             host::ShortcutState state = host::ShortcutState::Pressed);
  // The registered accelerators, sorted.
  std::vector<std::string> registered() const;
  // The most calls that were ever under way at the same time.
  int max_concurrent_calls() const;

 private:
  // Counts the call as under way for its lifetime, after the delay has passed.
  class Call;

  Recorder& recorder_;
  Clock& clock_;
  Failures failures_;
  mutable std::mutex mutex_;
  Millis delay_{0};
  std::map<std::string, host::ShortcutHandler> handlers_;
  int calls_ = 0;
  int max_calls_ = 0;
};

}  // namespace tarnwick::fake
