#include "keyboard/gestures.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "keyboard/focus.h"
#include "keyboard/terminal_type.h"

namespace tarnwick::keyboard {

namespace {

constexpr Millis kPointerSettle{50};
// A console with QuickEdit mode copies on the right click; it gets this long to do so.
constexpr Millis kRightClickSettle{150};

// One step of a chord: a key goes down or up, or the chord's gap passes.
struct ChordStep {
  enum class Kind { Down, Up, Gap } kind;
  // Ignored for a Gap; the default lets kGap be written without naming a key.
  Key key = Modifier::Ctrl;
};

ChordStep down(Key key) {
  return {ChordStep::Kind::Down, key};
}
ChordStep up(Key key) {
  return {ChordStep::Kind::Up, key};
}
constexpr ChordStep kGap{ChordStep::Kind::Gap};

// The first failing step ends the chord; the simulator lets go of what is still held.
Result<void> play(InputSimulator& input, Clock& clock, Millis gap,
                  std::initializer_list<ChordStep> steps) {
  for (const ChordStep& step : steps) {
    // Starts as success, so a Gap, which sets no result, does not end the chord.
    Result<void> done;
    switch (step.kind) {
      case ChordStep::Kind::Down:
        done = input.press(step.key);
        break;
      case ChordStep::Kind::Up:
        done = input.release(step.key);
        break;
      case ChordStep::Kind::Gap:
        clock.sleep_for(gap);
        break;
    }
    if (!done)
      return done;
  }
  return {};
}

}  // namespace

Result<SavedWindow> classify_saved_window(const InputContext& context) {
  const Result<Hwnd> saved = context.target.SAVED_HWND.get();
  if (!saved)
    return Error{saved.error()};
  // No saved window is an answer, not a failure: the command goes on with the gestures for empty
  // names, and restore_focus later logs "No saved HWND".
  if (saved.value() == 0)
    return SavedWindow{0, context.terminals.classify("", "")};
  return SavedWindow{saved.value(), classify_window(context, saved.value())};
}

void restore_focus(const InputContext& context, const std::string& restored,
                   const std::string& failed_before, const std::string& failed_after) {
  const Result<void> focus = restore_foreground_window(context);
  // With nothing saved, simulate_paste gets "Could not restore foreground (No saved HWND),
  // proceeding anyway" after its prefix.
  context.log.write(focus ? restored : failed_before + focus.error() + failed_after);
}

namespace {

std::string after(Millis waited) {
  return " after " + std::to_string(waited.count()) + " ms";
}

}  // namespace

void wait_for_shortcut_release(const InputContext& context, Millis bound,
                               const std::string& prefix) {
  if (context.timing == Timing::fixed) {
    context.clock.sleep_for(bound);
    return;
  }
  const EventWaited released =
      context.desktop.wait_keys_released(context.clock, HeldKeys::any, bound);
  context.log.write(released ? prefix + "Shortcut keys released" + after(*released)
                             : prefix + "Shortcut keys still down" + after(bound) + ", going on");
}

void wait_after_focus(const InputContext& context, Hwnd window, Millis bound,
                      const std::string& prefix) {
  if (context.timing == Timing::fixed || window == 0) {
    context.clock.sleep_for(bound);
    return;
  }
  const EventWaited focused = context.desktop.wait_focused(context.clock, window, bound);
  if (!focused) {
    context.log.write(prefix + "Window not focused" + after(bound) + ", going on");
    return;
  }
  context.log.write(prefix + "Window focused" + after(*focused));
  context.clock.sleep_for(std::min(kFocusSettle, bound - *focused));
}

void wait_after_modifier_release(const InputContext& context) {
  if (context.timing == Timing::fixed)
    context.clock.sleep_for(kAfterModifierRelease);
  else
    (void)context.desktop.wait_keys_released(context.clock, HeldKeys::modifiers,
                                             kAfterModifierRelease);
}

std::uint64_t mark_before_copy(const InputContext& context) {
  return context.timing == Timing::fixed ? 0 : context.clipboard.change_mark();
}

void wait_after_copy(const InputContext& context, std::uint64_t mark, Millis bound) {
  if (context.timing == Timing::fixed) {
    context.clock.sleep_for(bound);
    return;
  }
  // Nothing cancels a gesture: it ends on its own within the bound.
  const CancelToken never;
  (void)context.clipboard.wait_changed(mark, context.clock, never, bound);
}

void release_modifiers(InputSimulator& input) {
  (void)input.release(Modifier::Ctrl);
  (void)input.release(Modifier::Alt);
  (void)input.release(Modifier::Shift);
  (void)input.release(Modifier::Win);
}

Result<void> press_ctrl_chord(InputSimulator& input, Clock& clock, char32_t letter, Millis gap) {
  return play(
      input, clock, gap,
      {down(Modifier::Ctrl), kGap, down(letter), kGap, up(letter), kGap, up(Modifier::Ctrl)});
}

Result<void> press_ctrl_shift_chord(InputSimulator& input, Clock& clock, char32_t letter,
                                    Millis gap) {
  // Both modifiers are down before the letter goes down and stay down until it is up, so the
  // target sees the full combination. Three gaps of 30 ms make the chord last 90 ms.
  return play(input, clock, gap,
              {down(Modifier::Ctrl), down(Modifier::Shift), kGap, down(letter), kGap, up(letter),
               kGap, up(Modifier::Shift), up(Modifier::Ctrl)});
}

Result<void> press_ctrl_alt_chord(InputSimulator& input, Clock& clock, char32_t letter,
                                  Millis gap) {
  return play(input, clock, gap,
              {down(Modifier::Ctrl), down(Modifier::Alt), kGap, down(letter), kGap, up(letter),
               kGap, up(Modifier::Alt), up(Modifier::Ctrl)});
}

Result<void> press_shift_insert(InputSimulator& input, Clock& clock, Millis gap) {
  return play(input, clock, gap,
              {down(Modifier::Shift), kGap, down(NamedKey::Insert), kGap, up(NamedKey::Insert),
               kGap, up(Modifier::Shift)});
}

Result<void> press_escape(InputSimulator& input, Clock& clock, Millis gap) {
  return play(input, clock, gap, {down(NamedKey::Escape), kGap, up(NamedKey::Escape), kGap});
}

Result<void> press_copy_chord(InputSimulator& input, Clock& clock, CopyGesture gesture,
                              Millis gap) {
  switch (gesture) {
    case CopyGesture::CtrlC:
      return press_ctrl_chord(input, clock, kCopyLetter, gap);
    case CopyGesture::CtrlShiftC:
      return press_ctrl_shift_chord(input, clock, kCopyLetter, gap);
    case CopyGesture::CtrlAltC:
      return press_ctrl_alt_chord(input, clock, kCopyLetter, gap);
    case CopyGesture::RightClick:
    case CopyGesture::NoKey:
      // Success here only means that nothing failed: for RightClick the caller has to use
      // right_click_at itself.
      break;
  }
  return {};
}

Result<void> press_paste_chord(InputSimulator& input, Clock& clock, PasteGesture gesture,
                               Millis gap) {
  switch (gesture) {
    case PasteGesture::CtrlV:
      return press_ctrl_chord(input, clock, kPasteLetter, gap);
    case PasteGesture::CtrlShiftV:
      return press_ctrl_shift_chord(input, clock, kPasteLetter, gap);
    case PasteGesture::CtrlAltV:
      return press_ctrl_alt_chord(input, clock, kPasteLetter, gap);
    case PasteGesture::ShiftInsert:
      return press_shift_insert(input, clock, gap);
    case PasteGesture::ClearThenCtrlV:
      // Also success without a key sent, so a caller must handle this gesture before coming here,
      // as paste_with does.
      break;
  }
  return {};
}

std::optional<Point> window_centre(Desktop& desktop, Hwnd window) {
  const std::optional<Rect> rect = desktop.window_rect(window);
  if (!rect)
    return std::nullopt;
  // Summed in 64 bits: two far-off edges must not overflow.
  const auto middle = [](std::int32_t low, std::int32_t high) {
    // Edges -8 and 1911 give 1903 / 2 = 951, and -7 and 0 give -3. Two edges of 2000000000 sum to
    // more than 32 bits hold, but their half fits an int again.
    return static_cast<int>((std::int64_t{low} + high) / 2);
  };
  return Point{middle(rect->left, rect->right), middle(rect->top, rect->bottom)};
}

Result<void> right_click_at(const InputContext& context, InputSimulator& input, std::uint64_t mark,
                            std::optional<Point> centre) {
  if (centre) {
    if (Result<void> moved = input.move_to(centre->x, centre->y); !moved)
      return moved;
    context.clock.sleep_for(kPointerSettle);
  }
  if (Result<void> clicked = input.right_click(); !clicked)
    return clicked;
  wait_after_copy(context, mark, kRightClickSettle);
  return {};
}

const char* terminal_label(TerminalType type) {
  if (type == TerminalType::LegacyConsole || type == TerminalType::Unknown)
    return "Legacy/Unknown";
  return terminal_type_name(type);
}

}  // namespace tarnwick::keyboard
