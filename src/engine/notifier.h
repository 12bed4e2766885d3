#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "engine/engine_log.h"
#include "host/notifications.h"

namespace tarnwick::engine {

// Desktop notifications of the flows: the title is the product name, ": " and the given title.
// Nothing is shown without the user's permission; the permission, once decided, is kept.
class Notifier {
 public:
  Notifier(host::Notifications& service, EngineLog& log) : service_(service), log_(log) {}

  // Shows the notification and returns when the service has answered. Never fails: a failure
  // is logged as "[Notify] Failed to send notification:" with its text.
  void notify(std::string_view title, std::string_view body);

 private:
  Result<bool> permitted();

  host::Notifications& service_;
  EngineLog& log_;
  std::mutex mutex_;
  // What the user decided (granted or denied); none while undecided.
  std::optional<host::NotificationPermission> decided_;
};

}  // namespace tarnwick::engine
