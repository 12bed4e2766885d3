#include "platform/fake/fake_autostart.h"

#include "platform/fake/recorded_operation.h"

namespace tarnwick::fake {

Result<void> FakeAutostart::enable() {
  return change("enable", true);
}

Result<void> FakeAutostart::disable() {
  return change("disable", false);
}

Result<bool> FakeAutostart::is_enabled() {
  Result<void> asked =
      record_operation(recorder_, failures_, {{"autostart", "is_enabled"}}, "is_enabled");
  if (!asked)
    return Error{asked.error()};
  return enabled();
}

Result<void> FakeAutostart::change(const char* operation, bool enabled) {
  Result<void> changed =
      record_operation(recorder_, failures_, {{"autostart", operation}}, operation);
  if (changed)
    set_enabled(enabled);
  return changed;
}

void FakeAutostart::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool FakeAutostart::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

}  // namespace tarnwick::fake
