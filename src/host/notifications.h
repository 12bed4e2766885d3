#pragma once

#include <string>

#include "core/result.h"

namespace tarnwick::host {

enum class NotificationPermission {
  Granted,
  Denied,
  Undecided,  // the user has not been asked yet
};

struct Notification {
  std::string title;
  std::string body;
  bool operator==(const Notification&) const = default;
};

// The desktop's notification service. Calls may block until the desktop answers (a permission
// request waits for the user).
class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual Result<NotificationPermission> permission() = 0;
  // Asks the user; answers what was decided (Undecided when the question was dismissed).
  virtual Result<NotificationPermission> request_permission() = 0;
  virtual Result<void> send(const Notification& notification) = 0;
};

}  // namespace tarnwick::host
