#pragma once

#include <string_view>
#include <variant>

#include "core/result.h"

namespace tarnwick::host {

// Modifier bits of a parsed accelerator.
enum AcceleratorModifier : unsigned {
  kControl = 1,
  kAlt = 2,
  kShift = 4,
  kSuper = 8,
};

// Keys named by a word rather than typed as a character.
enum class NamedKey {
  Tab,
  Enter,
  Backspace,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  Escape,
  Up,
  Down,
  Left,
  Right,
  PrintScreen,
};

struct FunctionKey {
  int number = 1;  // F1 to F24
  bool operator==(const FunctionKey&) const = default;
};

// A character key as written ("T", "~", "+", " "), a named key or a function key. Each backend
// turns it into its own key code through its own table.
using AcceleratorKey = std::variant<char32_t, NamedKey, FunctionKey>;

struct ParsedAccelerator {
  unsigned modifiers = 0;  // AcceleratorModifier bits
  AcceleratorKey key;
  bool operator==(const ParsedAccelerator&) const = default;
};

// Parses "CommandOrControl+Alt+T": modifier names and a key joined by "+", the key last.
// Names are compared without regard to case.
// - Modifiers: CommandOrControl, CmdOrCtrl, Control, Ctrl; Alt, Option; Shift; Super, Meta,
//   Command, Cmd (the Super or Windows key: "CommandOrControl" is Ctrl on Windows and X11).
// - Keys: one character (a letter, a digit or a symbol such as "~" or "!", as a keyboard event
//   reports it); Space or Spacebar (also " "), Plus (also a trailing "++"), Tab, Enter, Return,
//   Backspace, Delete, Insert, Home, End, PageUp, PageDown, Escape, Esc, the arrows (Up or
//   ArrowUp, ...), PrintScreen, F1 to F24.
// Fails with 'Invalid accelerator "<text>": ' and the reason.
Result<ParsedAccelerator> parse_accelerator(std::string_view text);

}  // namespace tarnwick::host
