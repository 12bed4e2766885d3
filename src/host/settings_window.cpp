#include "host/settings_window.h"

#include "host/app_config.h"
#include "host/flow_windows.h"

namespace tarnwick::host {

namespace {

WindowSpec settings_window(double width, double height) {
  return WindowSpec{
      .label = std::string(kSettingsLabel),
      .page = "index.html",
      .title = std::string(kProductName),
      .width = width,
      .height = height,
      .decorated = true,
      .resizable = true,
      .visible = true,
      .focused = true,
      .position = std::nullopt,
  };
}

}  // namespace

WindowSpec declared_settings_window_spec() {
  return settings_window(950, 750);
}

WindowSpec settings_window_spec() {
  return settings_window(850, 500);
}

Result<void> show_settings_window(Shell& shell) {
  if (!shell.window_exists(kSettingsLabel))
    return shell.create_window(settings_window_spec());
  ignore_failure(shell.unminimize_window(kSettingsLabel));
  if (auto shown = shell.show_window(kSettingsLabel); !shown)
    return shown;
  return shell.focus_window(kSettingsLabel);
}

Result<void> hide_settings_window(Shell& shell) {
  return hide_window_if_exists(shell, kSettingsLabel);
}

void reopen_settings_window(Shell& shell) {
  if (!shell.window_exists(kSettingsLabel)) {
    ignore_failure(shell.create_window(settings_window_spec()));
    return;
  }
  ignore_failure(shell.unminimize_window(kSettingsLabel));
  ignore_failure(shell.show_window(kSettingsLabel));
  ignore_failure(shell.focus_window(kSettingsLabel));
}

bool allow_close(Shell& shell, const std::string& label) {
  if (label != kSettingsLabel)
    return true;
  ignore_failure(shell.hide_window(kSettingsLabel));
  return false;
}

}  // namespace tarnwick::host
