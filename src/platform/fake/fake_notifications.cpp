#include "platform/fake/fake_notifications.h"

#include "platform/fake/recorded_operation.h"

namespace tarnwick::fake {

const char* permission_name(host::NotificationPermission permission) {
  switch (permission) {
    case host::NotificationPermission::Granted:
      return "granted";
    case host::NotificationPermission::Denied:
      return "denied";
    case host::NotificationPermission::Undecided:
      return "undecided";
  }
  return "undecided";
}

Result<host::NotificationPermission> FakeNotifications::permission() {
  host::NotificationPermission current;
  {
    std::lock_guard lock(mutex_);
    current = permission_;
  }
  Result<void> asked = record_operation(
      recorder_, failures_, {{"notification", "permission"}, {"answer", permission_name(current)}},
      "permission");
  if (!asked)
    return Error{asked.error()};
  return current;
}

Result<host::NotificationPermission> FakeNotifications::request_permission() {
  host::NotificationPermission answer;
  {
    std::lock_guard lock(mutex_);
    answer = answer_;
  }
  Result<void> asked = record_operation(
      recorder_, failures_,
      {{"notification", "request_permission"}, {"answer", permission_name(answer)}},
      "request_permission");
  if (!asked)
    return Error{asked.error()};
  set_permission(answer);
  return answer;
}

Result<void> FakeNotifications::send(const host::Notification& notification) {
  Result<void> sent = record_operation(
      recorder_, failures_,
      {{"notification", "send"}, {"title", notification.title}, {"body", notification.body}},
      "send");
  if (sent) {
    std::lock_guard lock(mutex_);
    sent_.push_back(notification);
  }
  return sent;
}

void FakeNotifications::set_permission(host::NotificationPermission permission) {
  std::lock_guard lock(mutex_);
  permission_ = permission;
}

void FakeNotifications::set_request_answer(host::NotificationPermission answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

std::vector<host::Notification> FakeNotifications::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace tarnwick::fake
