#pragma once

#include <mutex>

#include "host/autostart.h"
#include "platform/fake/failures.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// The start-at-login registration in memory. Every operation is recorded as
// {"autostart": "enable" | "disable" | "is_enabled"}; each can be told to fail by that name, and
// a failed change leaves the registration as it was.
class FakeAutostart final : public host::Autostart {
 public:
  explicit FakeAutostart(Recorder& recorder) : recorder_(recorder) {}

  Result<void> enable() override;
  Result<void> disable() override;
  Result<bool> is_enabled() override;

  Failures& failures() { return failures_; }
  // What the system holds, as the user or an earlier run left it; not recorded.
  void set_enabled(bool enabled);
  bool enabled() const;

 private:
  Result<void> change(const char* operation, bool enabled);

  Recorder& recorder_;
  Failures failures_;
  mutable std::mutex mutex_;
  bool enabled_ = false;
};

}  // namespace tarnwick::fake
