#pragma once

#include <string>

#include "core/result.h"
#include "keyboard/input_context.h"

namespace tarnwick::keyboard {

// The tracked application's name; when none is known yet, the fallback detector's answer,
// which is then kept (SAVED_HWND stays as it is).
Result<std::string> get_target_app(const InputContext& context);

// The tracked application's name as it stands; logs and changes nothing.
Result<std::string> save_active_app(const InputContext& context);

// The title of the window in front, which becomes the target unless it is the program's own;
// otherwise the name saved earlier. Unusable records count as empty and are not updated.
Result<std::string> capture_foreground_hwnd(const InputContext& context);

}  // namespace tarnwick::keyboard
