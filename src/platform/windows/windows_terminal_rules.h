#pragma once

#include "keyboard/terminal_rules.h"

namespace tarnwick::windows {

// The terminal rules on Windows: Visual Studio Code, Windows Terminal and the classic consoles,
// by title and module name; the selection of a window whose title names a console.
keyboard::TerminalRules terminal_rules();

}  // namespace tarnwick::windows
