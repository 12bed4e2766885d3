#include "host/view_rules.h"

#include <cstdio>

#include "host/bridge.h"

namespace tarnwick::host {

bool opens_in_default_handler(std::string_view address) {
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (address.starts_with(prefix))
      return true;
  }
  return false;
}

bool allow_navigation(LineLog& log, std::string_view own_origin, std::string_view label,
                      std::string_view address) {
  const std::string origin = origin_of(address);
  if (!own_origin.empty() && origin == origin_of(own_origin))
    return true;
  log.write("[Shell] " + std::string(label) + ": navigation to " +
            (origin.empty() ? std::string("another page") : origin) + " refused");
  return false;
}

void refuse_new_window(Dispatcher& dispatcher, LineLog& log, std::string_view label,
                       std::string_view address, bool link_clicked) {
  if (!link_clicked || !opens_in_default_handler(address))
    return;
  dispatcher.call(Caller{std::string(label)}, "opener.open_url", Json{{"url", address}},
                  [&log, label = std::string(label)](const Result<Json>& opened) {
                    if (!opened)
                      log.write("[Shell] " + label + ": not opened: " + opened.error());
                  });
}

std::string Rgb::hex() const {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", red, green, blue);
  return text;
}

Rgb page_background(std::string_view page) {
  if (page.ends_with("#/popup"))
    return {0xf8, 0xfa, 0xfc};
  if (page.ends_with("#/loading"))
    return {0x1a, 0x1a, 0x1a};
  return {0x1e, 0x1e, 0x1e};  // the settings window
}

}  // namespace tarnwick::host
