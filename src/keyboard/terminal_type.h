#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "keyboard/desktop.h"
#include "keyboard/input_context.h"
#include "keyboard/terminal_rules.h"

namespace tarnwick::keyboard {

// The value's name, as logs and reports write it.
const char* terminal_type_name(TerminalType type);
// Every kind but Unknown is a terminal.
bool is_terminal(TerminalType type);

// The base name of the window's process as the system gives it; absent when the window has no
// process, the process cannot be opened or it gives no name.
std::optional<std::string> window_process_name(Desktop& desktop, Hwnd window);

// Classifies a window (not 0) by its title and process name under the platform's rules,
// logging both and the outcome. Never fails: what cannot be read counts as empty text.
TerminalClass classify_window(const InputContext& context, Hwnd window);
// The kind alone.
TerminalType detect_terminal_type(const InputContext& context, Hwnd window);

// The diagnostic report of the saved window; fails only when the record's lock is unusable.
Result<std::string> debug_terminal_info(const InputContext& context);

// "0x" and lower-case hexadecimal digits of the handle's bits, as diagnostics show handles.
std::string hex_handle(Hwnd window);

}  // namespace tarnwick::keyboard
