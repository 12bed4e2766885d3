#include "platform/windows/pageless_fallback.h"

#include "core/text.h"
#include "host/flow_windows.h"
#include "host/settings_window.h"

namespace tarnwick::windows {

PagelessFallback::PagelessFallback(std::string product_name, std::string download_address,
                                   Notify notify)
    : product_name_(std::move(product_name)),
      download_address_(std::move(download_address)),
      notify_(std::move(notify)) {}

void PagelessFallback::shown(std::string_view label) {
  if (label == host::kPopupLabel) {
    std::lock_guard lock(mutex_);
    result_awaited_ = true;
  } else if (label == host::kLoadingLabel) {
    {
      std::lock_guard lock(mutex_);
      if (std::exchange(loading_told_, true))
        return;
    }
    tell("Working without the loading indicator",
         "It needs the WebView2 runtime. Translations go on, and their results are on the "
         "clipboard.");
  } else if (label == host::kSettingsLabel) {
    tell("WebView2 runtime missing",
         "The settings window needs it. Get it from " + download_address_);
  }
}

void PagelessFallback::event(std::string_view name, const Json& payload) {
  if (name != "translation-result")
    return;
  {
    std::lock_guard lock(mutex_);
    if (!std::exchange(result_awaited_, false))
      return;
  }
  const Json* translated =
      payload.is_object() && payload.contains("translated") ? &payload.at("translated") : nullptr;
  tell("Translation", translated != nullptr && translated->is_string()
                          ? translated->get<std::string>()
                          : std::string());
}

void PagelessFallback::tell(std::string_view title, std::string_view body) {
  notify_(host::Notification{product_name_ + ": " + std::string(title),
                             std::string(text::cut_utf16_units(body, kBodyUnits))});
}

}  // namespace tarnwick::windows
