#include "keyboard/paste_commands.h"

#include "keyboard/gestures.h"
#include "keyboard/input_simulator.h"

namespace tarnwick::keyboard {

namespace {

constexpr Millis kReplaceShortcutRelease{150};
constexpr Millis kAfterFocus{100};
constexpr Millis kAfterModifierRelease{50};
constexpr Millis kKeyGap{30};
// A classic console takes its keys slower; it also needs time to drop the selection before
// the paste.
constexpr Millis kConsoleKeyGap{50};
constexpr Millis kBetweenClearAndPaste{200};

}  // namespace

Result<void> simulate_paste(const InputContext& context) {
  LineLog& log = context.log;
  Clock& clock = context.clock;
  log.write("[simulate_paste] Windows: Starting with HWND restore...");
  const Result<SavedWindow> saved = classify_saved_window(context);
  if (!saved)
    return Error{saved.error()};
  const TerminalType type = saved.value().type;
  log.write(std::string("[simulate_paste] Terminal type: ") + terminal_type_name(type));

  log.write("[simulate_paste] Restoring foreground window...");
  restore_focus(context, "[simulate_paste] Foreground window restored",
                "[simulate_paste] Could not restore foreground (", "), proceeding anyway");
  clock.sleep_for(kAfterFocus);

  InputSimulator input(context.desktop);
  log.write("[simulate_paste] Releasing all modifier keys first...");
  release_modifiers(input);
  clock.sleep_for(kAfterModifierRelease);

  Result<void> pasted;
  if (type == TerminalType::WindowsTerminal) {
    log.write("[simulate_paste] Windows Terminal: Using Ctrl+Shift+V...");
    pasted = press_ctrl_shift_chord(input, clock, kPasteLetter, kKeyGap);
  } else {
    log.write("[simulate_paste] Using standard Ctrl+V...");
    pasted = press_ctrl_chord(input, clock, kPasteLetter, kKeyGap);
  }
  if (!pasted)
    return pasted;
  log.write("[simulate_paste] Done");
  return {};
}

Result<void> simulate_terminal_replace(const InputContext& context) {
  LineLog& log = context.log;
  Clock& clock = context.clock;
  log.write("[terminal_replace] === START ===");
  const Result<SavedWindow> saved = classify_saved_window(context);
  if (!saved)
    return Error{saved.error()};
  const TerminalType type = saved.value().type;
  log.write(std::string("[terminal_replace] Type: ") + terminal_type_name(type));

  clock.sleep_for(kReplaceShortcutRelease);
  log.write("[terminal_replace] Restoring focus...");
  restore_focus(context, "[terminal_replace] Focus OK", "[terminal_replace] Focus failed: ");
  clock.sleep_for(kAfterFocus);

  InputSimulator input(context.desktop);
  Result<void> replaced;
  switch (type) {
    case TerminalType::VSCode:
      log.write("[terminal_replace] VSCode: Ctrl+V");
      replaced = press_ctrl_chord(input, clock, kPasteLetter, kKeyGap);
      break;
    case TerminalType::WindowsTerminal:
      log.write("[terminal_replace] WindowsTerminal: Ctrl+Shift+V");
      replaced = press_ctrl_shift_chord(input, clock, kPasteLetter, kKeyGap);
      break;
    case TerminalType::LegacyConsole:
    case TerminalType::Unknown:
      log.write("[terminal_replace] Legacy/Unknown: Ctrl+C + Ctrl+V");
      log.write("[terminal_replace] Sending Ctrl+C...");
      replaced = press_ctrl_chord(input, clock, kCopyLetter, kConsoleKeyGap);
      if (!replaced)
        break;
      clock.sleep_for(kBetweenClearAndPaste);
      log.write("[terminal_replace] Sending Ctrl+V...");
      replaced = press_ctrl_chord(input, clock, kPasteLetter, kConsoleKeyGap);
      break;
  }
  if (!replaced)
    return replaced;
  log.write("[terminal_replace] === DONE ===");
  return {};
}

}  // namespace tarnwick::keyboard
