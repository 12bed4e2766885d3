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

// Parses an accelerator with the portable parser (host/accelerator.h) and turns it into X's
// modifier masks and keysym. Fails with the parser's text.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tarnwick::x11
