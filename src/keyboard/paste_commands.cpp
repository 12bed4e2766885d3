/*
 * Pastes into the saved window by sending keystrokes. Both commands classify the window, restore
 * its focus, wait and then hand a gesture to paste_with, which picks between the two-step console
 * paste, Shift+Insert with its selection prepared, and a plain chord. They differ in the gesture
 * they take from the classification and in what they do about modifiers before the chord. A focus
 * failure is only logged, while a failed paste is returned and the closing log line is left out.
 */
#include "keyboard/paste_commands.h"

#include "keyboard/gestures.h"
#include "keyboard/input_simulator.h"

namespace tarnwick::keyboard {

namespace {

constexpr Millis kReplaceShortcutRelease{150};
// A classic console takes its keys slower; it also needs time to drop the selection before
// the paste.
constexpr Millis kConsoleKeyGap{50};
// Counted from the end of the first chord. With three 50 ms gaps in each chord, the whole console
// paste waits 150 + 200 + 150 = 500 ms.
constexpr Millis kBetweenClearAndPaste{200};

const char* paste_phrase(PasteGesture gesture) {
  switch (gesture) {
    case PasteGesture::CtrlV:
      return "Using standard Ctrl+V...";
    case PasteGesture::CtrlShiftV:
      return "Windows Terminal: Using Ctrl+Shift+V...";
    case PasteGesture::CtrlAltV:
      return "Using Ctrl+Alt+V...";
    case PasteGesture::ClearThenCtrlV:
      return "Using Ctrl+C (clear) + Ctrl+V (paste)...";
    case PasteGesture::ShiftInsert:
      break;
  }
  return "Using Shift+Insert...";
}

// How simulate_terminal_replace names the kind of window and the gesture it uses there.
std::string replace_line(TerminalType type, PasteGesture gesture) {
  // A classic console with the two-step gesture gives "[terminal_replace] Legacy/Unknown: Ctrl+C +
  // Ctrl+V".
  return std::string("[terminal_replace] ") + terminal_label(type) + ": " +
         (gesture == PasteGesture::ClearThenCtrlV ? "Ctrl+C + Ctrl+V" : paste_method(gesture));
}

// A classic console drops its selection on Ctrl+C and then takes the paste; it takes its keys
// slower than other windows.
Result<void> clear_then_paste(InputSimulator& input, Clock& clock, LineLog& log,
                              const std::string& prefix) {
  log.write(prefix + "Sending Ctrl+C...");
  // If the clear fails, Ctrl+V is not sent, so nothing is pasted while the old selection may still
  // be there.
  if (Result<void> cleared = press_ctrl_chord(input, clock, kCopyLetter, kConsoleKeyGap); !cleared)
    return cleared;
  clock.sleep_for(kBetweenClearAndPaste);
  log.write(prefix + "Sending Ctrl+V...");
  return press_ctrl_chord(input, clock, kPasteLetter, kConsoleKeyGap);
}

Result<void> paste_with(const InputContext& context, InputSimulator& input,
                        const std::string& prefix, PasteGesture gesture, Millis gap) {
  // Must be tested before press_paste_chord, which sends nothing for this gesture and still
  // reports success. The caller's gap is not used here, because the console has its own.
  if (gesture == PasteGesture::ClearThenCtrlV)
    return clear_then_paste(input, context.clock, context.log, prefix);
  // The selection has to be filled before the key goes down, because the target reads it on the
  // key press. If that fails no key is sent, as Shift+Insert would then paste whatever the
  // selection held before. Where the function is unset, the chord is sent directly.
  if (gesture == PasteGesture::ShiftInsert && context.selection_from_clipboard) {
    if (Result<void> offered = context.selection_from_clipboard(); !offered)
      return fail("the selection Shift+Insert pastes could not take the clipboard's text: " +
                  offered.error());
  }
  return press_paste_chord(input, context.clock, gesture, gap);
}

}  // namespace

Result<void> simulate_paste(const InputContext& context) {
  LineLog& log = context.log;
  Clock& clock = context.clock;
  log.write("[simulate_paste] Windows: Starting with HWND restore...");
  const Result<SavedWindow> saved = classify_saved_window(context);
  if (!saved)
    return Error{saved.error()};
  log.write(std::string("[simulate_paste] Terminal type: ") +
            terminal_type_name(saved.value().found.type));

  log.write("[simulate_paste] Restoring foreground window...");
  restore_focus(context, "[simulate_paste] Foreground window restored",
                "[simulate_paste] Could not restore foreground (", "), proceeding anyway");
  // The waits for a plain Ctrl+V come to 100 ms here, 50 ms after the modifiers and 3 x 30 ms in
  // the chord, 240 ms in all; a minimised window adds the 50 ms of its restore.
  clock.sleep_for(kAfterFocus);

  InputSimulator input(context.desktop);
  log.write("[simulate_paste] Releasing all modifier keys first...");
  // Comes after the focus change, so the key-ups go to the window that gets the paste, and before
  // the chord, so a Shift still held cannot turn Ctrl+V into Ctrl+Shift+V.
  release_modifiers(input);
  clock.sleep_for(kAfterModifierRelease);

  const PasteGesture gesture = saved.value().found.gestures.paste;
  log.write(std::string("[simulate_paste] ") + paste_phrase(gesture));
  const Result<void> pasted = paste_with(context, input, "[simulate_paste] ", gesture, kKeyGap);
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
  const TerminalClass found = saved.value().found;
  log.write(std::string("[terminal_replace] Type: ") + terminal_type_name(found.type));

  // Unlike simulate_paste, this command sends no key-ups before its chord; it waits here first,
  // before the window in front changes.
  clock.sleep_for(kReplaceShortcutRelease);
  log.write("[terminal_replace] Restoring focus...");
  restore_focus(context, "[terminal_replace] Focus OK", "[terminal_replace] Focus failed: ");
  clock.sleep_for(kAfterFocus);

  InputSimulator input(context.desktop);
  // Taken from terminal_replace, not from paste, so the same window may get a different gesture
  // here than in simulate_paste.
  const PasteGesture gesture = found.gestures.terminal_replace;
  log.write(replace_line(found.type, gesture));
  const Result<void> replaced = paste_with(context, input, "[terminal_replace] ", gesture, kKeyGap);
  if (!replaced)
    return replaced;
  log.write("[terminal_replace] === DONE ===");
  return {};
}

}  // namespace tarnwick::keyboard
