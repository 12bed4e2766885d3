#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/notifications.h"

namespace tarnwick::windows {

// What the user is told when a window is asked to show but cannot show its page (no web view
// runtime): the flows go on without the window, and a notification says what it would have
// shown. The popup's translation comes with the next "translation-result" (once, though the
// flows send it twice); the loading indicator is missed once per run, not on every flow; the
// settings window, asked for from the tray or a view, says where the runtime is got.
class PagelessFallback {
 public:
  using Notify = std::function<void(const host::Notification&)>;

  // The longest body a tray balloon shows.
  static constexpr std::size_t kBodyUnits = 255;

  PagelessFallback(std::string product_name, std::string download_address, Notify notify);

  // A window without a page was asked to show.
  void shown(std::string_view label);
  // An event went out to the views.
  void event(std::string_view name, const Json& payload);

 private:
  void tell(std::string_view title, std::string_view body);

  std::string product_name_;
  std::string download_address_;
  Notify notify_;
  std::mutex mutex_;
  bool result_awaited_ = false;
  bool loading_told_ = false;
};

}  // namespace tarnwick::windows
