#pragma once

#include <string>
#include <string_view>

#include "keyboard/desktop.h"

namespace tarnwick::keyboard {

// True for a title or process name that belongs to the program itself or to a transient window
// (notifications, developer tools, local development pages) that must never become the target.
bool is_our_app(std::string_view name);

// The window's title as UTF-8; empty when it has none or it cannot be read, never an error.
// Unpaired surrogates become U+FFFD.
std::string read_window_title(Desktop& desktop, Hwnd window);

}  // namespace tarnwick::keyboard
