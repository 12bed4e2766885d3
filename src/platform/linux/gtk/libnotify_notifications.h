#pragma once

#include <string>

#include "host/notifications.h"

namespace tarnwick::linux_desktop {

// Desktop notifications through libnotify (the freedesktop notification service on the session
// bus). Linux desktops ask nobody for permission: it is always granted, and a notification the
// user has silenced is dropped by the desktop, not here. A send fails with libnotify's text when
// no notification service answers.
class LibnotifyNotifications final : public host::Notifications {
 public:
  explicit LibnotifyNotifications(const std::string& application_name);
  ~LibnotifyNotifications() override;

  Result<host::NotificationPermission> permission() override;
  Result<host::NotificationPermission> request_permission() override;
  Result<void> send(const host::Notification& notification) override;
};

}  // namespace tarnwick::linux_desktop
