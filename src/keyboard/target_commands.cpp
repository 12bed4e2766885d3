#include "keyboard/target_commands.h"

#include <optional>

#include "keyboard/window_identity.h"

namespace tarnwick::keyboard {

namespace {

std::string describe(const std::optional<std::string>& name) {
  return name ? "Some(\"" + *name + "\")" : "None";
}

}  // namespace

Result<std::string> get_target_app(const InputContext& context) {
  LineLog& log = context.log;
  log.write("[get_target_app] Called");
  const Result<std::optional<std::string>> cached = context.target.LAST_ACTIVE_APP.get();
  if (!cached)
    return Error{cached.error()};
  log.write("[get_target_app] Windows cached LAST_ACTIVE_APP: " + describe(cached.value()));
  if (cached.value()) {
    log.write("[get_target_app] Returning cached app: '" + *cached.value() + "'");
    return *cached.value();
  }

  log.write("[get_target_app] No cached app, trying fallback detection...");
  Result<std::string> detected = context.detect_foreground(context.processes);
  if (!detected)
    return detected;
  const std::string& name = detected.value();
  log.write("[get_target_app] Fallback detected: '" + name + "'");
  if (is_our_app(name)) {
    log.write("[get_target_app] Fallback rejected (is our app)");
    return fail("Could not detect foreground app");
  }
  const Result<void> stored = context.target.LAST_ACTIVE_APP.set(name);
  if (!stored)
    return Error{stored.error()};
  log.write("[get_target_app] Fallback stored and returning: '" + name + "'");
  return detected;
}

Result<std::string> save_active_app(const InputContext& context) {
  const Result<std::optional<std::string>> tracked = context.target.LAST_ACTIVE_APP.get();
  if (!tracked)
    return Error{tracked.error()};
  if (!tracked.value())
    return fail("No app tracked yet - please click on another app first");
  return *tracked.value();
}

Result<std::string> capture_foreground_hwnd(const InputContext& context) {
  TrackedTarget& target = context.target;
  const Hwnd saved = target.SAVED_HWND.get_if_usable().value_or(0);
  const std::optional<std::string> saved_name =
      target.LAST_ACTIVE_APP.get_if_usable().value_or(std::nullopt);
  const std::string shown_name = saved_name.value_or("");

  const Hwnd foreground = context.desktop.foreground_window();
  const std::string title =
      foreground == 0 ? std::string() : read_window_title(context.desktop, foreground);
  const bool ours = is_our_app(title);

  LineLog& log = context.log;
  const std::string prefix = "[capture_foreground_hwnd] ";
  log.write(prefix + "=== DEBUG STATE ===");
  log.write(prefix + "Current foreground HWND: " + std::to_string(foreground) + " title: '" +
            title + "'");
  log.write(prefix + "Saved HWND: " + std::to_string(saved) + " app: '" + shown_name + "'");
  log.write(prefix + "is_our_app('" + title + "') = " + (ours ? "true" : "false"));

  if (foreground != 0 && !ours) {
    // Unusable records are left alone; the title is still the right answer for this call.
    (void)target.SAVED_HWND.set(foreground);
    (void)target.LAST_ACTIVE_APP.set(title);
    log.write(prefix + "RESULT: Using CURRENT foreground '" + title + "'");
    return title;
  }
  if (foreground != 0) {
    log.write(prefix + "RESULT: Current is our app, returning SAVED '" + shown_name + "'");
    if (!saved_name)
      return fail("No previous app saved");
    return *saved_name;
  }
  log.write(prefix + "ERROR: No foreground window, returning saved: '" + shown_name + "'");
  if (!saved_name)
    return fail("No foreground window and no saved app");
  return *saved_name;
}

}  // namespace tarnwick::keyboard
