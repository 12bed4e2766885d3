#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "bus_service.h"

namespace tarnwick::linux_desktop {

// What a desktop's notification daemon does on the session bus, for the tests: it owns
// org.freedesktop.Notifications and keeps every notification sent to it, in order, without
// showing any.
class NotificationServer {
 public:
  struct Notification {
    std::string summary;
    std::string body;
    bool operator==(const Notification&) const = default;
  };

  // Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS and takes the daemon's name.
  NotificationServer();
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  bool ready() const { return bus_.ready(); }
  std::vector<Notification> received();
  // Takes one notification; answers its id.
  unsigned keep(Notification notification);

 private:
  BusService bus_;
  std::mutex mutex_;
  std::vector<Notification> received_;
};

}  // namespace tarnwick::linux_desktop
