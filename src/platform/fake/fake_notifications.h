#pragma once

#include <mutex>
#include <vector>

#include "host/notifications.h"
#include "platform/fake/failures.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// "granted", "denied" or "undecided".
const char* permission_name(host::NotificationPermission permission);

// A notification service that records every call. The permission starts granted; a request
// answers the scripted decision and the service remembers it, as a desktop does. "permission",
// "request_permission" and "send" can be told to fail.
class FakeNotifications final : public host::Notifications {
 public:
  explicit FakeNotifications(Recorder& recorder) : recorder_(recorder) {}

  Result<host::NotificationPermission> permission() override;
  Result<host::NotificationPermission> request_permission() override;
  Result<void> send(const host::Notification& notification) override;

  Failures& failures() { return failures_; }
  void set_permission(host::NotificationPermission permission);
  // What the user answers to the next requests.
  void set_request_answer(host::NotificationPermission answer);
  std::vector<host::Notification> sent() const;

 private:
  Recorder& recorder_;
  Failures failures_;
  mutable std::mutex mutex_;
  host::NotificationPermission permission_ = host::NotificationPermission::Granted;
  host::NotificationPermission answer_ = host::NotificationPermission::Granted;
  std::vector<host::Notification> sent_;
};

}  // namespace tarnwick::fake
