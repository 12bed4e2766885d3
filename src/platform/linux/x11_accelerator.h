#pragma once

#include <X11/X.h>

#include <string_view>

#include "core/result.h"

namespace tarnwick::x11 {

// An accelerator as X sees it: modifier bits (ControlMask, ShiftMask, Mod1Mask for Alt, Mod4Mask
// for Super) and the key's keysym. Letters are kept as their lower-case keysym: "T" names the
// T key, not Shift+t.
struct Accelerator {
  unsigned modifiers = 0;
  KeySym key = NoSymbol;
  bool operator==(const Accelerator&) const = default;
};

// Parses "CommandOrControl+Alt+T": modifier names and a key joined by "+", the key last.
// Names are compared without regard to case.
// - Modifiers: CommandOrControl, CmdOrCtrl, Control, Ctrl; Alt, Option; Shift; Super, Meta,
//   Command, Cmd (the Super key: on X11 "CommandOrControl" is Ctrl).
// - Keys: one character (a letter, a digit or a symbol such as "~" or "!", as a keyboard event
//   reports it); Space (also " "), Tab, Enter, Return, Backspace, Delete, Insert, Home, End,
//   PageUp, PageDown, Escape, Esc, the arrows (Up or ArrowUp, ...), Plus (also a trailing "++"),
//   PrintScreen, F1 to F24.
// Fails with 'Invalid accelerator "<text>": ' and the reason.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tarnwick::x11
