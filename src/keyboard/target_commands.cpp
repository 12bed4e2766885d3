#include "keyboard/target_commands.h"

#include <optional>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "keyboard/window_identity.h"

namespace tarnwick::keyboard {

namespace {

// Prints this program's own process name (PowerShell's parent), then the name of the windowed
// process with the most processor time; the last non-blank line is the answer.
constexpr const char* kDetectionScript =
    "(Get-Process -Id (Get-CimInstance Win32_Process | Where-Object { $_.ProcessId -eq "
    "[System.Diagnostics.Process]::GetCurrentProcess().Id }).ParentProcessId -EA 0).ProcessName; "
    "(Get-Process | Where-Object { $_.MainWindowHandle -ne 0 } | Sort-Object -Property CPU "
    "-Descending | Select-Object -First 1).ProcessName";

constexpr std::size_t kErrorChars = 50;

std::optional<std::string> last_non_blank_line(std::string_view output) {
  std::optional<std::string> last;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty())
      last = std::string(trimmed);
  }
  return last;
}

std::string describe(const std::optional<std::string>& name) {
  return name ? "Some(\"" + *name + "\")" : "None";
}

}  // namespace

Result<std::string> detect_foreground_process(host::ProcessRunner& processes) {
  const Result<host::ProcessOutput> ran =
      processes.run({"powershell", {"-NoProfile", "-Command", kDetectionScript}, true});
  if (!ran)
    return fail("Failed: " + ran.error());
  const host::ProcessOutput& output = ran.value();
  if (output.exit_code != 0) {
    const std::string err = text::utf8_lossy(output.err);
    return fail("PS error: " + std::string(text::first_chars(err, kErrorChars)));
  }
  std::optional<std::string> name = last_non_blank_line(text::utf8_lossy(output.out));
  if (!name)
    return fail("Empty detection result");
  return std::move(*name);
}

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
