#include "platform/linux/gtk/libnotify_notifications.h"

#include <libnotify/notify.h>

namespace tarnwick::linux_desktop {

LibnotifyNotifications::LibnotifyNotifications(const std::string& application_name) {
  notify_init(application_name.c_str());
}

LibnotifyNotifications::~LibnotifyNotifications() {
  notify_uninit();
}

Result<host::NotificationPermission> LibnotifyNotifications::permission() {
  return host::NotificationPermission::Granted;
}

Result<host::NotificationPermission> LibnotifyNotifications::request_permission() {
  return host::NotificationPermission::Granted;
}

Result<void> LibnotifyNotifications::send(const host::Notification& notification) {
  NotifyNotification* shown =
      notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
  GError* error = nullptr;
  const bool sent = notify_notification_show(shown, &error);
  g_object_unref(shown);
  if (!sent) {
    std::string text = error != nullptr ? error->message : "the notification was not shown";
    if (error != nullptr)
      g_error_free(error);
    return fail("cannot show the notification: " + text);
  }
  return {};
}

}  // namespace tarnwick::linux_desktop
