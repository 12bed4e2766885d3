#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/result.h"
#include "keyboard/input_context.h"
#include "keyboard/input_simulator.h"
#include "keyboard/terminal_type.h"

namespace tarnwick::keyboard {

// The building blocks the copy and paste commands share.

inline constexpr char32_t kCopyLetter = U'c';
inline constexpr char32_t kPasteLetter = U'v';

// The pauses both kinds of gesture keep: after the window comes back, after the modifiers are
// let go, and between two keys.
inline constexpr Millis kAfterFocus{100};
inline constexpr Millis kAfterModifierRelease{50};
inline constexpr Millis kKeyGap{30};
// What an adaptive wait after the focus restoration leaves the window once it has the focus,
// to take it in before the first key; within the wait's bound.
inline constexpr Millis kFocusSettle{20};

struct SavedWindow {
  Hwnd window = 0;
  TerminalClass found{};
};

// Reads SAVED_HWND once, at the command's start, and classifies the window; Unknown with the
// platform's gestures for it when none is saved. Fails only when the record's lock is unusable.
Result<SavedWindow> classify_saved_window(const InputContext& context);

// Brings the saved window back before the gesture. The outcome is only logged (`restored`, or
// `failed_before` + the failure text + `failed_after`): the gesture goes to whatever window is
// in front either way.
void restore_focus(const InputContext& context, const std::string& restored,
                   const std::string& failed_before, const std::string& failed_after = "");

// The wait for the user to let go of the shortcut before the first key. Adaptive: until the
// keyboard shows no key down, `bound` at most, and then the gesture goes on anyway: the modifier
// release lets go of every key that could turn it into another, and a user who keeps the keys
// down must not hold the program up. Logs how long it took (`prefix` names the command).
// Fixed: `bound`.
void wait_for_shortcut_release(const InputContext& context, Millis bound,
                               const std::string& prefix);
// The wait after the focus restoration, `bound` at most. Adaptive: until `window` is in front
// and focused (logged), then kFocusSettle; no window to wait for, or fixed: `bound`.
void wait_after_focus(const InputContext& context, Hwnd window, Millis bound,
                      const std::string& prefix);
// After the modifier release: adaptive until the keyboard shows the modifiers up, fixed
// kAfterModifierRelease, the bound.
void wait_after_modifier_release(const InputContext& context);
// The clipboard's mark before a copy gesture, for `wait_after_copy` (0 when fixed: unused).
std::uint64_t mark_before_copy(const InputContext& context);
// After a copy gesture: adaptive until the clipboard changed since `mark`, fixed `bound`.
void wait_after_copy(const InputContext& context, std::uint64_t mark, Millis bound);

// Key-up for Ctrl, Alt, Shift and Win, pressed or not, so the user's shortcut keys cannot turn
// the gesture into another one. Failures are ignored.
void release_modifiers(InputSimulator& input);

// Ctrl down, gap, letter down, gap, letter up, gap, Ctrl up.
Result<void> press_ctrl_chord(InputSimulator& input, Clock& clock, char32_t letter, Millis gap);
// Ctrl and Shift down back to back, gap, letter down, gap, letter up, gap, Shift and Ctrl up.
Result<void> press_ctrl_shift_chord(InputSimulator& input, Clock& clock, char32_t letter,
                                    Millis gap);
// Ctrl and Alt down back to back, gap, letter down, gap, letter up, gap, Alt and Ctrl up.
Result<void> press_ctrl_alt_chord(InputSimulator& input, Clock& clock, char32_t letter, Millis gap);
// Shift down, gap, Insert down, gap, Insert up, gap, Shift up.
Result<void> press_shift_insert(InputSimulator& input, Clock& clock, Millis gap);
// Escape down, gap, Escape up, gap.
Result<void> press_escape(InputSimulator& input, Clock& clock, Millis gap);

// The chord of a copy gesture (the right click and NoKey are no chords: they send nothing).
Result<void> press_copy_chord(InputSimulator& input, Clock& clock, CopyGesture gesture, Millis gap);
// The chord of a paste gesture (the clear-then-paste of a console is two chords: it sends
// nothing here).
Result<void> press_paste_chord(InputSimulator& input, Clock& clock, PasteGesture gesture,
                               Millis gap);

// How simulate_terminal_copy and simulate_terminal_replace name the kind of window in their
// logs: the two console kinds alike.
const char* terminal_label(TerminalType type);

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// The centre of the window's rectangle, halves truncated toward zero; absent when the rectangle
// cannot be read.
std::optional<Point> window_centre(Desktop& desktop, Hwnd window);

// Moves the pointer to the centre (when known) and lets it settle, then right-clicks and waits
// for the console to copy (`wait_after_copy` from `mark`). The pointer stays where it is
// afterwards.
Result<void> right_click_at(const InputContext& context, InputSimulator& input, std::uint64_t mark,
                            std::optional<Point> centre);

}  // namespace tarnwick::keyboard
