#include "engine/notifier.h"

#include <string>

#include "host/app_config.h"

namespace tarnwick::engine {

namespace {

using host::NotificationPermission;

bool is_decided(NotificationPermission permission) {
  return permission != NotificationPermission::Undecided;
}

}  // namespace

Result<bool> Notifier::permitted() {
  std::lock_guard lock(mutex_);
  if (decided_)
    return *decided_ == NotificationPermission::Granted;
  Result<NotificationPermission> current = service_.permission();
  if (!current)
    return Error{current.error()};
  NotificationPermission permission = current.value();
  if (permission != NotificationPermission::Granted) {
    Result<NotificationPermission> answer = service_.request_permission();
    if (!answer)
      return Error{answer.error()};
    permission = answer.value();
  }
  if (is_decided(permission))
    decided_ = permission;
  return permission == NotificationPermission::Granted;
}

void Notifier::notify(std::string_view title, std::string_view body) {
  Result<bool> allowed = permitted();
  if (!allowed) {
    log_.error("[Notify] Failed to send notification: " + allowed.error());
    return;
  }
  if (!allowed.value())
    return;
  const host::Notification notification{std::string(host::kProductName) + ": " + std::string(title),
                                        std::string(body)};
  if (Result<void> sent = service_.send(notification); !sent)
    log_.error("[Notify] Failed to send notification: " + sent.error());
}

}  // namespace tarnwick::engine
