#include "keyboard/copy_commands.h"

#include <cstdint>

#include "keyboard/gestures.h"
#include "keyboard/input_simulator.h"
#include "keyboard/terminal_selection.h"
#include "keyboard/terminal_type.h"
#include "keyboard/window_identity.h"

namespace tarnwick::keyboard {

namespace {

// Time for the user to let go of the global shortcut before keys are injected.
constexpr Millis kCopyShortcutRelease{250};
constexpr Millis kTerminalShortcutRelease{150};
constexpr Millis kCaptureShortcutRelease{150};
constexpr Millis kDirectShortcutRelease{200};

constexpr Millis kBriefAfterFocus{50};
constexpr Millis kDirectKeyGap{50};
constexpr Millis kAfterCopy{100};
constexpr Millis kDirectAfterCopy{150};

std::string centre_text(const Point& centre) {
  return "(" + std::to_string(centre.x) + ", " + std::to_string(centre.y) + ")";
}

// How simulate_copy introduces the kind of window, and then the gesture it uses there.
const char* copy_intro(TerminalType type) {
  switch (type) {
    case TerminalType::VSCode:
      return "VS Code detected";
    case TerminalType::WindowsTerminal:
      return "Windows Terminal";
    case TerminalType::LegacyConsole:
      return "Legacy Console";
    case TerminalType::Unknown:
      break;
  }
  return "Normal app";
}

const char* copy_phrase(CopyGesture gesture) {
  switch (gesture) {
    case CopyGesture::CtrlC:
      return "Using Ctrl+C...";
    case CopyGesture::CtrlShiftC:
      return "Using Ctrl+Shift+C...";
    case CopyGesture::CtrlAltC:
      return "Using Ctrl+Alt+C...";
    case CopyGesture::RightClick:
      return "Using Right-Click (QuickEdit copy)...";
    case CopyGesture::NoKey:
      break;
  }
  return "Using the PRIMARY selection (no key)...";
}

const char* terminal_copy_phrase(CopyGesture gesture) {
  return gesture == CopyGesture::RightClick ? "Right-Click copy" : copy_method(gesture);
}

// A classic console pastes the clipboard on a right click when nothing is selected (and runs it
// when it ends in a line break), so only a console that says it has a selection is clicked.
Result<void> require_console_selection(const InputContext& context, Hwnd window,
                                       const std::string& prefix) {
  const Result<bool> selected = console_has_selection(context, window);
  if (selected && selected.value())
    return {};
  const std::string why = selected
                              ? "the console has no selection"
                              : "the console's selection cannot be read (" + selected.error() + ")";
  context.log.write(prefix + "No right click: " + why);
  return fail("No right click: " + why + ", and a right click there would paste the clipboard");
}

}  // namespace

Result<void> simulate_copy(const InputContext& context) {
  LineLog& log = context.log;
  Clock& clock = context.clock;
  log.write("[simulate_copy] Windows: Starting with HWND restore...");
  const Result<SavedWindow> read = classify_saved_window(context);
  if (!read)
    return Error{read.error()};
  const auto [saved, found] = read.value();
  log.write(std::string("[simulate_copy] Terminal type: ") + terminal_type_name(found.type) +
            ", is_terminal: " + (is_terminal(found.type) ? "true" : "false"));

  log.write("[simulate_copy] Waiting 250ms for shortcut key release...");
  wait_for_shortcut_release(context, kCopyShortcutRelease, "[simulate_copy] ");
  log.write("[simulate_copy] Restoring foreground window...");
  restore_focus(context, "[simulate_copy] Foreground window restored",
                "[simulate_copy] Could not restore foreground (", "), proceeding anyway");
  wait_after_focus(context, saved, kAfterFocus, "[simulate_copy] ");

  InputSimulator input(context.desktop);
  log.write("[simulate_copy] Releasing all modifier keys first...");
  release_modifiers(input);
  wait_after_modifier_release(context);

  const CopyGesture gesture = found.gestures.copy;
  log.write(std::string("[simulate_copy] ") + copy_intro(found.type) + ": " + copy_phrase(gesture));
  const std::uint64_t mark = mark_before_copy(context);
  Result<void> copied;
  if (gesture == CopyGesture::RightClick) {
    if (Result<void> selected = require_console_selection(context, saved, "[simulate_copy] ");
        !selected)
      return selected;
    const std::optional<Point> centre = window_centre(context.desktop, saved);
    if (centre)
      log.write("[simulate_copy] Moving mouse to window center: " + centre_text(*centre));
    copied = right_click_at(context, input, mark, centre);
  } else {
    copied = press_copy_chord(input, clock, gesture, kKeyGap);
  }
  if (!copied)
    return copied;
  wait_after_copy(context, mark, kAfterCopy);
  log.write("[simulate_copy] Done");
  return {};
}

Result<void> simulate_terminal_copy(const InputContext& context) {
  LineLog& log = context.log;
  Clock& clock = context.clock;
  log.write("[terminal_copy] === START ===");
  const Result<SavedWindow> read = classify_saved_window(context);
  if (!read)
    return Error{read.error()};
  const auto [saved, found] = read.value();
  if (saved == 0)
    return fail("No saved HWND for terminal");
  log.write(std::string("[terminal_copy] Type: ") + terminal_type_name(found.type));

  log.write("[terminal_copy] Waiting for key release...");
  wait_for_shortcut_release(context, kTerminalShortcutRelease, "[terminal_copy] ");
  log.write("[terminal_copy] Restoring focus...");
  restore_focus(context, "[terminal_copy] Focus OK", "[terminal_copy] Focus failed: ");
  wait_after_focus(context, saved, kBriefAfterFocus, "[terminal_copy] ");

  InputSimulator input(context.desktop);
  const CopyGesture gesture = found.gestures.terminal_copy;
  log.write(std::string("[terminal_copy] ") + terminal_label(found.type) + ": " +
            terminal_copy_phrase(gesture));
  const std::uint64_t mark = mark_before_copy(context);
  Result<void> copied;
  if (gesture == CopyGesture::RightClick) {
    if (Result<void> selected = require_console_selection(context, saved, "[terminal_copy] ");
        !selected)
      return selected;
    const std::optional<Point> centre = window_centre(context.desktop, saved);
    log.write(centre ? "[terminal_copy] Mouse \u2192 " + centre_text(*centre)
                     : "[terminal_copy] WARN: Could not get window rect");
    copied = right_click_at(context, input, mark, centre);
  } else {
    copied = press_copy_chord(input, clock, gesture, kKeyGap);
  }
  if (!copied)
    return copied;
  wait_after_copy(context, mark, kAfterCopy);
  log.write("[terminal_copy] === DONE ===");
  return {};
}

Result<std::string> capture_and_copy(const InputContext& context) {
  LineLog& log = context.log;
  Clock& clock = context.clock;
  log.write("[capture_and_copy] === ATOMIC CAPTURE + COPY ===");
  const Hwnd front = context.desktop.foreground_window();
  if (front == 0)
    return fail("No foreground window");
  std::string title = read_window_title(context.desktop, front);
  log.write("[capture_and_copy] Captured: HWND=" + std::to_string(front) + " title='" + title +
            "'");
  // The program's own window is never the target: the focus restoration below then brings back
  // the window recorded earlier. Unusable records are left alone.
  if (!is_our_app(title)) {
    (void)context.target.SAVED_HWND.set(front);
    (void)context.target.LAST_ACTIVE_APP.set(title);
  }

  log.write("[capture_and_copy] Waiting 150ms for shortcut release...");
  wait_for_shortcut_release(context, kCaptureShortcutRelease, "[capture_and_copy] ");
  log.write("[capture_and_copy] Restoring focus to captured HWND...");
  restore_focus(context, "[capture_and_copy] Focus restored OK",
                "[capture_and_copy] Focus restore failed: ");
  const Hwnd restored = context.target.SAVED_HWND.get_if_usable().value_or(0);
  wait_after_focus(context, restored, kBriefAfterFocus, "[capture_and_copy] ");

  InputSimulator input(context.desktop);
  log.write("[capture_and_copy] Sending Ctrl+C...");
  const std::uint64_t mark = mark_before_copy(context);
  if (Result<void> copied = press_ctrl_chord(input, clock, kCopyLetter, kKeyGap); !copied)
    return Error{copied.error()};
  wait_after_copy(context, mark, kAfterCopy);
  log.write("[capture_and_copy] Done");
  return title;
}

Result<void> simulate_copy_direct(const InputContext& context) {
  LineLog& log = context.log;
  Clock& clock = context.clock;
  log.write("[simulate_copy_direct] Windows: Pure direct mode (NO focus management)...");
  log.write("[simulate_copy_direct] Waiting 200ms for shortcut key release...");
  wait_for_shortcut_release(context, kDirectShortcutRelease, "[simulate_copy_direct] ");

  InputSimulator input(context.desktop);
  log.write("[simulate_copy_direct] Sending Ctrl+C to focused window...");
  const std::uint64_t mark = mark_before_copy(context);
  if (Result<void> copied = press_ctrl_chord(input, clock, kCopyLetter, kDirectKeyGap); !copied)
    return copied;
  wait_after_copy(context, mark, kDirectAfterCopy);
  log.write("[simulate_copy_direct] Done");
  return {};
}

}  // namespace tarnwick::keyboard
