#pragma once

#include <string>

#include "core/result.h"
#include "keyboard/input_context.h"

namespace tarnwick::keyboard {

// The copy gestures: each makes the target application copy its selection to the clipboard
// itself. None touches the clipboard, and every key pressed is released before it returns.

// Copies from the saved window with the gesture its kind takes (Ctrl+C, Ctrl+Shift+C in
// Windows Terminal, a centre right-click in a classic console).
Result<void> simulate_copy(const InputContext& context);

// Like simulate_copy for terminal mode: a saved window is required, and a window of unknown
// kind is right-clicked like a classic console.
Result<void> simulate_terminal_copy(const InputContext& context);

// Takes the window in front as the target (unless it is the program's own) and copies from the
// target with Ctrl+C; answers the title of the window that was in front.
Result<std::string> capture_and_copy(const InputContext& context);

// Ctrl+C to whatever window has the keyboard focus, without restoring focus.
Result<void> simulate_copy_direct(const InputContext& context);

}  // namespace tarnwick::keyboard
